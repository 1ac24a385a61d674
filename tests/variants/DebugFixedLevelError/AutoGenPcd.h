/** @file
  Build settings of the DebugFixedLevelError test image: the shipped
  settings with the call-site level narrowed to DEBUG_ERROR, so DEBUG_INFO
  messages are dropped where they are written.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdFixedDebugPrintErrorLevel
#define _PCD_GET_PcdFixedDebugPrintErrorLevel  0x80000000U

#endif
