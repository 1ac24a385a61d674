/** @file
  Build settings of the PciUartRootBusShippedEcam image (QEMU q35): the
  device table of PciUartRootBus with the shipped PCI Express window base
  (0x60000000), which is not q35's: settings that do not fit the machine.

  The shipped settings with only the values below changed.
**/
#ifndef QEMU_PCI_UART_ROOT_BUS_SHIPPED_ECAM_AUTOGEN_PCD_H_
#define QEMU_PCI_UART_ROOT_BUS_SHIPPED_ECAM_AUTOGEN_PCD_H_

#include "../../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xC000)

inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x05, 0x00, 0x00, 0x00,  // UART at bus 0, device 5, function 0, no PMCSR
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
