/** @file
  Build settings of the SerialPciUartOnly test image: a UART on the root
  PCI bus, no bridge, in I/O space.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xE010)

// Device table: the UART alone on the root bus, then the terminator.
inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x03, 0x00, 0x00, 0x00,  // UART at bus 0, device 3, function 0, no PMCSR
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
