// The simulated system table and the handle-database boot services, called
// through the EFI_BOOT_SERVICES slots exactly as an image calls them (the
// variadic services included, so the ms_abi variadic convention is used).
#include <HostMachine/Uefi.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using host::UefiSim;

EFI_GUID GuidA = {0xA0000001, 0x1111, 0x4111, {0x81, 0, 0, 0, 0, 0, 0, 0xA1}};
EFI_GUID GuidB = {0xB0000002, 0x2222, 0x4222, {0x82, 0, 0, 0, 0, 0, 0, 0xB2}};
EFI_GUID GuidC = {0xC0000003, 0x3333, 0x4333, {0x83, 0, 0, 0, 0, 0, 0, 0xC3}};
EFI_GUID LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

int InterfaceA, InterfaceB, InterfaceC, OtherInterface;

UINT32 Crc32Of (const void *Data, size_t Size)
{
  const UINT8 *Bytes = static_cast<const UINT8 *> (Data);
  UINT32       Crc = 0xFFFFFFFFu;
  for (size_t I = 0; I < Size; ++I) {
    Crc ^= Bytes[I];
    for (int Bit = 0; Bit < 8; ++Bit) {
      Crc = (Crc & 1) ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
    }
  }
  return ~Crc;
}

template <typename Table> bool HeaderCrcIsValid (const Table &T)
{
  Table Copy = T;
  Copy.Hdr.CRC32 = 0;
  return Crc32Of (&Copy, T.Hdr.HeaderSize) == T.Hdr.CRC32;
}

struct BootServices : testing::Test {
  UefiSim            Uefi;
  EFI_BOOT_SERVICES *Bs = Uefi.SystemTable ()->BootServices;
};

TEST_F (BootServices, TablesCarryUefi270HeadersAndOnlyTheSimulatedServices)
{
  // The checker's own CRC gives the standard check value, so it cannot agree
  // with a wrong table CRC by sharing its mistake.
  EXPECT_EQ (Crc32Of ("123456789", 9), 0xCBF43926u);
  EFI_SYSTEM_TABLE *St = Uefi.SystemTable ();
  EXPECT_EQ (St->Hdr.Signature, 0x5453595320494249ULL);
  EXPECT_EQ (St->Hdr.Revision, (2u << 16) | 70u);
  EXPECT_EQ (St->Hdr.HeaderSize, sizeof (EFI_SYSTEM_TABLE));
  EXPECT_TRUE (HeaderCrcIsValid (*St));
  EXPECT_EQ (St->ConOut, nullptr);
  EXPECT_EQ (St->BootServices, Uefi.BootServices ());
  EXPECT_EQ (St->RuntimeServices, Uefi.RuntimeServices ());

  EXPECT_EQ (Bs->Hdr.Signature, 0x56524553544f4f42ULL);
  EXPECT_EQ (Bs->Hdr.Revision, (2u << 16) | 70u);
  EXPECT_EQ (Bs->Hdr.HeaderSize, sizeof (EFI_BOOT_SERVICES));
  EXPECT_TRUE (HeaderCrcIsValid (*Bs));
  EXPECT_NE (Bs->AllocatePool, nullptr);
  EXPECT_NE (Bs->InstallMultipleProtocolInterfaces, nullptr);
  // A service the driver never calls faults at once instead of pretending.
  EXPECT_EQ (Bs->Stall, nullptr);
  EXPECT_EQ (Bs->LoadImage, nullptr);
  EXPECT_EQ (Bs->InstallProtocolInterface, nullptr);
  EXPECT_EQ (Bs->CreateEventEx, nullptr);

  EFI_RUNTIME_SERVICES *Rt = St->RuntimeServices;
  EXPECT_EQ (Rt->Hdr.Signature, 0x56524553544e5552ULL);
  EXPECT_EQ (Rt->Hdr.HeaderSize, sizeof (EFI_RUNTIME_SERVICES));
  const UINT8 *Slots = reinterpret_cast<const UINT8 *> (Rt) + sizeof (EFI_TABLE_HEADER);
  EXPECT_EQ (std::count (Slots, Slots + sizeof (EFI_RUNTIME_SERVICES) - sizeof (EFI_TABLE_HEADER), 0),
             (long)(sizeof (EFI_RUNTIME_SERVICES) - sizeof (EFI_TABLE_HEADER)));
}

TEST_F (BootServices, ImageHandleCarriesTheLoadedImageRecord)
{
  VOID *Interface = nullptr;
  ASSERT_EQ (Bs->HandleProtocol (Uefi.ImageHandle (), &LoadedImageGuid, &Interface), EFI_SUCCESS);
  auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *> (Interface);
  EXPECT_EQ (Loaded, Uefi.LoadedImage ());
  EXPECT_EQ (Loaded->SystemTable, Uefi.SystemTable ());
  EXPECT_EQ (Loaded->Unload, nullptr);
  EXPECT_EQ (Loaded->Revision, 0x1000u);
}

TEST_F (BootServices, ConfigurationTableFollowsEveryChange)
{
  EFI_SYSTEM_TABLE *St = Uefi.SystemTable ();
  EXPECT_EQ (St->NumberOfTableEntries, 0u);
  EXPECT_EQ (St->ConfigurationTable, nullptr);
  int HobList, Other;
  Uefi.AddConfigurationTable (GuidA, &HobList);
  Uefi.AddConfigurationTable (GuidB, &Other);
  ASSERT_EQ (St->NumberOfTableEntries, 2u);
  EXPECT_EQ (std::memcmp (&St->ConfigurationTable[0].VendorGuid, &GuidA, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (St->ConfigurationTable[0].VendorTable, &HobList);
  EXPECT_EQ (St->ConfigurationTable[1].VendorTable, &Other);
  EXPECT_TRUE (HeaderCrcIsValid (*St));
  Uefi.ClearConfigurationTables ();
  EXPECT_EQ (St->NumberOfTableEntries, 0u);
  EXPECT_EQ (St->ConfigurationTable, nullptr);

  // A broken table: entries counted, no pointer; the next change repairs it.
  Uefi.AddConfigurationTable (GuidA, &HobList);
  Uefi.DropConfigurationTablePointer ();
  EXPECT_EQ (St->NumberOfTableEntries, 1u);
  EXPECT_EQ (St->ConfigurationTable, nullptr);
  EXPECT_TRUE (HeaderCrcIsValid (*St));
  Uefi.AddConfigurationTable (GuidB, &Other);
  ASSERT_EQ (St->NumberOfTableEntries, 2u);
  EXPECT_EQ (St->ConfigurationTable[1].VendorTable, &Other);
}

TEST_F (BootServices, InstallOnNullHandleCreatesOneAndWritesItBack)
{
  EFI_HANDLE Handle = nullptr;
  // Two pairs: six arguments, so the last ones travel on the ms_abi stack.
  ASSERT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidA, &InterfaceA, &GuidB, &InterfaceB, NULL),
             EFI_SUCCESS);
  ASSERT_NE (Handle, nullptr);
  EXPECT_NE (Handle, Uefi.ImageHandle ());
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidA), &InterfaceA);
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidB), &InterfaceB);

  // A second call on the same handle adds to it.
  ASSERT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidC, &InterfaceC, NULL), EFI_SUCCESS);
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidC), &InterfaceC);
  EXPECT_EQ (Uefi.AllHandles (), (std::vector<EFI_HANDLE>{Uefi.ImageHandle (), Handle}));
  EXPECT_EQ (Uefi.Calls.InstallMultipleProtocolInterfaces, 2u);
}

TEST_F (BootServices, DuplicateGuidFailsTheWholeCallAndRemovesItsNewHandle)
{
  // The duplicate is the second pair of the call, so the first must be undone.
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidA, &InterfaceA, &GuidA, &OtherInterface, NULL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Handle, nullptr);
  EXPECT_EQ (Uefi.AllHandles (), (std::vector<EFI_HANDLE>{Uefi.ImageHandle ()}));
  EXPECT_TRUE (Uefi.HandlesWith (GuidA).empty ());
}

TEST_F (BootServices, DuplicateGuidOnExistingHandleRollsBackEarlierPairs)
{
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (Uefi.InstallProtocol (&Handle, GuidB, &InterfaceB), EFI_SUCCESS);
  EFI_HANDLE Same = Handle;
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Same, &GuidA, &InterfaceA, &GuidB, &OtherInterface, NULL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Same, Handle);
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidA), nullptr);
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidB), &InterfaceB);
  EXPECT_TRUE (Uefi.HandleExists (Handle));
}

TEST_F (BootServices, InstallArgumentRules)
{
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (nullptr, &GuidA, &InterfaceA, NULL), EFI_INVALID_PARAMETER);
  // No pairs: nothing to install, no handle made.
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, NULL), EFI_SUCCESS);
  EXPECT_EQ (Handle, nullptr);
  // A handle value the database never gave out.
  EFI_HANDLE Bogus = &OtherInterface;
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Bogus, &GuidA, &InterfaceA, NULL), EFI_INVALID_PARAMETER);
  // A NULL interface is legal in UEFI (a tag protocol).
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidC, NULL, NULL), EFI_SUCCESS);
  ASSERT_NE (Handle, nullptr);
  EXPECT_EQ (Uefi.HandlesWith (GuidC), (std::vector<EFI_HANDLE>{Handle}));
  EXPECT_EQ (Uefi.AllHandles ().size (), 2u);
}

TEST_F (BootServices, UninstallOfAbsentPairFailsAndChangesNothing)
{
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (Uefi.InstallProtocol (&Handle, GuidA, &InterfaceA), EFI_SUCCESS);
  ASSERT_EQ (Uefi.InstallProtocol (&Handle, GuidB, &InterfaceB), EFI_SUCCESS);
  struct Case {
    const char *Name;
    EFI_GUID   *SecondGuid;
    void       *SecondInterface;
  } Cases[] = {
      {"GUID not on the handle", &GuidC, &InterfaceC},
      {"GUID there, other interface", &GuidB, &OtherInterface},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    // The first pair is valid and must be reinstalled when the second fails.
    EXPECT_EQ (
        Bs->UninstallMultipleProtocolInterfaces (Handle, &GuidA, &InterfaceA, C.SecondGuid, C.SecondInterface, NULL),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidA), &InterfaceA);
    EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidB), &InterfaceB);
  }
  EXPECT_EQ (Bs->UninstallMultipleProtocolInterfaces (&OtherInterface, &GuidA, &InterfaceA, NULL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->UninstallMultipleProtocolInterfaces (nullptr, &GuidA, &InterfaceA, NULL), EFI_INVALID_PARAMETER);
}

TEST_F (BootServices, UninstallOfLastProtocolRemovesTheHandleButNotTheImageHandle)
{
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidA, &InterfaceA, &GuidB, &InterfaceB, NULL),
             EFI_SUCCESS);
  ASSERT_EQ (Bs->UninstallMultipleProtocolInterfaces (Handle, &GuidB, &InterfaceB, NULL), EFI_SUCCESS);
  EXPECT_TRUE (Uefi.HandleExists (Handle));
  ASSERT_EQ (Bs->UninstallMultipleProtocolInterfaces (Handle, &GuidA, &InterfaceA, NULL), EFI_SUCCESS);
  EXPECT_FALSE (Uefi.HandleExists (Handle));

  ASSERT_EQ (Bs->UninstallMultipleProtocolInterfaces (Uefi.ImageHandle (), &LoadedImageGuid, Uefi.LoadedImage (), NULL),
             EFI_SUCCESS);
  EXPECT_TRUE (Uefi.HandleExists (Uefi.ImageHandle ()));
  EXPECT_EQ (Uefi.Calls.UninstallMultipleProtocolInterfaces, 3u);
}

TEST_F (BootServices, ForcedStatusIsReturnedOnceWithoutChangingTheDatabase)
{
  EFI_HANDLE Handle = nullptr;
  Uefi.NextInstallStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidA, &InterfaceA, NULL), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Handle, nullptr);
  EXPECT_TRUE (Uefi.HandlesWith (GuidA).empty ());
  EXPECT_EQ (Uefi.NextInstallStatus, EFI_SUCCESS);
  ASSERT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &GuidA, &InterfaceA, NULL), EFI_SUCCESS);

  Uefi.NextUninstallStatus = EFI_ACCESS_DENIED;
  EXPECT_EQ (Bs->UninstallMultipleProtocolInterfaces (Handle, &GuidA, &InterfaceA, NULL), EFI_ACCESS_DENIED);
  EXPECT_EQ (Uefi.InterfaceOn (Handle, GuidA), &InterfaceA);
  EXPECT_EQ (Bs->UninstallMultipleProtocolInterfaces (Handle, &GuidA, &InterfaceA, NULL), EFI_SUCCESS);
  EXPECT_EQ (Uefi.Calls.InstallMultipleProtocolInterfaces, 2u);
  EXPECT_EQ (Uefi.Calls.UninstallMultipleProtocolInterfaces, 2u);
}

TEST_F (BootServices, LocateProtocolFindsTheFirstHandleInCreationOrder)
{
  EFI_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ (Uefi.InstallProtocol (&First, GuidB, &InterfaceB), EFI_SUCCESS);
  ASSERT_EQ (Uefi.InstallProtocol (&Second, GuidA, &OtherInterface), EFI_SUCCESS);
  ASSERT_EQ (Uefi.InstallProtocol (&First, GuidA, &InterfaceA), EFI_SUCCESS);
  VOID *Interface = nullptr;
  ASSERT_EQ (Bs->LocateProtocol (&GuidA, NULL, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, &InterfaceA);

  Interface = &OtherInterface; // stale value the service must clear
  EXPECT_EQ (Bs->LocateProtocol (&GuidC, NULL, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ (Interface, nullptr);
  EXPECT_EQ (Bs->LocateProtocol (nullptr, NULL, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->LocateProtocol (&GuidA, NULL, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Uefi.Calls.LocateProtocol, 4u);
}

TEST_F (BootServices, HandleProtocolStatuses)
{
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (Uefi.InstallProtocol (&Handle, GuidA, &InterfaceA), EFI_SUCCESS);
  VOID *Interface = &OtherInterface;
  EXPECT_EQ (Bs->HandleProtocol (Handle, &GuidB, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ (Interface, nullptr);
  EXPECT_EQ (Bs->HandleProtocol (&OtherInterface, &GuidA, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->HandleProtocol (nullptr, &GuidA, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->HandleProtocol (Handle, nullptr, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->HandleProtocol (Handle, &GuidA, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->HandleProtocol (Handle, &GuidA, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, &InterfaceA);
}

TEST_F (BootServices, LocateHandleBufferReturnsAPoolArrayTheCallerFrees)
{
  EFI_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ (Uefi.InstallProtocol (&First, GuidA, &InterfaceA), EFI_SUCCESS);
  ASSERT_EQ (Uefi.InstallProtocol (&Second, GuidB, &InterfaceB), EFI_SUCCESS);
  ASSERT_EQ (Uefi.InstallProtocol (&Second, GuidA, &OtherInterface), EFI_SUCCESS);

  UINTN       Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ (Bs->LocateHandleBuffer (ByProtocol, &GuidA, NULL, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 2u);
  EXPECT_EQ (Handles[0], First);
  EXPECT_EQ (Handles[1], Second);
  ASSERT_TRUE (Uefi.IsOutstanding (Handles));
  EXPECT_EQ (Uefi.OutstandingPool ().at (Handles).Size, 2 * sizeof (EFI_HANDLE));
  EXPECT_EQ (Bs->FreePool (Handles), EFI_SUCCESS);

  ASSERT_EQ (Bs->LocateHandleBuffer (AllHandles, NULL, NULL, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 3u);
  EXPECT_EQ (std::vector<EFI_HANDLE> (Handles, Handles + Count),
             (std::vector<EFI_HANDLE>{Uefi.ImageHandle (), First, Second}));
  EXPECT_EQ (Bs->FreePool (Handles), EFI_SUCCESS);

  EXPECT_EQ (Bs->LocateHandleBuffer (ByProtocol, &GuidC, NULL, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_EQ (Count, 0u);
  EXPECT_EQ (Handles, nullptr);
  EXPECT_EQ (Bs->LocateHandleBuffer (ByProtocol, nullptr, NULL, &Count, &Handles), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->LocateHandleBuffer (ByProtocol, &GuidA, NULL, nullptr, &Handles), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs->LocateHandleBuffer (ByProtocol, &GuidA, NULL, &Count, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Uefi.OutstandingCount (), 0u);
  // The service's own allocation is not one of the caller's AllocatePool calls.
  EXPECT_EQ (Uefi.Calls.AllocatePool, 0u);
}

TEST_F (BootServices, CopyMemHandlesOverlapAndSetMemFills)
{
  char Buffer[] = "abcdefgh";
  Bs->CopyMem (Buffer + 2, Buffer, 5);
  EXPECT_STREQ (Buffer, "ababcdeh");
  Bs->SetMem (Buffer, 3, 'z');
  EXPECT_STREQ (Buffer, "zzzbcdeh");
  EXPECT_EQ (Uefi.Calls.CopyMem, 1u);
  EXPECT_EQ (Uefi.Calls.SetMem, 1u);
  EXPECT_EQ (Uefi.Calls.Total (), 2u);
  Uefi.ResetCallCounts ();
  EXPECT_EQ (Uefi.Calls.Total (), 0u);
}

TEST (BootServicesDeathTest, ServiceWithoutASimAborts)
{
  EFI_BOOT_SERVICES Copy;
  {
    UefiSim Uefi;
    Copy = *Uefi.BootServices ();
  }
  VOID *Interface;
  EXPECT_DEATH (Copy.LocateProtocol (&GuidA, NULL, &Interface), "no host::UefiSim exists");
}

} // namespace
