/** @file
  The runtime services table, recorded by this library's constructor.
**/
#ifndef UEFI_RUNTIME_SERVICES_TABLE_LIB_H_
#define UEFI_RUNTIME_SERVICES_TABLE_LIB_H_

#include <Uefi.h>

extern "C" {

extern EFI_RUNTIME_SERVICES  *gRT;

EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

}

#endif
