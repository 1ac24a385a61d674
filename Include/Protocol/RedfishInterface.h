/** @file
  The Redfish interface protocol published by this driver: the version of
  the interface and the management controller's Redfish description for
  IPv4 and IPv6, each returned in a new pool buffer owned by the caller.
**/
#ifndef PROTOCOL_REDFISH_INTERFACE_H_
#define PROTOCOL_REDFISH_INTERFACE_H_

#include <Uefi.h>

#define REDFISH_INTERFACE_PROTOCOL_GUID \
  { 0x4C8750F3, 0xA9AF, 0x49EA, { 0xB4, 0x80, 0x8E, 0xC6, 0xEC, 0x97, 0x0E, 0xCD } }

#define REDFISH_INTERFACE_VERSION  0x01000000

typedef struct _REDFISH_INTERFACE_PROTOCOL REDFISH_INTERFACE_PROTOCOL;

typedef
UINT32
(EFIAPI *REDFISH_INTERFACE_GET_VERSION)(
  IN REDFISH_INTERFACE_PROTOCOL  *This
  );

typedef
EFI_STATUS
(EFIAPI *REDFISH_INTERFACE_GET_DESCRIPTION)(
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  );

struct _REDFISH_INTERFACE_PROTOCOL {
  REDFISH_INTERFACE_GET_VERSION        GetVersion;
  REDFISH_INTERFACE_GET_DESCRIPTION    IPv4GetDescription;
  REDFISH_INTERFACE_GET_DESCRIPTION    IPv6GetDescription;
};

static_assert (OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv4GetDescription) == 8, "IPv4GetDescription");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv6GetDescription) == 16, "IPv6GetDescription");
static_assert (sizeof (REDFISH_INTERFACE_PROTOCOL) == 24, "REDFISH_INTERFACE_PROTOCOL size");

extern "C" EFI_GUID  gRedfishInterfaceProtocolGuid;

#endif
