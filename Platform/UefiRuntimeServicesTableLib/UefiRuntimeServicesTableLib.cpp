/** @file
  Records the runtime services table. This driver never calls it.
**/
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DebugLib.h>

extern "C" {

///
/// The system table's runtime services; NULL until recorded.
///
EFI_RUNTIME_SERVICES  *gRT = nullptr;

/**
  Records gRT.

  @retval EFI_SUCCESS  Always; a NULL value is asserted and recorded anyway.
**/
EFI_STATUS
EFIAPI
UefiRuntimeServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  gRT = (SystemTable != NULL) ? SystemTable->RuntimeServices : nullptr;
  ASSERT (gRT != NULL);

  return EFI_SUCCESS;
}

}
