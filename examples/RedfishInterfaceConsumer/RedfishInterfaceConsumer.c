/** @file
  Example consumer of the Redfish interface protocol of
  TolvexRedfishInterfaceDxe: a UEFI application that locates the protocol,
  asks for its version and for both Redfish descriptions, shows each
  description's bytes and frees each buffer it is handed.

  Each result goes out as one DEBUG line of key=value fields:

    version=<8 hex digits>
    ipv4 status=<16 hex digits> size=<decimal> at=<buffer address> bytes=<hex>
    ipv6 status=<16 hex digits> size=<decimal> at=<buffer address> bytes=<hex>

  A DXE driver that consumes the protocol at its own start puts
  gRedfishInterfaceProtocolGuid in its [Depex] instead (or waits for it
  with a protocol notification), and calls the description functions at
  TPL_NOTIFY or below.
**/

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/RedfishInterface.h>

/**
  Fetches one description, shows it and frees its buffer.

  @param[in]  Redfish         The located protocol.
  @param[in]  Family          "ipv4" or "ipv6", for the DEBUG line.
  @param[in]  GetDescription  Redfish->IPv4GetDescription or
                              Redfish->IPv6GetDescription.

  @return  The status of the description call.
**/
STATIC
EFI_STATUS
ShowDescription (
  IN REDFISH_INTERFACE_PROTOCOL         *Redfish,
  IN CONST CHAR8                        *Family,
  IN REDFISH_INTERFACE_GET_DESCRIPTION  GetDescription
  )
{
  EFI_STATUS  Status;
  UINTN       DescriptionSize;
  UINT8       *Description;
  UINTN       Index;

  DescriptionSize = 0;
  Description     = NULL;
  Status          = GetDescription (Redfish, &DescriptionSize, &Description);
  if (EFI_ERROR (Status)) {
    //
    // Nothing was handed over: the outputs are not a buffer to free.
    //
    DEBUG ((DEBUG_ERROR, "%a status=%016lx size=0 at=0 bytes=\n", Family, Status));
    return Status;
  }

  DEBUG ((DEBUG_INFO, "%a status=%016lx size=%lu at=%p bytes=", Family, Status, DescriptionSize, Description));
  for (Index = 0; Index < DescriptionSize; Index++) {
    DEBUG ((DEBUG_INFO, "%02x", Description[Index]));
  }

  DEBUG ((DEBUG_INFO, "\n"));

  //
  // The buffer is the caller's: one FreePool per successful call.
  //
  FreePool (Description);
  return Status;
}

/**
  The application's entry point.

  @param[in]  ImageHandle  The image handle of this application.
  @param[in]  SystemTable  The EFI system table.

  @retval EFI_SUCCESS    Both descriptions were obtained, shown and freed.
  @retval EFI_NOT_FOUND  The Redfish interface protocol is not installed.
  @retval other          The status of the first description call that failed.
**/
EFI_STATUS
EFIAPI
RedfishInterfaceConsumerEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                  Status;
  EFI_STATUS                  Ipv6Status;
  REDFISH_INTERFACE_PROTOCOL  *Redfish;

  //
  // The boot services come from UefiBootServicesTableLib's gBS.
  //
  (VOID)ImageHandle;
  (VOID)SystemTable;

  Redfish = NULL;
  Status  = gBS->LocateProtocol (&gRedfishInterfaceProtocolGuid, NULL, (VOID **)&Redfish);
  if (EFI_ERROR (Status) || (Redfish == NULL)) {
    DEBUG ((DEBUG_ERROR, "redfish-protocol status=%016lx\n", Status));
    return EFI_NOT_FOUND;
  }

  DEBUG ((DEBUG_INFO, "version=%08x\n", Redfish->GetVersion (Redfish)));

  Status     = ShowDescription (Redfish, "ipv4", Redfish->IPv4GetDescription);
  Ipv6Status = ShowDescription (Redfish, "ipv6", Redfish->IPv6GetDescription);
  return EFI_ERROR (Status) ? Status : Ipv6Status;
}
