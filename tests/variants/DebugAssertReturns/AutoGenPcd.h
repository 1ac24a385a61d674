/** @file
  Build settings of the DebugAssertReturns test image: the shipped settings with a
  property mask that has neither assertion ending (0x0F): a failed
  assertion reports and returns.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdDebugPropertyMask
#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x0F)

#endif
