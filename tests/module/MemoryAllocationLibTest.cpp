// The image's MemoryAllocationLib called through its exported functions
// after a real start (gBS recorded): the pool type and size the ledger
// sees, zero fill, allocation failure as NULL, and the status assertion
// that a refused FreePool raises on the serial lines.
#include "ModuleTestSupport.h"

#include <Board.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace tolvex::test {
namespace {

using AllocateFn = VOID *EFIAPI (UINTN AllocationSize);
using FreePoolFn = VOID EFIAPI (VOID *Buffer);

constexpr UINT32 kDebugError = 0x80000000u;

// A started image whose CMOS level passes DEBUG_ERROR, so the status line
// of an assertion reaches the serial lines too.
class MemoryAllocationLibTest : public ::testing::Test {
protected:
  Board       B;
  AllocateFn *AllocatePool = nullptr;
  AllocateFn *AllocateZeroPool = nullptr;
  FreePoolFn *FreePool = nullptr;
  size_t      PoolBaseline = 0;

  void SetUp () override
  {
    B.SetCmosDebugLevel (kDebugError);
    ASSERT_EQ (B.Start (), EFI_SUCCESS);
    ASSERT_EQ (*B.Symbol<EFI_BOOT_SERVICES *> ("gBS"), B.Uefi.BootServices ());
    AllocatePool = B.Symbol<AllocateFn> ("AllocatePool");
    AllocateZeroPool = B.Symbol<AllocateFn> ("AllocateZeroPool");
    FreePool = B.Symbol<FreePoolFn> ("FreePool");
    ASSERT_NE (AllocatePool, nullptr);
    ASSERT_NE (AllocateZeroPool, nullptr);
    ASSERT_NE (FreePool, nullptr);
    B.ClearSerial ();
    B.Uefi.ResetCallCounts ();
    PoolBaseline = B.Uefi.OutstandingCount ();
  }

  void ExpectQuiet ()
  {
    EXPECT_EQ (B.Com1Text (), "");
    EXPECT_EQ (B.Com2Text (), "");
    EXPECT_EQ (B.Machine.Breakpoints (), 0u);
  }
};

TEST_F (MemoryAllocationLibTest, AllocateZeroPoolGivesZeroFilledBootServicesDataOfTheSizeAsked)
{
  auto *Buffer = static_cast<UINT8 *> (AllocateZeroPool (141));
  ASSERT_NE (Buffer, nullptr);
  EXPECT_EQ (B.Uefi.Calls.AllocatePool, 1u);
  ASSERT_TRUE (B.Uefi.IsOutstanding (Buffer));
  const host::PoolRecord &Record = B.Uefi.OutstandingPool ().at (Buffer);
  EXPECT_EQ (Record.Size, 141u);
  EXPECT_EQ (Record.Type, EfiBootServicesData);
  // The pool hands out its fill byte; zeros are the library's doing.
  EXPECT_TRUE (std::all_of (Buffer, Buffer + 141, [] (UINT8 Byte) { return Byte == 0; }));

  FreePool (Buffer);
  EXPECT_EQ (B.Uefi.Calls.FreePool, 1u);
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
  ExpectQuiet ();
}

TEST_F (MemoryAllocationLibTest, AFailedAllocationGivesNullAndNothingElse)
{
  for (AllocateFn *Allocate : {AllocatePool, AllocateZeroPool}) {
    SCOPED_TRACE (Allocate == AllocatePool ? "AllocatePool" : "AllocateZeroPool");
    B.Uefi.FailAllocationNumber (B.Uefi.AllocationCalls () + 1);
    EXPECT_EQ (Allocate (16), nullptr);
    B.Uefi.FailAllocationNumber (0);
  }
  EXPECT_EQ (B.Uefi.Calls.AllocatePool, 2u);
  EXPECT_EQ (B.Uefi.Calls.Total (), 2u);
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
  ExpectQuiet ();
}

// The service's out pointer means nothing after a refusal: firmware may
// leave anything there. Here the refusing service leaves a stale buffer,
// which must be neither handed out nor cleared.
UINT8 gStale[16];

EFI_STATUS EFIAPI RefuseLeavingStaleBuffer (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  *Buffer = gStale;
  return EFI_OUT_OF_RESOURCES;
}

TEST_F (MemoryAllocationLibTest, ARefusalGivesNullWhateverTheServiceLeftInItsOutPointer)
{
  EFI_BOOT_SERVICES *Services = B.Uefi.BootServices ();
  const auto         Original = Services->AllocatePool;
  Services->AllocatePool = RefuseLeavingStaleBuffer;
  std::fill (std::begin (gStale), std::end (gStale), 0x5A);

  EXPECT_EQ (AllocatePool (16), nullptr);
  EXPECT_EQ (AllocateZeroPool (16), nullptr);
  Services->AllocatePool = Original;

  EXPECT_TRUE (std::all_of (std::begin (gStale), std::end (gStale), [] (UINT8 Byte) { return Byte == 0x5A; }));
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
  ExpectQuiet ();
}

// Pointers the pool does not own: one it never gave out, one it took back.
TEST_F (MemoryAllocationLibTest, FreeingAPointerThePoolDoesNotOwnRaisesTheStatusAssertion)
{
  const unsigned Line =
      SourceLineAfter (TOLVEX_MEMORY_ALLOCATION_LIB_SOURCE, "gBS->FreePool (Buffer)", "ASSERT_EFI_ERROR (Status)");
  ASSERT_NE (Line, 0u);
  const std::string Expected =
      "\r\nASSERT_EFI_ERROR (Status = Invalid Parameter)\r\n" + AssertionLine (Line, "MemoryAllocationLib.cpp");

  UINT64 NotFromPool = 0;
  VOID  *Freed = AllocatePool (8);
  ASSERT_NE (Freed, nullptr);
  FreePool (Freed);
  ExpectQuiet ();

  UINT64 Breakpoints = 0;
  for (VOID *Foreign : {static_cast<VOID *> (&NotFromPool), Freed}) {
    SCOPED_TRACE (Foreign == Freed ? "already freed" : "never allocated");
    B.ClearSerial ();
    FreePool (Foreign);
    EXPECT_EQ (B.Com1Text (), Expected);
    EXPECT_EQ (B.Com2Text (), Expected);
    EXPECT_EQ (B.Machine.Breakpoints (), ++Breakpoints);
  }
  EXPECT_EQ (NotFromPool, 0u);
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
}

} // namespace
} // namespace tolvex::test
