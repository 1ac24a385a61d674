/** @file
  Build settings of the SerialPortWidth32 test image: port I/O UART
  registers with an access width of 32, which port I/O ignores.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterAccessWidth
#define _PCD_GET_PcdSerialRegisterAccessWidth  ((UINT8)32)

#endif
