/** @file
  The Redfish interface service: the driver's instance record and the
  three protocol functions it publishes.
**/
#ifndef REDFISH_INTERFACE_DXE_H_
#define REDFISH_INTERFACE_DXE_H_

#include <Uefi.h>
#include <Protocol/RedfishInterface.h>

#define REDFISH_INTERFACE_PRIVATE_SIGNATURE  SIGNATURE_32 ('T', 'R', 'f', 's')

static_assert (REDFISH_INTERFACE_PRIVATE_SIGNATURE == 0x73665254, "REDFISH_INTERFACE_PRIVATE_SIGNATURE");

///
/// The driver's one instance; the installed interface is RedfishInterface.
///
typedef struct {
  UINTN                         Signature;          ///< REDFISH_INTERFACE_PRIVATE_SIGNATURE
  UINT32                        Version;            ///< REDFISH_INTERFACE_VERSION
  EFI_HANDLE                    Handle;             ///< The handle carrying the protocol.
  REDFISH_INTERFACE_PROTOCOL    RedfishInterface;   ///< The published interface.
} REDFISH_INTERFACE_PRIVATE;

static_assert (OFFSET_OF (REDFISH_INTERFACE_PRIVATE, Signature) == 0, "REDFISH_INTERFACE_PRIVATE.Signature");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PRIVATE, Version) == 8, "REDFISH_INTERFACE_PRIVATE.Version");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PRIVATE, Handle) == 16, "REDFISH_INTERFACE_PRIVATE.Handle");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PRIVATE, RedfishInterface) == 24, "REDFISH_INTERFACE_PRIVATE.RedfishInterface");
static_assert (sizeof (REDFISH_INTERFACE_PRIVATE) == 48, "REDFISH_INTERFACE_PRIVATE size");

extern "C" {

extern REDFISH_INTERFACE_PRIVATE  mRedfishInterfacePrivate;

/**
  Returns the version of the Redfish interface protocol.

  @param[in] This  Not used.

  @return  REDFISH_INTERFACE_VERSION (0x01000000).
**/
UINT32
EFIAPI
GetVersion (
  IN REDFISH_INTERFACE_PROTOCOL  *This
  );

/**
  Reads the management controller's IPv4 Redfish description.

  @param[in]  This             Not used.
  @param[out] DescriptionSize  Number of bytes in Description.
  @param[out] Description      A new pool buffer holding the description;
                               the caller owns and frees it.

  @retval EFI_SUCCESS            The outputs hold the description (or the
                                 transport's other non-error status).
  @retval EFI_INVALID_PARAMETER  DescriptionSize or Description is NULL.
  @retval EFI_NOT_READY          The IPMI command failed; its status is
                                 in the debug message.
**/
EFI_STATUS
EFIAPI
IPv4GetDescription (
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  );

/**
  Reads the management controller's IPv6 Redfish description. Arguments
  and results as IPv4GetDescription.
**/
EFI_STATUS
EFIAPI
IPv6GetDescription (
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  );

/**
  Module entry: publishes the Redfish interface protocol on a new handle.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used.

  @return  The status of the protocol installation, unchanged.
**/
EFI_STATUS
EFIAPI
RedfishInterfaceDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

}

#endif
