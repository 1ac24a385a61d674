/** @file
  Build settings of RedfishHostInfo.efi, the bring-up tool: only what its
  print library reads.
**/
#ifndef AUTOGEN_PCD_H_
#define AUTOGEN_PCD_H_

#include <Uefi/UefiBaseType.h>

#define _PCD_GET_PcdMaximumAsciiStringLength  0U

#endif
