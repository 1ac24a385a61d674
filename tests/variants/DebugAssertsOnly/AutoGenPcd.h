/** @file
  Build settings of the DebugAssertsOnly test image: the shipped settings
  with a property mask (0x1D) that evaluates assertions but issues no
  DEBUG message, the breakpoint ending still set.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdDebugPropertyMask
#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x1D)

#endif
