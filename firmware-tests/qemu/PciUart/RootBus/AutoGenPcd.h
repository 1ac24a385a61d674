/** @file
  Build settings of the PciUartRootBus image (QEMU q35): the FIFO-status
  UART is a pci-serial at 00:05.0 on the root bus, reached through q35's
  PCI Express window at 0xB0000000; an empty BAR gets I/O 0xC000.

  The shipped settings with only the values below changed.
**/
#ifndef QEMU_PCI_UART_ROOT_BUS_AUTOGEN_PCD_H_
#define QEMU_PCI_UART_ROOT_BUS_AUTOGEN_PCD_H_

#include "../../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdPciExpressBaseAddress
#define _PCD_GET_PcdPciExpressBaseAddress  0xB0000000ULL

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xC000)

inline constexpr UINT8 _gPcd_Variant_PcdSerialPciDeviceInfo[] = {
  0x05, 0x00, 0x00, 0x00,  // UART at bus 0, device 5, function 0, no PMCSR
  0xFF, 0x00, 0x00, 0x00   // end
};
#undef  _PCD_GET_PcdSerialPciDeviceInfo
#define _PCD_GET_PcdSerialPciDeviceInfo  _gPcd_Variant_PcdSerialPciDeviceInfo

#endif
