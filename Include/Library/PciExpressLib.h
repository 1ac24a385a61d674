/** @file
  PciExpressLib: configuration space through the memory-mapped PCI Express
  window at PcdPciExpressBaseAddress. An address is the offset of the
  register in the window: bus bits 20-27, device 15-19, function 12-14,
  register 0-11 (PCI_EXPRESS_LIB_ADDRESS). An address at or above
  PcdPciExpressBaseSize is outside the window: reads give all ones, writes
  and read-modify-writes do nothing.
**/
#ifndef PCI_EXPRESS_LIB_H_
#define PCI_EXPRESS_LIB_H_

#include <Uefi/UefiBaseType.h>

#define PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Register) \
  ((((UINTN)(Bus) & 0xFF) << 20) | (((UINTN)(Device) & 0x1F) << 15) | \
   (((UINTN)(Function) & 0x07) << 12) | ((UINTN)(Register) & 0xFFF))

extern "C" {

UINT8  EFIAPI PciExpressRead8 (IN UINTN Address);
UINT8  EFIAPI PciExpressWrite8 (IN UINTN Address, IN UINT8 Value);
UINT16 EFIAPI PciExpressRead16 (IN UINTN Address);
UINT16 EFIAPI PciExpressWrite16 (IN UINTN Address, IN UINT16 Value);
UINT16 EFIAPI PciExpressOr16 (IN UINTN Address, IN UINT16 OrData);
UINT16 EFIAPI PciExpressAnd16 (IN UINTN Address, IN UINT16 AndData);
UINT32 EFIAPI PciExpressRead32 (IN UINTN Address);
UINT32 EFIAPI PciExpressWrite32 (IN UINTN Address, IN UINT32 Value);

}

#endif
