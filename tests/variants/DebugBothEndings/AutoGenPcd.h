/** @file
  Build settings of the DebugBothEndings test image: the shipped settings
  with a property mask (0x3F) that asks for both assertion endings, the
  breakpoint (0x10) and the dead loop (0x20); the breakpoint wins.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdDebugPropertyMask
#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x3F)

#endif
