/** @file
  Build settings of the DebugDeadLoop test image: the shipped settings with a
  property mask that ends a failed assertion in the dead loop (0x2F: bit
  0x20 without bit 0x10).

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdDebugPropertyMask
#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x2F)

#endif
