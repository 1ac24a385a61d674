/** @file
  Build settings of the DebugLevelNoConfigTable test image: the shipped settings with
  PcdDebugPrintErrorLevelNoConfigTable 0x8000000180000044: bit 63 set, so
  with no configuration tables the level is its low 32 bits, 0x80000044.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable
#define _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable  0x8000000180000044ULL

#endif
