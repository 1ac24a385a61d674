/** @file
  The simulated UEFI environment: a system table whose boot services work
  over a real handle database and a pool with a ledger of outstanding
  buffers, a loaded-image record for the image handle, and control of the
  configuration table. Services the driver never calls are left NULL, so a
  call to one of them faults at once in a test.
**/
#ifndef HOST_MACHINE_UEFI_H_
#define HOST_MACHINE_UEFI_H_

#include <Uefi.h>
#include <Protocol/LoadedImage.h>

#include <map>
#include <vector>

namespace host {

struct PoolRecord {
  void            *Buffer;
  UINTN           Size;
  EFI_MEMORY_TYPE Type;
  UINT64          CallNumber;   // 1-based number of the AllocatePool call that made it;
                                // 0 for a buffer a boot service allocated itself
                                // (the handle array of LocateHandleBuffer)
};

// Fresh pool is filled with this byte, as firmware pool is not zeroed; a
// caller that needs zeros must clear the buffer itself.
constexpr UINT8 kPoolFillByte = 0xAF;

// Number of calls made to each boot service since construction or the last
// ResetCallCounts().
struct BootServiceCalls {
  UINT64 AllocatePool = 0;
  UINT64 FreePool = 0;
  UINT64 CopyMem = 0;
  UINT64 SetMem = 0;
  UINT64 LocateProtocol = 0;
  UINT64 HandleProtocol = 0;
  UINT64 LocateHandleBuffer = 0;
  UINT64 InstallMultipleProtocolInterfaces = 0;
  UINT64 UninstallMultipleProtocolInterfaces = 0;
  UINT64 Total () const;
};

class UefiSim {
public:
  // Only one UefiSim exists at a time (the boot services are plain
  // functions and find it through a global).
  UefiSim ();
  ~UefiSim ();
  UefiSim (const UefiSim &) = delete;
  UefiSim &operator= (const UefiSim &) = delete;

  EFI_SYSTEM_TABLE     *SystemTable () { return &SystemTable_; }
  EFI_BOOT_SERVICES    *BootServices () { return &BootServices_; }
  EFI_RUNTIME_SERVICES *RuntimeServices () { return &RuntimeServices_; }

  // The image handle carries an EFI_LOADED_IMAGE_PROTOCOL record.
  EFI_HANDLE                 ImageHandle () const { return ImageHandle_; }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage () { return &LoadedImage_; }

  // Configuration table. Entries are appended as given (duplicates too, so
  // a test can build any table); SystemTable ()->NumberOfTableEntries and
  // ConfigurationTable follow every change (ConfigurationTable is NULL when
  // there are no entries).
  void AddConfigurationTable (const EFI_GUID &Guid, void *Table);
  void ClearConfigurationTables ();
  // A broken system table: NumberOfTableEntries counts the entries added
  // so far, but ConfigurationTable is NULL. The next Add or Clear repairs it.
  void DropConfigurationTablePointer ();

  // Handle database, test side. Interfaces are compared by address.
  EFI_STATUS InstallProtocol (EFI_HANDLE *Handle, const EFI_GUID &Guid, void *Interface);
  EFI_STATUS UninstallProtocol (EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);
  std::vector<EFI_HANDLE> HandlesWith (const EFI_GUID &Guid) const;
  void *InterfaceOn (EFI_HANDLE Handle, const EFI_GUID &Guid) const;  // NULL if absent
  bool  HandleExists (EFI_HANDLE Handle) const;
  // Every handle in creation order (the image handle first).
  std::vector<EFI_HANDLE> AllHandles () const { return HandleOrder_; }

  // Pool ledger.
  const std::map<void *, PoolRecord> &OutstandingPool () const { return Pool_; }
  UINTN OutstandingCount () const { return Pool_.size (); }
  bool  IsOutstanding (const void *Buffer) const;
  // Make the AllocatePool call with this 1-based number (counted since
  // construction) fail with EFI_OUT_OF_RESOURCES. 0 disarms.
  void  FailAllocationNumber (UINT64 CallNumber);
  UINT64 AllocationCalls () const { return AllocationCalls_; }
  // Force a status out of the next Install/Uninstall multiple call (0 = none).
  EFI_STATUS NextInstallStatus = EFI_SUCCESS;
  EFI_STATUS NextUninstallStatus = EFI_SUCCESS;

  BootServiceCalls Calls;
  void ResetCallCounts () { Calls = BootServiceCalls {}; }

  // Frees every outstanding pool buffer (used by the destructor).
  void ReleaseAllPool ();

  // Internal state, reached by the boot-service functions.
  struct Handle {
    std::vector<std::pair<EFI_GUID, void *>> Protocols;
  };
  std::map<EFI_HANDLE, Handle>   Handles_;
  std::map<void *, PoolRecord>   Pool_;
  UINT64                         AllocationCalls_ = 0;
  UINT64                         FailAllocation_ = 0;
  UINT64                         NextHandleId_ = 1;
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTables_;
  std::vector<EFI_HANDLE>        HandleOrder_;     // live handles, creation order
  std::vector<UINT64 *>          HandleTokens_;    // storage behind every handle ever made
                                                   // (kept until destruction, so no handle
                                                   // value is ever reused)

  // Handle database rules shared by the boot services and the test side.
  // Install: every pair or none; a handle created by a failing call is
  // removed again. Uninstall: every pair (exact interface) or none; a
  // handle left without protocols is removed, except the image handle.
  using ProtocolList = std::vector<std::pair<const EFI_GUID *, void *>>;
  EFI_STATUS InstallAll (EFI_HANDLE *Handle, const ProtocolList &Pairs);
  EFI_STATUS UninstallAll (EFI_HANDLE Handle, const ProtocolList &Pairs);
  EFI_HANDLE NewHandle ();
  void       RemoveHandle (EFI_HANDLE Handle);
  // Adds a ledger record for a new buffer of Size bytes.
  void      *AllocateRecorded (EFI_MEMORY_TYPE Type, UINTN Size, UINT64 CallNumber);
  void       SyncConfigurationTable ();
  void       UpdateCrcs ();

private:
  EFI_SYSTEM_TABLE          SystemTable_ {};
  EFI_BOOT_SERVICES         BootServices_ {};
  EFI_RUNTIME_SERVICES      RuntimeServices_ {};
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage_ {};
  EFI_HANDLE                ImageHandle_ = nullptr;
};

UefiSim &CurrentUefi ();

// Builds a PI HOB list in memory owned by the builder.
class HobListBuilder {
public:
  // A GUID HOB (type 4) with Data after its 24-byte header. HobLength is
  // 24 + Data.size() rounded up to 8 unless LengthOverride is nonzero.
  HobListBuilder &AddGuidHob (const EFI_GUID &Name, const std::vector<UINT8> &Data, UINT16 LengthOverride = 0);
  HobListBuilder &AddGuidHob32 (const EFI_GUID &Name, UINT32 Value);
  HobListBuilder &AddGuidHob64 (const EFI_GUID &Name, UINT64 Value);
  // Any HOB: header with this type and length, then Body (padded with zeros
  // to Length - 8 bytes when shorter).
  HobListBuilder &AddRaw (UINT16 Type, UINT16 Length, const std::vector<UINT8> &Body = {});
  HobListBuilder &End ();   // the 0xFFFF end-of-list HOB
  void *Data () { return Bytes_.data (); }
  UINTN Size () const { return Bytes_.size (); }

private:
  std::vector<UINT8> Bytes_;
};

}  // namespace host

#endif
