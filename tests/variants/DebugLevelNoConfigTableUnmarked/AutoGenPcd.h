/** @file
  Build settings of the DebugLevelNoConfigTableUnmarked test image: the
  shipped settings with PcdDebugPrintErrorLevelNoConfigTable
  0x0000000080000044: a level in the low 32 bits but bit 63 clear, so with
  no configuration tables the setting does not count and the level comes
  from CMOS.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable
#define _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable  0x0000000080000044ULL

#endif
