/** @file
  Hand-off block headers of the PI standard (volume 3, "HOB Code
  Definitions") that the driver walks.
**/
#ifndef PI_HOB_H_
#define PI_HOB_H_

#include <Uefi/UefiBaseType.h>

#define EFI_HOB_TYPE_GUID_EXTENSION   0x0004
#define EFI_HOB_TYPE_UNUSED           0xFFFE
#define EFI_HOB_TYPE_END_OF_HOB_LIST  0xFFFF

typedef struct {
  UINT16    HobType;
  UINT16    HobLength;   // size of the whole HOB in bytes, header included
  UINT32    Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER    Header;
  EFI_GUID                  Name;
  // The GUID-specific data follows at byte 24.
} EFI_HOB_GUID_TYPE;

static_assert (sizeof (EFI_HOB_GENERIC_HEADER) == 8, "EFI_HOB_GENERIC_HEADER");
static_assert (OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobLength) == 2, "EFI_HOB_GENERIC_HEADER.HobLength");
static_assert (OFFSET_OF (EFI_HOB_GUID_TYPE, Name) == 8, "EFI_HOB_GUID_TYPE.Name");
static_assert (sizeof (EFI_HOB_GUID_TYPE) == 24, "EFI_HOB_GUID_TYPE");

#endif
