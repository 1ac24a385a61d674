/** @file
  Stand-in for the UefiBootServicesTableLib library class: the image
  handle, the system table and its boot services, recorded by the
  stand-in entry point (StandIn.c) before the module's entry runs.
**/

#ifndef STAND_IN_UEFI_BOOT_SERVICES_TABLE_LIB_H_
#define STAND_IN_UEFI_BOOT_SERVICES_TABLE_LIB_H_

extern EFI_HANDLE         gImageHandle;
extern EFI_SYSTEM_TABLE   *gST;
extern EFI_BOOT_SERVICES  *gBS;

#endif
