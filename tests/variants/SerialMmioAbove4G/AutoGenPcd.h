/** @file
  Build settings of the SerialMmioAbove4G test image: a memory-mapped UART
  (8-bit accesses) whose base lies above 4 GB.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseMmio
#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)
#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x100001000)

#endif
