/** @file
  The EFI system table, boot services table, runtime services table and
  configuration table, laid out slot for slot as the UEFI standard
  (chapter 4, "EFI System Table") defines them. Only the services this
  driver or its test fixtures call carry full prototypes; the other slots
  are kept as untyped pointers so every offset stays exact.
**/
#ifndef UEFI_TABLES_H_
#define UEFI_TABLES_H_

#include <Uefi/UefiBaseType.h>

typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

static_assert (sizeof (EFI_MEMORY_TYPE) == 4, "enums are 32 bits in UEFI");

typedef enum {
  AllHandles,
  ByRegisterNotify,
  ByProtocol
} EFI_LOCATE_SEARCH_TYPE;

typedef enum {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific
} EFI_RESET_TYPE;

typedef struct {
  UINT64    Signature;
  UINT32    Revision;
  UINT32    HeaderSize;
  UINT32    CRC32;
  UINT32    Reserved;
} EFI_TABLE_HEADER;

static_assert (sizeof (EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER");
static_assert (OFFSET_OF (EFI_TABLE_HEADER, Revision) == 8, "EFI_TABLE_HEADER.Revision");

#define EFI_SYSTEM_TABLE_SIGNATURE         0x5453595320494249ULL  // "IBI SYST"
#define EFI_BOOT_SERVICES_SIGNATURE        0x56524553544f4f42ULL  // "BOOTSERV"
#define EFI_RUNTIME_SERVICES_SIGNATURE     0x56524553544e5552ULL  // "RUNTSERV"
#define EFI_2_70_SYSTEM_TABLE_REVISION     ((2 << 16) | 70)

typedef
EFI_STATUS
(EFIAPI *EFI_ALLOCATE_POOL)(
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  );

typedef
EFI_STATUS
(EFIAPI *EFI_FREE_POOL)(
  IN  VOID  *Buffer
  );

typedef
EFI_STATUS
(EFIAPI *EFI_HANDLE_PROTOCOL)(
  IN  EFI_HANDLE  Handle,
  IN  EFI_GUID    *Protocol,
  OUT VOID        **Interface
  );

typedef
EFI_STATUS
(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(
  IN     EFI_LOCATE_SEARCH_TYPE  SearchType,
  IN     EFI_GUID                *Protocol OPTIONAL,
  IN     VOID                    *SearchKey OPTIONAL,
  OUT    UINTN                   *NoHandles,
  OUT    EFI_HANDLE              **Buffer
  );

typedef
EFI_STATUS
(EFIAPI *EFI_LOCATE_PROTOCOL)(
  IN  EFI_GUID  *Protocol,
  IN  VOID      *Registration OPTIONAL,
  OUT VOID      **Interface
  );

typedef
EFI_STATUS
(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(
  IN OUT EFI_HANDLE  *Handle,
  ...
  );

typedef
EFI_STATUS
(EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(
  IN EFI_HANDLE  Handle,
  ...
  );

typedef
VOID
(EFIAPI *EFI_COPY_MEM)(
  IN VOID   *Destination,
  IN VOID   *Source,
  IN UINTN  Length
  );

typedef
VOID
(EFIAPI *EFI_SET_MEM)(
  IN VOID   *Buffer,
  IN UINTN  Size,
  IN UINT8  Value
  );

typedef
EFI_STATUS
(EFIAPI *EFI_STALL)(
  IN UINTN  Microseconds
  );

typedef
EFI_STATUS
(EFIAPI *EFI_LOAD_IMAGE)(
  IN  BOOLEAN     BootPolicy,
  IN  EFI_HANDLE  ParentImageHandle,
  IN  VOID        *DevicePath OPTIONAL,
  IN  VOID        *SourceBuffer OPTIONAL,
  IN  UINTN       SourceSize,
  OUT EFI_HANDLE  *ImageHandle
  );

typedef
EFI_STATUS
(EFIAPI *EFI_START_IMAGE)(
  IN  EFI_HANDLE  ImageHandle,
  OUT UINTN       *ExitDataSize,
  OUT CHAR16      **ExitData OPTIONAL
  );

typedef
EFI_STATUS
(EFIAPI *EFI_IMAGE_UNLOAD)(
  IN EFI_HANDLE  ImageHandle
  );

//
// Boot services, in the slot order of the UEFI standard. The byte
// offsets are pinned below; firmware indexes this table by offset.
//
typedef struct {
  EFI_TABLE_HEADER                            Hdr;
  VOID                                        *RaiseTPL;
  VOID                                        *RestoreTPL;
  VOID                                        *AllocatePages;
  VOID                                        *FreePages;
  VOID                                        *GetMemoryMap;
  EFI_ALLOCATE_POOL                           AllocatePool;
  EFI_FREE_POOL                               FreePool;
  VOID                                        *CreateEvent;
  VOID                                        *SetTimer;
  VOID                                        *WaitForEvent;
  VOID                                        *SignalEvent;
  VOID                                        *CloseEvent;
  VOID                                        *CheckEvent;
  VOID                                        *InstallProtocolInterface;
  VOID                                        *ReinstallProtocolInterface;
  VOID                                        *UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL                         HandleProtocol;
  VOID                                        *Reserved;
  VOID                                        *RegisterProtocolNotify;
  VOID                                        *LocateHandle;
  VOID                                        *LocateDevicePath;
  VOID                                        *InstallConfigurationTable;
  EFI_LOAD_IMAGE                              LoadImage;
  EFI_START_IMAGE                             StartImage;
  VOID                                        *Exit;
  EFI_IMAGE_UNLOAD                            UnloadImage;
  VOID                                        *ExitBootServices;
  VOID                                        *GetNextMonotonicCount;
  EFI_STALL                                   Stall;
  VOID                                        *SetWatchdogTimer;
  VOID                                        *ConnectController;
  VOID                                        *DisconnectController;
  VOID                                        *OpenProtocol;
  VOID                                        *CloseProtocol;
  VOID                                        *OpenProtocolInformation;
  VOID                                        *ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER                    LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL                         LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES    InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES  UninstallMultipleProtocolInterfaces;
  VOID                                        *CalculateCrc32;
  EFI_COPY_MEM                                CopyMem;
  EFI_SET_MEM                                 SetMem;
  VOID                                        *CreateEventEx;
} EFI_BOOT_SERVICES;

static_assert (OFFSET_OF (EFI_BOOT_SERVICES, RaiseTPL) == 24, "EFI_BOOT_SERVICES.RaiseTPL");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, AllocatePool) == 64, "EFI_BOOT_SERVICES.AllocatePool");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, FreePool) == 72, "EFI_BOOT_SERVICES.FreePool");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, HandleProtocol) == 152, "EFI_BOOT_SERVICES.HandleProtocol");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, LoadImage) == 200, "EFI_BOOT_SERVICES.LoadImage");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, UnloadImage) == 224, "EFI_BOOT_SERVICES.UnloadImage");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, Stall) == 248, "EFI_BOOT_SERVICES.Stall");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, LocateHandleBuffer) == 312, "EFI_BOOT_SERVICES.LocateHandleBuffer");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, LocateProtocol) == 320, "EFI_BOOT_SERVICES.LocateProtocol");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces) == 328, "EFI_BOOT_SERVICES.InstallMultiple");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, UninstallMultipleProtocolInterfaces) == 336, "EFI_BOOT_SERVICES.UninstallMultiple");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, CopyMem) == 352, "EFI_BOOT_SERVICES.CopyMem");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, CreateEventEx) == 368, "EFI_BOOT_SERVICES.CreateEventEx");
static_assert (sizeof (EFI_BOOT_SERVICES) == 376, "EFI_BOOT_SERVICES size");

typedef
VOID
(EFIAPI *EFI_RESET_SYSTEM)(
  IN EFI_RESET_TYPE  ResetType,
  IN EFI_STATUS      ResetStatus,
  IN UINTN           DataSize,
  IN VOID            *ResetData OPTIONAL
  );

//
// Runtime services. The driver records the table and never calls it; the
// slots are kept so the type has its real size.
//
typedef struct {
  EFI_TABLE_HEADER    Hdr;
  VOID                *GetTime;
  VOID                *SetTime;
  VOID                *GetWakeupTime;
  VOID                *SetWakeupTime;
  VOID                *SetVirtualAddressMap;
  VOID                *ConvertPointer;
  VOID                *GetVariable;
  VOID                *GetNextVariableName;
  VOID                *SetVariable;
  VOID                *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM    ResetSystem;
  VOID                *UpdateCapsule;
  VOID                *QueryCapsuleCapabilities;
  VOID                *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

static_assert (OFFSET_OF (EFI_RUNTIME_SERVICES, ResetSystem) == 104, "EFI_RUNTIME_SERVICES.ResetSystem");
static_assert (sizeof (EFI_RUNTIME_SERVICES) == 136, "EFI_RUNTIME_SERVICES size");

typedef struct {
  EFI_GUID    VendorGuid;
  VOID        *VendorTable;
} EFI_CONFIGURATION_TABLE;

static_assert (sizeof (EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE");
static_assert (OFFSET_OF (EFI_CONFIGURATION_TABLE, VendorTable) == 16, "EFI_CONFIGURATION_TABLE.VendorTable");

struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

typedef
EFI_STATUS
(EFIAPI *EFI_TEXT_STRING)(
  IN struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
  IN CHAR16                                   *String
  );

typedef struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  VOID               *Reset;
  EFI_TEXT_STRING    OutputString;
  VOID               *TestString;
  VOID               *QueryMode;
  VOID               *SetMode;
  VOID               *SetAttribute;
  VOID               *ClearScreen;
  VOID               *SetCursorPosition;
  VOID               *EnableCursor;
  VOID               *Mode;
} EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

static_assert (OFFSET_OF (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 8, "OutputString");

typedef struct {
  EFI_TABLE_HEADER                   Hdr;
  CHAR16                             *FirmwareVendor;
  UINT32                             FirmwareRevision;
  EFI_HANDLE                         ConsoleInHandle;
  VOID                               *ConIn;
  EFI_HANDLE                         ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL    *ConOut;
  EFI_HANDLE                         StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL    *StdErr;
  EFI_RUNTIME_SERVICES               *RuntimeServices;
  EFI_BOOT_SERVICES                  *BootServices;
  UINTN                              NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE            *ConfigurationTable;
} EFI_SYSTEM_TABLE;

static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, FirmwareRevision) == 32, "EFI_SYSTEM_TABLE.FirmwareRevision");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConOut) == 64, "EFI_SYSTEM_TABLE.ConOut");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, RuntimeServices) == 88, "EFI_SYSTEM_TABLE.RuntimeServices");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, BootServices) == 96, "EFI_SYSTEM_TABLE.BootServices");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104, "EFI_SYSTEM_TABLE.NumberOfTableEntries");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConfigurationTable) == 112, "EFI_SYSTEM_TABLE.ConfigurationTable");
static_assert (sizeof (EFI_SYSTEM_TABLE) == 120, "EFI_SYSTEM_TABLE size");

//
// Image entry point of a UEFI driver or application.
//
typedef
EFI_STATUS
(EFIAPI *EFI_IMAGE_ENTRY_POINT)(
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

#endif
