/** @file
  Build settings of the SerialPciIo test image: a UART on a PCI bus behind
  two bridges, in I/O space.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_SERIAL_PCI_IO_AUTOGEN_PCD_H_
#define VARIANT_SERIAL_PCI_IO_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xE010)

// Device table: two PCI-to-PCI bridges from the root bus down, then the
// UART, then the terminator.
inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x1C, 0x04, 0x44, 0x00,  // bridge at bus 0, device 0x1C, function 4, PMCSR at 0x44
  0x00, 0x00, 0x00, 0x00,  // bridge at its secondary bus, device 0, function 0, no PMCSR
  0x02, 0x01, 0x84, 0x00,  // UART at the second bridge's secondary bus, device 2, function 1, PMCSR at 0x84
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
