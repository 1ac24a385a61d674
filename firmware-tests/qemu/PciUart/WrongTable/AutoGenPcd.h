/** @file
  Build settings of the PciUartWrongTable image (QEMU q35): a device table
  wrong for the machine, whose bridge entry names the pci-serial at 00:05.0
  (a type 0 function, not a bridge).

  The shipped settings with only the values below changed.
**/
#ifndef QEMU_PCI_UART_WRONG_TABLE_AUTOGEN_PCD_H_
#define QEMU_PCI_UART_WRONG_TABLE_AUTOGEN_PCD_H_

#include "../../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdPciExpressBaseAddress
#define _PCD_GET_PcdPciExpressBaseAddress  0xB0000000ULL

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xC000)

inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x05, 0x00, 0x00, 0x00,  // "bridge" at bus 0, device 5: the UART itself
  0x00, 0x00, 0x00, 0x00,  // UART at its "secondary bus", device 0
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
