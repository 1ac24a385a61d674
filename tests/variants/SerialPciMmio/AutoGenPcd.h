/** @file
  Build settings of the SerialPciMmio test image: a UART on a PCI bus
  behind two bridges, in memory space (32-bit accesses, 4 bytes apart).

  The SerialPciIo settings (the shipped ones with the device table of the
  two bridges and the UART) with the memory-space register access of
  SerialMmio32 and a memory base address.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../SerialPciIo/AutoGenPcd.h"
#include "../SerialMmio32/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x90000000)

#endif
