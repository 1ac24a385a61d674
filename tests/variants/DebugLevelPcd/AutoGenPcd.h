/** @file
  Build settings of the DebugLevelPcd test image: the shipped settings with a
  nonzero PcdDebugPrintErrorLevel (0x80000004), which settles the level
  without a HOB or CMOS.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_VALUE_PcdDebugPrintErrorLevel
#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000004U

#endif
