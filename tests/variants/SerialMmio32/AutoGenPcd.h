/** @file
  Build settings of the SerialMmio32 test image: UART registers in memory
  space, 32-bit accesses, 4 bytes apart.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_SERIAL_MMIO32_AUTOGEN_PCD_H_
#define VARIANT_SERIAL_MMIO32_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseMmio
#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)
#undef  _PCD_GET_PcdSerialRegisterAccessWidth
#define _PCD_GET_PcdSerialRegisterAccessWidth  ((UINT8)32)
#undef  _PCD_GET_PcdSerialRegisterStride
#define _PCD_GET_PcdSerialRegisterStride  ((UINT32)4)

#endif
