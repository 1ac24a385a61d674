/** @file
  Build settings of the PciUartBehindBridges image (QEMU q35): the
  FIFO-status UART is a pci-serial at device 2 behind a pcie-pci-bridge
  (device 0) behind a pcie-root-port at 00:1C.0, reached through q35's PCI
  Express window at 0xB0000000. The walk takes the bus numbers, windows
  and BAR the firmware assigned.

  The shipped settings with only the values below changed.
**/
#ifndef QEMU_PCI_UART_BEHIND_BRIDGES_AUTOGEN_PCD_H_
#define QEMU_PCI_UART_BEHIND_BRIDGES_AUTOGEN_PCD_H_

#include "../../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdPciExpressBaseAddress
#define _PCD_GET_PcdPciExpressBaseAddress  0xB0000000ULL

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xC000)

inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x1C, 0x00, 0x00, 0x00,  // root port at bus 0, device 0x1C, function 0
  0x00, 0x00, 0x00, 0x00,  // PCI Express to PCI bridge at its secondary bus, device 0
  0x02, 0x00, 0x00, 0x00,  // UART at the bridge's secondary bus, device 2
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
