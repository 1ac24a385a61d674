/** @file
  Records the image handle, the system table and the boot services for the
  rest of the image. Each value is stored first and then checked.
**/
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DebugLib.h>

extern "C" {

///
/// The image handle passed to the image entry; NULL until recorded.
///
EFI_HANDLE  gImageHandle = NULL;

///
/// The system table passed to the image entry; NULL until recorded.
///
EFI_SYSTEM_TABLE  *gST = nullptr;

///
/// The system table's boot services; NULL until recorded.
///
EFI_BOOT_SERVICES  *gBS = nullptr;

/**
  Records gImageHandle, gST and gBS.

  @retval EFI_SUCCESS  Always; a NULL value is asserted and recorded anyway.
**/
EFI_STATUS
EFIAPI
UefiBootServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  gImageHandle = ImageHandle;
  ASSERT (gImageHandle != NULL);

  gST = SystemTable;
  ASSERT (gST != NULL);

  gBS = (SystemTable != NULL) ? SystemTable->BootServices : nullptr;
  ASSERT (gBS != NULL);

  return EFI_SUCCESS;
}

}
