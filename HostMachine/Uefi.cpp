/** @file
  The simulated UEFI environment: system table, boot services over a real
  handle database and a pool ledger, and the HOB list builder.

  The boot services are plain EFIAPI (ms_abi) functions in the slots of a
  real EFI_BOOT_SERVICES table, so an image calls them exactly as it calls
  firmware; they find the one live UefiSim through a global.
**/
#include <HostMachine/Uefi.h>

#include <Pi/PiHob.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

UefiSim *gCurrentUefi = nullptr;

constexpr EFI_GUID kLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

CHAR16 kFirmwareVendor[] = u"Tolvex Host Machine";

constexpr UINT32 kFirmwareRevision = 0x00010000;

bool SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// CRC-32 (IEEE 802.3, reflected, as UEFI's CalculateCrc32).
UINT32 Crc32 (const void *Data, size_t Size)
{
  const UINT8 *Bytes = static_cast<const UINT8 *> (Data);
  UINT32       Crc = 0xFFFFFFFFu;
  for (size_t Index = 0; Index < Size; ++Index) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; ++Bit) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return ~Crc;
}

template <typename Table> void SetTableCrc (Table &T)
{
  T.Hdr.CRC32 = 0;
  T.Hdr.CRC32 = Crc32 (&T, T.Hdr.HeaderSize);
}

bool IsValidPoolType (EFI_MEMORY_TYPE Type)
{
  const UINT32 Value = static_cast<UINT32> (Type);
  // OEM (0x70000000..0x7FFFFFFF) and OS (0x80000000..) ranges are allowed.
  return (Value < static_cast<UINT32> (EfiMaxMemoryType) && Type != EfiPersistentMemory) || Value >= 0x70000000u;
}

//
// Boot services. Each counts its call first, then checks its arguments in
// the order UEFI lists its statuses.
//

EFI_STATUS EFIAPI SimAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.AllocatePool;
  const UINT64 CallNumber = ++Sim.AllocationCalls_;
  if (Buffer == nullptr || !IsValidPoolType (PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Sim.FailAllocation_ != 0 && CallNumber == Sim.FailAllocation_) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = Sim.AllocateRecorded (PoolType, Size, CallNumber);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFreePool (VOID *Buffer)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.FreePool;
  auto Record = Sim.Pool_.find (Buffer);
  if (Buffer == nullptr || Record == Sim.Pool_.end ()) {
    return EFI_INVALID_PARAMETER;
  }
  Sim.Pool_.erase (Record);
  std::free (Buffer);
  return EFI_SUCCESS;
}

VOID EFIAPI SimCopyMem (VOID *Destination, VOID *Source, UINTN Length)
{
  ++CurrentUefi ().Calls.CopyMem;
  if (Length != 0) {
    std::memmove (Destination, Source, Length);
  }
}

VOID EFIAPI SimSetMem (VOID *Buffer, UINTN Size, UINT8 Value)
{
  ++CurrentUefi ().Calls.SetMem;
  if (Size != 0) {
    std::memset (Buffer, Value, Size);
  }
}

EFI_STATUS EFIAPI SimLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.LocateProtocol;
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (EFI_HANDLE Handle : Sim.HandleOrder_) {
    for (const auto &[Guid, Instance] : Sim.Handles_.at (Handle).Protocols) {
      if (SameGuid (Guid, *Protocol)) {
        *Interface = Instance;
        return EFI_SUCCESS;
      }
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SimHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.HandleProtocol;
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (!Sim.HandleExists (Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &[Guid, Instance] : Sim.Handles_.at (Handle).Protocols) {
    if (SameGuid (Guid, *Protocol)) {
      *Interface = Instance;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                         UINTN *NoHandles, EFI_HANDLE **Buffer)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.LocateHandleBuffer;
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  switch (SearchType) {
  case AllHandles:
    Found = Sim.HandleOrder_;
    break;
  case ByProtocol:
    if (Protocol == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Found = Sim.HandlesWith (*Protocol);
    break;
  default:
    // No protocol notifications exist here, so no registration key is valid.
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }
  const UINTN Bytes = Found.size () * sizeof (EFI_HANDLE);
  EFI_HANDLE *Handles = static_cast<EFI_HANDLE *> (Sim.AllocateRecorded (EfiBootServicesData, Bytes, 0));
  std::memcpy (Handles, Found.data (), Bytes);
  *NoHandles = Found.size ();
  *Buffer = Handles;
  return EFI_SUCCESS;
}

// Reads GUID, interface pairs up to the first NULL GUID.
UefiSim::ProtocolList ReadPairs (VA_LIST &Args)
{
  UefiSim::ProtocolList Pairs;
  for (;;) {
    EFI_GUID *Guid = VA_ARG (Args, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    VOID *Interface = VA_ARG (Args, VOID *);
    Pairs.emplace_back (Guid, Interface);
  }
  return Pairs;
}

EFI_STATUS EFIAPI SimInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.InstallMultipleProtocolInterfaces;
  if (Sim.NextInstallStatus != EFI_SUCCESS) {
    const EFI_STATUS Forced = Sim.NextInstallStatus;
    Sim.NextInstallStatus = EFI_SUCCESS;
    return Forced;
  }
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VA_LIST Args;
  VA_START (Args, Handle);
  const UefiSim::ProtocolList Pairs = ReadPairs (Args);
  VA_END (Args);
  return Sim.InstallAll (Handle, Pairs);
}

EFI_STATUS EFIAPI SimUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...)
{
  UefiSim &Sim = CurrentUefi ();
  ++Sim.Calls.UninstallMultipleProtocolInterfaces;
  if (Sim.NextUninstallStatus != EFI_SUCCESS) {
    const EFI_STATUS Forced = Sim.NextUninstallStatus;
    Sim.NextUninstallStatus = EFI_SUCCESS;
    return Forced;
  }
  VA_LIST Args;
  VA_START (Args, Handle);
  const UefiSim::ProtocolList Pairs = ReadPairs (Args);
  VA_END (Args);
  return Sim.UninstallAll (Handle, Pairs);
}

} // namespace

UINT64 BootServiceCalls::Total () const
{
  return AllocatePool + FreePool + CopyMem + SetMem + LocateProtocol + HandleProtocol + LocateHandleBuffer +
         InstallMultipleProtocolInterfaces + UninstallMultipleProtocolInterfaces;
}

UefiSim &CurrentUefi ()
{
  if (gCurrentUefi == nullptr) {
    std::fprintf (stderr, "host::UefiSim: a boot service was called but no host::UefiSim exists\n");
    std::abort ();
  }
  return *gCurrentUefi;
}

UefiSim::UefiSim ()
{
  if (gCurrentUefi != nullptr) {
    std::fprintf (stderr, "host::UefiSim: only one UefiSim may exist at a time\n");
    std::abort ();
  }
  gCurrentUefi = this;

  BootServices_.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  BootServices_.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  BootServices_.Hdr.HeaderSize = sizeof (EFI_BOOT_SERVICES);
  BootServices_.AllocatePool = SimAllocatePool;
  BootServices_.FreePool = SimFreePool;
  BootServices_.HandleProtocol = SimHandleProtocol;
  BootServices_.LocateHandleBuffer = SimLocateHandleBuffer;
  BootServices_.LocateProtocol = SimLocateProtocol;
  BootServices_.InstallMultipleProtocolInterfaces = SimInstallMultipleProtocolInterfaces;
  BootServices_.UninstallMultipleProtocolInterfaces = SimUninstallMultipleProtocolInterfaces;
  BootServices_.CopyMem = SimCopyMem;
  BootServices_.SetMem = SimSetMem;

  RuntimeServices_.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  RuntimeServices_.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  RuntimeServices_.Hdr.HeaderSize = sizeof (EFI_RUNTIME_SERVICES);

  SystemTable_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  SystemTable_.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  SystemTable_.Hdr.HeaderSize = sizeof (EFI_SYSTEM_TABLE);
  SystemTable_.FirmwareVendor = kFirmwareVendor;
  SystemTable_.FirmwareRevision = kFirmwareRevision;
  SystemTable_.ConOut = nullptr;
  SystemTable_.StdErr = nullptr;
  SystemTable_.RuntimeServices = &RuntimeServices_;
  SystemTable_.BootServices = &BootServices_;

  LoadedImage_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  LoadedImage_.ParentHandle = nullptr;
  LoadedImage_.SystemTable = &SystemTable_;
  LoadedImage_.ImageCodeType = EfiBootServicesCode;
  LoadedImage_.ImageDataType = EfiBootServicesData;
  LoadedImage_.Unload = nullptr;

  ImageHandle_ = NewHandle ();
  Handles_[ImageHandle_].Protocols.emplace_back (kLoadedImageProtocolGuid, &LoadedImage_);

  SyncConfigurationTable ();
}

UefiSim::~UefiSim ()
{
  ReleaseAllPool ();
  for (UINT64 *Token : HandleTokens_) {
    delete Token;
  }
  gCurrentUefi = nullptr;
}

void UefiSim::UpdateCrcs ()
{
  SetTableCrc (BootServices_);
  SetTableCrc (RuntimeServices_);
  SetTableCrc (SystemTable_);
}

void UefiSim::SyncConfigurationTable ()
{
  SystemTable_.NumberOfTableEntries = ConfigTables_.size ();
  SystemTable_.ConfigurationTable = ConfigTables_.empty () ? nullptr : ConfigTables_.data ();
  UpdateCrcs ();
}

void UefiSim::AddConfigurationTable (const EFI_GUID &Guid, void *Table)
{
  ConfigTables_.push_back ({Guid, Table});
  SyncConfigurationTable ();
}

void UefiSim::ClearConfigurationTables ()
{
  ConfigTables_.clear ();
  SyncConfigurationTable ();
}

void UefiSim::DropConfigurationTablePointer ()
{
  SyncConfigurationTable ();
  SystemTable_.ConfigurationTable = nullptr;
  UpdateCrcs ();
}

EFI_HANDLE UefiSim::NewHandle ()
{
  // The handle is the address of a token that lives as long as the sim, so
  // handle values are unique and never reused within one test.
  UINT64 *Token = new UINT64 (NextHandleId_++);
  HandleTokens_.push_back (Token);
  EFI_HANDLE Handle = Token;
  Handles_[Handle] = {};
  HandleOrder_.push_back (Handle);
  return Handle;
}

void UefiSim::RemoveHandle (EFI_HANDLE Handle)
{
  Handles_.erase (Handle);
  HandleOrder_.erase (std::remove (HandleOrder_.begin (), HandleOrder_.end (), Handle), HandleOrder_.end ());
}

bool UefiSim::HandleExists (EFI_HANDLE Handle) const
{
  return Handle != nullptr && Handles_.count (Handle) != 0;
}

EFI_STATUS UefiSim::InstallAll (EFI_HANDLE *Handle, const ProtocolList &Pairs)
{
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pairs.empty ()) {
    return EFI_SUCCESS;
  }
  if (*Handle != nullptr && !HandleExists (*Handle)) {
    return EFI_INVALID_PARAMETER;
  }

  const bool CreatesHandle = (*Handle == nullptr);
  EFI_HANDLE Target = CreatesHandle ? NewHandle () : *Handle;
  auto      &Protocols = Handles_.at (Target).Protocols;
  const auto Before = Protocols;

  for (const auto &Pair : Pairs) {
    const EFI_GUID *Guid = Pair.first;
    void           *Interface = Pair.second;
    const bool      Present = std::any_of (Protocols.begin (), Protocols.end (),
                                           [&] (const auto &Entry) { return SameGuid (Entry.first, *Guid); });
    if (Present) {
      // Nothing of a failing call stays installed.
      if (CreatesHandle) {
        RemoveHandle (Target);
      } else {
        Protocols = Before;
      }
      return EFI_INVALID_PARAMETER;
    }
    Protocols.emplace_back (*Guid, Interface);
  }

  *Handle = Target;
  return EFI_SUCCESS;
}

EFI_STATUS UefiSim::UninstallAll (EFI_HANDLE Handle, const ProtocolList &Pairs)
{
  if (!HandleExists (Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pairs.empty ()) {
    return EFI_SUCCESS;
  }

  auto      &Protocols = Handles_.at (Handle).Protocols;
  const auto Before = Protocols;

  for (const auto &Pair : Pairs) {
    const EFI_GUID *Guid = Pair.first;
    void           *Interface = Pair.second;
    auto            Entry = std::find_if (Protocols.begin (), Protocols.end (), [&] (const auto &Installed) {
      return SameGuid (Installed.first, *Guid) && Installed.second == Interface;
    });
    if (Entry == Protocols.end ()) {
      // The pairs already removed by this call are put back.
      Protocols = Before;
      return EFI_INVALID_PARAMETER;
    }
    Protocols.erase (Entry);
  }

  if (Protocols.empty () && Handle != ImageHandle_) {
    RemoveHandle (Handle);
  }
  return EFI_SUCCESS;
}

EFI_STATUS UefiSim::InstallProtocol (EFI_HANDLE *Handle, const EFI_GUID &Guid, void *Interface)
{
  return InstallAll (Handle, {{&Guid, Interface}});
}

EFI_STATUS UefiSim::UninstallProtocol (EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface)
{
  return UninstallAll (Handle, {{&Guid, Interface}});
}

std::vector<EFI_HANDLE> UefiSim::HandlesWith (const EFI_GUID &Guid) const
{
  std::vector<EFI_HANDLE> Found;
  for (EFI_HANDLE Handle : HandleOrder_) {
    const auto &Protocols = Handles_.at (Handle).Protocols;
    if (std::any_of (Protocols.begin (), Protocols.end (),
                     [&] (const auto &Entry) { return SameGuid (Entry.first, Guid); })) {
      Found.push_back (Handle);
    }
  }
  return Found;
}

void *UefiSim::InterfaceOn (EFI_HANDLE Handle, const EFI_GUID &Guid) const
{
  auto Entry = Handles_.find (Handle);
  if (Entry == Handles_.end ()) {
    return nullptr;
  }
  for (const auto &[Installed, Interface] : Entry->second.Protocols) {
    if (SameGuid (Installed, Guid)) {
      return Interface;
    }
  }
  return nullptr;
}

void *UefiSim::AllocateRecorded (EFI_MEMORY_TYPE Type, UINTN Size, UINT64 CallNumber)
{
  // A zero-size request still gets its own buffer, so every success hands
  // out a distinct pointer that FreePool accepts.
  void *Buffer = std::malloc (Size == 0 ? 1 : Size);
  if (Buffer == nullptr) {
    std::fprintf (stderr, "host::UefiSim: the host is out of memory (%llu bytes)\n", Size);
    std::abort ();
  }
  std::memset (Buffer, kPoolFillByte, Size == 0 ? 1 : Size);
  Pool_[Buffer] = {Buffer, Size, Type, CallNumber};
  return Buffer;
}

bool UefiSim::IsOutstanding (const void *Buffer) const
{
  return Pool_.count (const_cast<void *> (Buffer)) != 0;
}

void UefiSim::FailAllocationNumber (UINT64 CallNumber)
{
  FailAllocation_ = CallNumber;
}

void UefiSim::ReleaseAllPool ()
{
  for (auto &[Buffer, Record] : Pool_) {
    std::free (Buffer);
  }
  Pool_.clear ();
}

//
// HOB list builder.
//

HobListBuilder &HobListBuilder::AddRaw (UINT16 Type, UINT16 Length, const std::vector<UINT8> &Body)
{
  const size_t Start = Bytes_.size ();
  const UINT8  Header[8] = {static_cast<UINT8> (Type & 0xFF),
                            static_cast<UINT8> (Type >> 8),
                            static_cast<UINT8> (Length & 0xFF),
                            static_cast<UINT8> (Length >> 8),
                            0,
                            0,
                            0,
                            0};
  Bytes_.insert (Bytes_.end (), Header, Header + sizeof (Header));
  Bytes_.insert (Bytes_.end (), Body.begin (), Body.end ());
  // Zero padding up to the stated length; a body longer than the length is
  // still written whole, so a lying length points into it.
  if (Bytes_.size () - Start < Length) {
    Bytes_.resize (Start + Length, 0);
  }
  return *this;
}

HobListBuilder &HobListBuilder::AddGuidHob (const EFI_GUID &Name, const std::vector<UINT8> &Data, UINT16 LengthOverride)
{
  // The name, then the data, in a body sized once: growing a vector that
  // already holds the name is what g++ 12 at -O3 mistakes for a copy past
  // its end (-Warray-bounds).
  std::vector<UINT8> Body (sizeof (EFI_GUID) + Data.size ());
  std::memcpy (Body.data (), &Name, sizeof (EFI_GUID));
  std::copy (Data.begin (), Data.end (), Body.begin () + sizeof (EFI_GUID));
  const size_t Natural = (8 + Body.size () + 7) & ~static_cast<size_t> (7);
  const UINT16 Length = LengthOverride != 0 ? LengthOverride : static_cast<UINT16> (Natural);
  return AddRaw (EFI_HOB_TYPE_GUID_EXTENSION, Length, Body);
}

HobListBuilder &HobListBuilder::AddGuidHob32 (const EFI_GUID &Name, UINT32 Value)
{
  std::vector<UINT8> Data (sizeof (Value));
  std::memcpy (Data.data (), &Value, sizeof (Value));
  return AddGuidHob (Name, Data);
}

HobListBuilder &HobListBuilder::AddGuidHob64 (const EFI_GUID &Name, UINT64 Value)
{
  std::vector<UINT8> Data (sizeof (Value));
  std::memcpy (Data.data (), &Value, sizeof (Value));
  return AddGuidHob (Name, Data);
}

HobListBuilder &HobListBuilder::End ()
{
  return AddRaw (EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof (EFI_HOB_GENERIC_HEADER));
}

} // namespace host
