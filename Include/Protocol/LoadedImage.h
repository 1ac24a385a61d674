/** @file
  EFI_LOADED_IMAGE_PROTOCOL (UEFI standard, "Loaded Image Protocol").
**/
#ifndef PROTOCOL_LOADED_IMAGE_H_
#define PROTOCOL_LOADED_IMAGE_H_

#include <Uefi.h>

#define EFI_LOADED_IMAGE_PROTOCOL_GUID \
  { 0x5B1B31A1, 0x9562, 0x11D2, { 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

#define EFI_LOADED_IMAGE_PROTOCOL_REVISION  0x1000

typedef struct {
  UINT32              Revision;
  EFI_HANDLE          ParentHandle;
  EFI_SYSTEM_TABLE    *SystemTable;
  EFI_HANDLE          DeviceHandle;
  VOID                *FilePath;
  VOID                *Reserved;
  UINT32              LoadOptionsSize;
  VOID                *LoadOptions;
  VOID                *ImageBase;
  UINT64              ImageSize;
  EFI_MEMORY_TYPE     ImageCodeType;
  EFI_MEMORY_TYPE     ImageDataType;
  EFI_IMAGE_UNLOAD    Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

static_assert (OFFSET_OF (EFI_LOADED_IMAGE_PROTOCOL, SystemTable) == 16, "EFI_LOADED_IMAGE_PROTOCOL.SystemTable");
static_assert (OFFSET_OF (EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64, "EFI_LOADED_IMAGE_PROTOCOL.ImageBase");
static_assert (OFFSET_OF (EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88, "EFI_LOADED_IMAGE_PROTOCOL.Unload");
static_assert (sizeof (EFI_LOADED_IMAGE_PROTOCOL) == 96, "EFI_LOADED_IMAGE_PROTOCOL size");

extern "C" EFI_GUID  gEfiLoadedImageProtocolGuid;

#endif
