/** @file
  Stand-in for the EDK II base environment a C module of the UEFI_APPLICATION
  type includes as <Uefi.h>, for building the package's example consumer
  and checking the package's headers here, where no EDK II tree is used.

  Written from the UEFI specification (2.x): the data types of section 2.3.1
  and the x64 calling convention of 2.3.4, the status codes of appendix D,
  EFI_TABLE_HEADER, EFI_SYSTEM_TABLE and EFI_BOOT_SERVICES of chapter 4 (the
  boot services this module calls typed, every other member a pointer in
  its place), EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL's OutputString. It is C (C99
  and later) and holds only what the example and the headers use.
**/

#ifndef STAND_IN_UEFI_H_
#define STAND_IN_UEFI_H_

typedef unsigned char       UINT8;
typedef signed char         INT8;
typedef unsigned short      UINT16;
typedef short               INT16;
typedef unsigned int        UINT32;
typedef int                 INT32;
typedef unsigned long long  UINT64;
typedef long long           INT64;
typedef unsigned long long  UINTN;
typedef long long           INTN;
typedef unsigned char       BOOLEAN;
typedef char                CHAR8;
typedef unsigned short      CHAR16;

#define VOID      void
#define CONST     const
#define STATIC    static
#define IN
#define OUT
#define OPTIONAL
#define TRUE      ((BOOLEAN)(1 == 1))
#define FALSE     ((BOOLEAN)(0 == 1))
#define NULL      ((VOID *) 0)

//
// The UEFI x64 calling convention is the Microsoft x64 ABI: native for the
// firmware target, stated for a compiler whose default is another.
//
#define EFIAPI  __attribute__ ((ms_abi))

typedef __builtin_ms_va_list VA_LIST;
#define VA_START(Marker, Parameter)  __builtin_ms_va_start (Marker, Parameter)
#define VA_ARG(Marker, TYPE)         __builtin_va_arg (Marker, TYPE)
#define VA_END(Marker)               __builtin_ms_va_end (Marker)

#define OFFSET_OF(TYPE, Field)  ((UINTN) __builtin_offsetof (TYPE, Field))

typedef struct {
  UINT32    Data1;
  UINT16    Data2;
  UINT16    Data3;
  UINT8     Data4[8];
} EFI_GUID;

typedef UINTN  RETURN_STATUS;
typedef UINTN  EFI_STATUS;
typedef VOID   *EFI_HANDLE;
typedef VOID   *EFI_EVENT;
typedef UINTN  EFI_TPL;

#define MAX_BIT              0x8000000000000000ULL
#define ENCODE_ERROR(S)      ((EFI_STATUS)(MAX_BIT | (S)))
#define EFI_ERROR(S)         (((INTN)(EFI_STATUS)(S)) < 0)
#define EFI_SUCCESS          ((EFI_STATUS) 0)
#define EFI_INVALID_PARAMETER  ENCODE_ERROR (2)
#define EFI_UNSUPPORTED      ENCODE_ERROR (3)
#define EFI_NOT_READY        ENCODE_ERROR (6)
#define EFI_DEVICE_ERROR     ENCODE_ERROR (7)
#define EFI_OUT_OF_RESOURCES ENCODE_ERROR (9)
#define EFI_NOT_FOUND        ENCODE_ERROR (14)

typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory
} EFI_MEMORY_TYPE;

typedef struct {
  UINT64    Signature;
  UINT32    Revision;
  UINT32    HeaderSize;
  UINT32    CRC32;
  UINT32    Reserved;
} EFI_TABLE_HEADER;

typedef struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

typedef
EFI_STATUS
(EFIAPI *EFI_TEXT_STRING)(
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
  IN CHAR16                           *String
  );

struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  VOID               *Reset;
  EFI_TEXT_STRING    OutputString;
  VOID               *Others[8];
};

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
  IN VOID  *Buffer
  );

typedef
EFI_STATUS
(EFIAPI *EFI_LOCATE_PROTOCOL)(
  IN  EFI_GUID  *Protocol,
  IN  VOID      *Registration OPTIONAL,
  OUT VOID      **Interface
  );

typedef struct {
  EFI_TABLE_HEADER       Hdr;
  VOID                   *RaiseTPL;
  VOID                   *RestoreTPL;
  VOID                   *AllocatePages;
  VOID                   *FreePages;
  VOID                   *GetMemoryMap;
  EFI_ALLOCATE_POOL      AllocatePool;
  EFI_FREE_POOL          FreePool;
  VOID                   *EventAndProtocolHandlerServices[15];  // CreateEvent .. InstallConfigurationTable
  VOID                   *ImageServices[8];                     // LoadImage .. SetWatchdogTimer
  VOID                   *DriverAndProtocolServices[7];         // ConnectController .. LocateHandleBuffer
  EFI_LOCATE_PROTOCOL    LocateProtocol;
  VOID                   *LaterServices[6];                     // InstallMultipleProtocolInterfaces .. CreateEventEx
} EFI_BOOT_SERVICES;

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
  VOID                               *RuntimeServices;
  EFI_BOOT_SERVICES                  *BootServices;
  UINTN                              NumberOfTableEntries;
  VOID                               *ConfigurationTable;
} EFI_SYSTEM_TABLE;

#endif
