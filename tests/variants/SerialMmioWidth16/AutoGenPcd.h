/** @file
  Build settings of the SerialMmioWidth16 test image: UART registers in
  memory space with an access width of 16, which like every width but 32
  means 8-bit accesses.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseMmio
#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)
#undef  _PCD_GET_PcdSerialRegisterAccessWidth
#define _PCD_GET_PcdSerialRegisterAccessWidth  ((UINT8)16)

#endif
