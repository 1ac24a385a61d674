// The pool ledger behind AllocatePool and FreePool, and allocation failure
// injection by call number.
#include <HostMachine/Uefi.h>

#include <gtest/gtest.h>

namespace {

using host::UefiSim;

struct Pool : testing::Test {
  UefiSim            Uefi;
  EFI_BOOT_SERVICES *Bs = Uefi.SystemTable ()->BootServices;
};

TEST_F (Pool, LedgerRecordsEachBufferUntilItIsFreed)
{
  VOID *First = nullptr, *Second = nullptr;
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 141, &First), EFI_SUCCESS);
  ASSERT_EQ (Bs->AllocatePool (EfiRuntimeServicesData, 4, &Second), EFI_SUCCESS);
  ASSERT_EQ (Uefi.OutstandingCount (), 2u);
  const host::PoolRecord &Record = Uefi.OutstandingPool ().at (First);
  EXPECT_EQ (Record.Buffer, First);
  EXPECT_EQ (Record.Size, 141u);
  EXPECT_EQ (Record.Type, EfiBootServicesData);
  EXPECT_EQ (Record.CallNumber, 1u);
  EXPECT_EQ (Uefi.OutstandingPool ().at (Second).CallNumber, 2u);
  EXPECT_EQ (Uefi.OutstandingPool ().at (Second).Type, EfiRuntimeServicesData);
  // Fresh pool is not zeroed, so a caller that needs zeros must clear it.
  const UINT8 *Bytes = static_cast<const UINT8 *> (First);
  EXPECT_EQ (std::count (Bytes, Bytes + 141, host::kPoolFillByte), 141);

  EXPECT_EQ (Bs->FreePool (First), EFI_SUCCESS);
  EXPECT_FALSE (Uefi.IsOutstanding (First));
  EXPECT_TRUE (Uefi.IsOutstanding (Second));
  EXPECT_EQ (Uefi.Calls.AllocatePool, 2u);
  EXPECT_EQ (Uefi.Calls.FreePool, 1u);
}

TEST_F (Pool, FreeOfUnknownPointerFailsAndLeavesTheLedgerAlone)
{
  VOID *Buffer = nullptr;
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  int NotPool;
  EXPECT_EQ (Bs->FreePool (&NotPool), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->FreePool (static_cast<UINT8 *> (Buffer) + 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->FreePool (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Uefi.OutstandingCount (), 1u);
  EXPECT_EQ (Bs->FreePool (Buffer), EFI_SUCCESS);
  EXPECT_EQ (Bs->FreePool (Buffer), EFI_INVALID_PARAMETER); // second free of the same buffer
  EXPECT_EQ (Uefi.OutstandingCount (), 0u);
}

TEST_F (Pool, ZeroSizeAllocationsGetDistinctBuffers)
{
  VOID *First = nullptr, *Second = nullptr;
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 0, &First), EFI_SUCCESS);
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 0, &Second), EFI_SUCCESS);
  EXPECT_NE (First, nullptr);
  EXPECT_NE (First, Second);
  EXPECT_EQ (Uefi.OutstandingPool ().at (First).Size, 0u);
  EXPECT_EQ (Bs->FreePool (First), EFI_SUCCESS);
  EXPECT_EQ (Bs->FreePool (Second), EFI_SUCCESS);
}

TEST_F (Pool, ChosenCallNumberFailsAndLeavesTheBufferPointerUntouched)
{
  Uefi.FailAllocationNumber (2);
  VOID *Buffers[3] = {};
  VOID *Sentinel = &Buffers;
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 4, &Buffers[0]), EFI_SUCCESS);
  Buffers[1] = Sentinel;
  EXPECT_EQ (Bs->AllocatePool (EfiBootServicesData, 141, &Buffers[1]), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Buffers[1], Sentinel);
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 141, &Buffers[2]), EFI_SUCCESS);
  EXPECT_EQ (Uefi.OutstandingCount (), 2u);
  EXPECT_EQ (Uefi.OutstandingPool ().at (Buffers[2]).CallNumber, 3u);
  EXPECT_EQ (Uefi.AllocationCalls (), 3u);

  Uefi.FailAllocationNumber (0); // disarmed
  VOID *Fourth = nullptr;
  EXPECT_EQ (Bs->AllocatePool (EfiBootServicesData, 1, &Fourth), EFI_SUCCESS);
}

TEST_F (Pool, InvalidArgumentsAreRejected)
{
  VOID *Buffer = nullptr;
  EXPECT_EQ (Bs->AllocatePool (EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->AllocatePool (EfiMaxMemoryType, 8, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Buffer, nullptr);
  EXPECT_EQ (Uefi.OutstandingCount (), 0u);
}

TEST_F (Pool, ReleaseAllPoolEmptiesTheLedger)
{
  VOID *Buffer = nullptr;
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 32, &Buffer), EFI_SUCCESS);
  ASSERT_EQ (Bs->AllocatePool (EfiBootServicesData, 32, &Buffer), EFI_SUCCESS);
  Uefi.ReleaseAllPool ();
  EXPECT_EQ (Uefi.OutstandingCount (), 0u);
}

} // namespace
