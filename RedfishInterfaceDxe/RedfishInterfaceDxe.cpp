/** @file
  The Redfish interface protocol: its version, and the management
  controller's Redfish description for IPv4 and IPv6, fetched afresh by an
  OEM IPMI command on every call. Any command failure reaches the caller
  as EFI_NOT_READY; the command's own status is in the debug message.
**/
#include "RedfishInterfaceDxe.h"
#include "OxaIpmiCmd.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

using READ_REDFISH_DATA = EFI_STATUS (EFIAPI *)(UINT8 **Description, UINTN *DescriptionSize);

///
/// What differs between the two description functions.
///
struct GET_DESCRIPTION_INFO {
  CONST CHAR8          *FunctionName;
  READ_REDFISH_DATA    ReadRedfishData;
  UINTN                FailureLevel;
  CONST CHAR8          *FailureMessage;   // function name, command status
};

constexpr GET_DESCRIPTION_INFO  mIPv4GetDescription = {
  "IPv4GetDescription",
  OxaIpmiCmdReadRedFishData,
  DEBUG_ERROR,
  "%a: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status=%r\n",
};

constexpr GET_DESCRIPTION_INFO  mIPv6GetDescription = {
  "IPv6GetDescription",
  OxaIpmiCmdReadIPv6RedFishData,
  DEBUG_INFO,
  "%a: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status=%r\n",
};

/**
  Runs one description command for a protocol function.

  @return  As IPv4GetDescription.
**/
EFI_STATUS
GetDescription (
  IN  CONST GET_DESCRIPTION_INFO  &Info,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  )
{
  EFI_STATUS  Status;

  if ((Description == NULL) || (DescriptionSize == NULL)) {
    DEBUG ((DEBUG_ERROR, "%a: Exit, Error! Invalid input parameters\n", Info.FunctionName));
    return EFI_INVALID_PARAMETER;
  }

  Status = Info.ReadRedfishData (Description, DescriptionSize);
  if (EFI_ERROR (Status)) {
    DEBUG ((Info.FailureLevel, Info.FailureMessage, Info.FunctionName, Status));
    return EFI_NOT_READY;
  }

  return Status;
}

}  // namespace

extern "C" {

///
/// The driver's instance record; filled by the module entry.
///
REDFISH_INTERFACE_PRIVATE  mRedfishInterfacePrivate;

UINT32
EFIAPI
GetVersion (
  IN REDFISH_INTERFACE_PROTOCOL  *This
  )
{
  return REDFISH_INTERFACE_VERSION;
}

EFI_STATUS
EFIAPI
IPv4GetDescription (
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  )
{
  return GetDescription (mIPv4GetDescription, DescriptionSize, Description);
}

EFI_STATUS
EFIAPI
IPv6GetDescription (
  IN  REDFISH_INTERFACE_PROTOCOL  *This,
  OUT UINTN                       *DescriptionSize,
  OUT UINT8                       **Description
  )
{
  return GetDescription (mIPv6GetDescription, DescriptionSize, Description);
}

EFI_STATUS
EFIAPI
RedfishInterfaceDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  mRedfishInterfacePrivate.Signature                           = REDFISH_INTERFACE_PRIVATE_SIGNATURE;
  mRedfishInterfacePrivate.Version                             = REDFISH_INTERFACE_VERSION;
  mRedfishInterfacePrivate.Handle                              = NULL;
  mRedfishInterfacePrivate.RedfishInterface.GetVersion         = GetVersion;
  mRedfishInterfacePrivate.RedfishInterface.IPv4GetDescription = IPv4GetDescription;
  mRedfishInterfacePrivate.RedfishInterface.IPv6GetDescription = IPv6GetDescription;

  //
  // The handle is NULL, so the protocol goes onto a new handle of its own.
  //
  return gBS->InstallMultipleProtocolInterfaces (
                &mRedfishInterfacePrivate.Handle,
                &gRedfishInterfaceProtocolGuid,
                &mRedfishInterfacePrivate.RedfishInterface,
                NULL
                );
}

}
