/** @file
  Build settings of the SerialFifo64 test image: FCR bits 0 and 5 set (FIFOs
  on, 64-byte mode), with the FIFO reset bits 1-2 set as well, which are
  never written; the write FIFO size is the extended one, here 32 bytes.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialFifoControl
#define _PCD_GET_PcdSerialFifoControl  ((UINT8)0x27)
#undef  _PCD_GET_PcdSerialExtendedTxFifoSize
#define _PCD_GET_PcdSerialExtendedTxFifoSize  ((UINT32)32)

#endif
