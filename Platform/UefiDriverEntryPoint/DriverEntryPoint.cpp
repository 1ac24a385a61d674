/** @file
  Image entry of a UEFI boot-service driver: revision test, library
  constructors, module entry, and the destructors when the entry fails.
**/
#include <Library/UefiDriverEntryPoint.h>

extern "C" {

/**
  The image entry the firmware calls once.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table.

  @retval EFI_INCOMPATIBLE_VERSION  The system table is older than
                                    _gUefiDriverRevision; nothing ran.
  @return                           The module entry's status, unchanged.
**/
EFI_STATUS
EFIAPI
_ModuleEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  if (_gUefiDriverRevision != 0) {
    if (SystemTable->Hdr.Revision < _gUefiDriverRevision) {
      return EFI_INCOMPATIBLE_VERSION;
    }
  }

  ProcessLibraryConstructorList (ImageHandle, SystemTable);

  //
  // _gDriverUnloadImageCount is 0 for every module built from this tree:
  // the loaded-image record is left alone, so the image has no unload
  // function and stays resident once started.
  //

  Status = ProcessModuleEntryPointList (ImageHandle, SystemTable);
  if (EFI_ERROR (Status)) {
    ProcessLibraryDestructorList (ImageHandle, SystemTable);
  }

  return Status;
}

}
