/** @file
  Everything a UEFI driver source needs of the base environment.
**/
#ifndef UEFI_H_
#define UEFI_H_

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiTables.h>

#endif
