/** @file
  Build settings of the SerialLineControl test image: a line control
  setting of 0xDB, that is the format 8E1 (0x1B) with the divisor-latch and
  break bits set as well, which never reach LCR.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialLineControl
#define _PCD_GET_PcdSerialLineControl  ((UINT8)0xDB)

#endif
