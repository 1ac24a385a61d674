/** @file
  Redfish interface protocol, published by TolvexRedfishInterfaceDxe on a
  handle of its own.

  GetVersion returns the version of the interface. IPv4GetDescription and
  IPv6GetDescription each ask the management controller for its Redfish
  description of that address family and return the bytes it gave in a
  new pool buffer (EfiBootServicesData) that belongs to the caller, who
  releases it with FreePool once per successful call. The description
  functions locate the platform's IPMI transport and allocate pool, so
  they may be called at TPL_NOTIFY or below only, and never after
  ExitBootServices.

  Declared by TolvexRedfishPkg.dec ([Protocols] gRedfishInterfaceProtocolGuid).
**/

#ifndef REDFISH_INTERFACE_PROTOCOL_H_
#define REDFISH_INTERFACE_PROTOCOL_H_

#include <Uefi.h>

#define REDFISH_INTERFACE_PROTOCOL_GUID \
  { 0x4C8750F3, 0xA9AF, 0x49EA, { 0xB4, 0x80, 0x8E, 0xC6, 0xEC, 0x97, 0x0E, 0xCD } }

///
/// The value GetVersion returns.
///
#define REDFISH_INTERFACE_VERSION  0x01000000

typedef struct _REDFISH_INTERFACE_PROTOCOL REDFISH_INTERFACE_PROTOCOL;

/**
  Returns the version of the Redfish interface protocol.

  @param[in]  This  The protocol instance (not examined; may be NULL).

  @return  REDFISH_INTERFACE_VERSION.
**/
typedef
UINT32
(EFIAPI *REDFISH_INTERFACE_GET_VERSION)(
  IN REDFISH_INTERFACE_PROTOCOL  *This
  );

/**
  Returns the management controller's Redfish description of one address
  family (IPv4GetDescription: IPv4; IPv6GetDescription: IPv6), fetched
  anew on every call. The bytes are handed over as the controller gave
  them; they are not interpreted.

  @param[in]   This             The protocol instance (not examined).
  @param[out]  DescriptionSize  On success, the number of bytes in
                                *Description.
  @param[out]  Description      On success, a new pool buffer holding the
                                description; the caller frees it with
                                FreePool.

  @retval EFI_SUCCESS            *DescriptionSize and *Description are set.
  @retval EFI_INVALID_PARAMETER  DescriptionSize or Description is NULL;
                                 nothing is written.
  @retval EFI_NOT_READY          The description could not be obtained (no
                                 IPMI transport, a transport or controller
                                 error, no pool); the outputs are not a
                                 buffer to free.
**/
typedef
EFI_STATUS
(EFIAPI *REDFISH_INTERFACE_GET_DESCRIPTION)(
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  );

///
/// Three function pointers, in this order, and no data.
///
struct _REDFISH_INTERFACE_PROTOCOL {
  REDFISH_INTERFACE_GET_VERSION        GetVersion;
  REDFISH_INTERFACE_GET_DESCRIPTION    IPv4GetDescription;
  REDFISH_INTERFACE_GET_DESCRIPTION    IPv6GetDescription;
};

extern EFI_GUID  gRedfishInterfaceProtocolGuid;

#endif
