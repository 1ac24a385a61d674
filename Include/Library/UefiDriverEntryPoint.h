/** @file
  Image entry of a UEFI driver, and what each module's AutoGen source must
  provide for it: the three lists and the start-up constants.
**/
#ifndef UEFI_DRIVER_ENTRY_POINT_H_
#define UEFI_DRIVER_ENTRY_POINT_H_

#include <Uefi.h>

extern "C" {

///
/// Lowest system table revision the driver runs on; 0 makes no test.
///
extern CONST UINT32  _gUefiDriverRevision;

///
/// Number of module unload functions; 0 means the image has none.
///
extern CONST UINT8  _gDriverUnloadImageCount;

///
/// The module's base name, printed in assertion reports.
///
extern CONST CHAR8  *gEfiCallerBaseName;

EFI_STATUS EFIAPI _ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

VOID EFIAPI ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

}

#endif
