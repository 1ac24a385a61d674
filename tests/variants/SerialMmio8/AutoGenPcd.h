/** @file
  Build settings of the SerialMmio8 test image: UART registers in memory
  space, 8-bit accesses, 1 byte apart.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseMmio
#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)

#endif
