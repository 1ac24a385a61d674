/** @file
  Build settings of the SerialFifoOff test image: FCR bit 0 clear (FIFOs
  off), so each FIFO load is one byte, even with the 64-byte mode bit 5 and
  the FIFO reset bits 1-2 set.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialFifoControl
#define _PCD_GET_PcdSerialFifoControl  ((UINT8)0x26)

#endif
