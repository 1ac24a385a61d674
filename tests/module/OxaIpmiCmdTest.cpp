// The OEM IPMI command layer called directly through the image's exported
// functions, below the protocol layer that guards it: the commands' own
// refusal of NULL outputs, and AllocateCommandBuffers, whose outcomes the
// commands only see as a status and two pointers.
#include "ModuleTestSupport.h"

#include <Board.h>
#include <HostMachine/IpmiTransportFake.h>

#include "OxaIpmiCmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tolvex::test {
namespace {

using ReadCommandFn = EFI_STATUS EFIAPI (UINT8 **Description, UINTN *DescriptionSize);
using AllocateCommandBuffersFn = EFI_STATUS EFIAPI (REDFISH_DATA_COMMAND *Command, UINT8 **RequestBuffer,
                                                    UINT8 **ResponseBuffer);
using FreePoolFn = VOID EFIAPI (VOID *Buffer);

constexpr UINT32 kDebugError = 0x80000000u;

UINT8 *const    kBufferSentinel = reinterpret_cast<UINT8 *> (0x5AFE5AFE);
constexpr UINTN kSizeSentinel = 0xDEADBEEF;

// A started image whose CMOS level passes DEBUG_ERROR, with an IPMI
// transport installed, so a call that reached the transport would show.
class OxaIpmiCmdTest : public ::testing::Test {
protected:
  Board                                    B;
  std::unique_ptr<host::IpmiTransportFake> Ipmi;
  size_t                                   PoolBaseline = 0;

  void SetUp () override
  {
    B.SetCmosDebugLevel (kDebugError);
    Ipmi = std::make_unique<host::IpmiTransportFake> (B.Uefi);
    Ipmi->Answer (EFI_SUCCESS, host::IpmiTransportFake::RedfishDataResponse (1, 0, {0x11}));
    ASSERT_EQ (B.Start (), EFI_SUCCESS);
    B.ClearSerial ();
    B.Uefi.ResetCallCounts ();
    PoolBaseline = B.Uefi.OutstandingCount ();
  }

  void TearDown () override { Ipmi.reset (); }

  template <typename Fn> Fn *Function (const char *Name)
  {
    Fn *Found = B.Symbol<Fn> (Name);
    EXPECT_NE (Found, nullptr) << Name << " is not exported by the image";
    return Found;
  }
};

class CommandNullOutputTest : public OxaIpmiCmdTest, public ::testing::WithParamInterface<const DescriptionCommand *> {};

TEST_P (CommandNullOutputTest, IsRefusedWithItsMessageBeforeAnyServiceCall)
{
  const DescriptionCommand &Command = *GetParam ();
  ReadCommandFn            *Read = Function<ReadCommandFn> (Command.CommandName);
  ASSERT_NE (Read, nullptr);
  const std::string Message = Command.CommandInvalidParametersMessage ();

  for (const NullOutputs &Case : kNullOutputCases) {
    SCOPED_TRACE (Case.Trace ());
    B.ClearSerial ();
    UINT8 *Description = kBufferSentinel;
    UINTN  Size = kSizeSentinel;
    EXPECT_EQ (Read (Case.NullDescription ? nullptr : &Description, Case.NullSize ? nullptr : &Size),
               EFI_INVALID_PARAMETER);
    EXPECT_EQ (B.Com1Text (), Message);
    EXPECT_EQ (B.Com2Text (), Message);
    EXPECT_EQ (Description, kBufferSentinel);
    EXPECT_EQ (Size, kSizeSentinel);
  }
  EXPECT_EQ (B.Uefi.Calls.Total (), 0u);
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
  EXPECT_TRUE (Ipmi->Calls ().empty ());
}

INSTANTIATE_TEST_SUITE_P (Commands, CommandNullOutputTest, ::testing::ValuesIn (kCommands),
                          [] (const auto &Info) { return std::string (Info.param->CommandName); });

// What AllocateCommandBuffers leaves in one output.
enum class Output {
  Null,      // written as NULL
  Buffer,    // a new zero-filled pool buffer of the descriptor's size
  Untouched, // not written (still the sentinel)
};

struct AllocationCase {
  const char *Name;
  UINT16      RequestSize;
  UINT16      ResponseSize;
  UINT64      FailingAllocation; // 1-based AllocatePool call of this call that fails; 0 none
  EFI_STATUS  Status;
  Output      Request;
  Output      Response;
  UINT64      AllocatePoolCalls;
};

void PrintTo (const AllocationCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

const AllocationCase kAllocationCases[] = {
    {"CommandSizes", 4, 141, 0, EFI_SUCCESS, Output::Buffer, Output::Buffer, 2},
    {"BothSizesZero", 0, 0, 0, EFI_SUCCESS, Output::Null, Output::Null, 0},
    {"RequestOnly", 4, 0, 0, EFI_SUCCESS, Output::Buffer, Output::Null, 1},
    {"ResponseOnly", 0, 141, 0, EFI_SUCCESS, Output::Null, Output::Buffer, 1},
    {"LargestSizes", 0xFFFF, 0xFFFF, 0, EFI_SUCCESS, Output::Buffer, Output::Buffer, 2},
    {"RequestFails", 4, 141, 1, EFI_OUT_OF_RESOURCES, Output::Null, Output::Untouched, 1},
    // The request buffer stays allocated: the caller releases it.
    {"ResponseFails", 4, 141, 2, EFI_OUT_OF_RESOURCES, Output::Buffer, Output::Null, 2},
    {"ResponseFailsWithoutRequest", 0, 141, 1, EFI_OUT_OF_RESOURCES, Output::Null, Output::Null, 1},
};

class AllocateCommandBuffersTest : public OxaIpmiCmdTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P (AllocateCommandBuffersTest, GivesZeroFilledBuffersOfTheDescriptorSizesOrAStatus)
{
  const AllocationCase     &Case = GetParam ();
  AllocateCommandBuffersFn *Allocate = Function<AllocateCommandBuffersFn> ("AllocateCommandBuffers");
  FreePoolFn               *Free = Function<FreePoolFn> ("FreePool");
  ASSERT_NE (Allocate, nullptr);
  ASSERT_NE (Free, nullptr);

  REDFISH_DATA_COMMAND Command = {0x809B, 0, Case.RequestSize, Case.ResponseSize};
  UINT8               *Request = kBufferSentinel;
  UINT8               *Response = kBufferSentinel;
  if (Case.FailingAllocation != 0) {
    B.Uefi.FailAllocationNumber (B.Uefi.AllocationCalls () + Case.FailingAllocation);
  }
  EXPECT_EQ (Allocate (&Command, &Request, &Response), Case.Status);
  B.Uefi.FailAllocationNumber (0);

  EXPECT_EQ (B.Uefi.Calls.AllocatePool, Case.AllocatePoolCalls);
  EXPECT_EQ (B.Uefi.Calls.FreePool, 0u);
  EXPECT_EQ (B.Uefi.Calls.Total (), Case.AllocatePoolCalls);

  // The descriptor is only read.
  EXPECT_EQ (Command.Command, 0x809B);
  EXPECT_EQ (Command.Parameter, 0);
  EXPECT_EQ (Command.RequestSize, Case.RequestSize);
  EXPECT_EQ (Command.ResponseSize, Case.ResponseSize);

  size_t Handed = 0;
  auto   Expect = [&] (const char *What, UINT8 *Buffer, Output Kind, UINT16 Size) {
    SCOPED_TRACE (What);
    switch (Kind) {
    case Output::Null:
      EXPECT_EQ (Buffer, nullptr);
      break;
    case Output::Untouched:
      EXPECT_EQ (Buffer, kBufferSentinel);
      break;
    case Output::Buffer:
      ASSERT_NE (Buffer, nullptr);
      ASSERT_NE (Buffer, kBufferSentinel);
      ASSERT_TRUE (B.Uefi.IsOutstanding (Buffer));
      const host::PoolRecord &Record = B.Uefi.OutstandingPool ().at (Buffer);
      EXPECT_EQ (Record.Size, Size);
      EXPECT_EQ (Record.Type, EfiBootServicesData);
      // Fresh pool holds the fill byte, so zeros show the buffer was cleared.
      EXPECT_TRUE (std::all_of (Buffer, Buffer + Size, [] (UINT8 Byte) { return Byte == 0; }));
      ++Handed;
      break;
    }
  };
  Expect ("request", Request, Case.Request, Case.RequestSize);
  Expect ("response", Response, Case.Response, Case.ResponseSize);
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline + Handed);

  // Whatever was handed out is the caller's and goes back to the pool whole.
  for (UINT8 *Buffer : {Request, Response}) {
    if (Buffer != nullptr && Buffer != kBufferSentinel) {
      Free (Buffer);
    }
  }
  EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline);
  EXPECT_EQ (B.Com1Text (), "");
  EXPECT_EQ (B.Machine.Breakpoints (), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, AllocateCommandBuffersTest, ::testing::ValuesIn (kAllocationCases),
                          [] (const auto &Info) { return std::string (Info.param.Name); });

} // namespace
} // namespace tolvex::test
