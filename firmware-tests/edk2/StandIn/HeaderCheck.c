/** @file
  The package's C headers compiled as C99 (-pedantic-errors) by clang and
  gcc against the stand-in base environment: each is C with no C++
  construct, and the layouts a consumer or a platform's shim depends on
  are pinned (C99 has no static assertion: an array of negative size
  fails the compile).
**/

#include <Uefi.h>
#include <Protocol/RedfishInterface.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/DebugOutput.h>

#define PIN(Name, Condition)  typedef char Name[(Condition) ? 1 : -1]

PIN (RedfishGetVersionAt0, OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, GetVersion) == 0);
PIN (RedfishIpv4At8, OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv4GetDescription) == 8);
PIN (RedfishIpv6At16, OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv6GetDescription) == 16);
PIN (RedfishSize24, sizeof (REDFISH_INTERFACE_PROTOCOL) == 24);
PIN (SendOemCommandAt40, OFFSET_OF (OEM_IPMI_TRANSPORT_PROTOCOL, SendOemCommand) == 40);
PIN (TransportSize48, sizeof (OEM_IPMI_TRANSPORT_PROTOCOL) == 48);
PIN (WriteMessageAt0, OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, WriteMessage) == 0);
PIN (ReportCodeAt32, OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, ReportCode) == 32);
PIN (GetLevelMaskAt40, OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, GetLevelMask) == 40);
PIN (DebugOutputSize48, sizeof (DEBUG_OUTPUT_PROTOCOL) == 48);
//
// The stand-in's tables, at the offsets the UEFI specification gives.
//
PIN (FreePoolAt0x48, OFFSET_OF (EFI_BOOT_SERVICES, FreePool) == 0x48);
PIN (LocateProtocolAt0x140, OFFSET_OF (EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
PIN (BootServicesAt0x60, OFFSET_OF (EFI_SYSTEM_TABLE, BootServices) == 0x60);

//
// The GUID macros initialise an EFI_GUID, the typedefs declare the
// functions a shim or a consumer writes.
//
EFI_GUID  mRedfishGuid   = REDFISH_INTERFACE_PROTOCOL_GUID;
EFI_GUID  mTransportGuid = OEM_IPMI_TRANSPORT_PROTOCOL_GUID;
EFI_GUID  mOutputGuid    = DEBUG_OUTPUT_PROTOCOL_GUID;

STATIC
EFI_STATUS
EFIAPI
ShimSendOemCommand (
  IN     OEM_IPMI_TRANSPORT_PROTOCOL  *This,
  IN     UINT8                        *Request,
  IN     UINTN                        RequestSize,
  OUT    UINT8                        *Response,
  IN OUT UINT16                       *ResponseSize
  )
{
  (VOID)This;
  (VOID)Request;
  (VOID)RequestSize;
  (VOID)Response;
  (VOID)ResponseSize;
  return EFI_UNSUPPORTED;
}

OEM_IPMI_TRANSPORT_PROTOCOL  mShim = {
  { NULL, NULL, NULL, NULL, NULL }, ShimSendOemCommand
};
