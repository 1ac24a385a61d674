/** @file
  PciLib: PCI configuration access by PCI_LIB_ADDRESS, carried out here by
  PciExpressLib. Bus bits 20-27, device 15-19, function 12-14, register 0-11.
**/
#ifndef PCI_LIB_H_
#define PCI_LIB_H_

#include <Uefi/UefiBaseType.h>

#define PCI_LIB_ADDRESS(Bus, Device, Function, Register) \
  ((((UINTN)(Bus) & 0xFF) << 20) | (((UINTN)(Device) & 0x1F) << 15) | \
   (((UINTN)(Function) & 0x07) << 12) | ((UINTN)(Register) & 0xFFF))

extern "C" {

UINT8  EFIAPI PciRead8 (IN UINTN Address);
UINT8  EFIAPI PciWrite8 (IN UINTN Address, IN UINT8 Value);
UINT16 EFIAPI PciRead16 (IN UINTN Address);
UINT16 EFIAPI PciWrite16 (IN UINTN Address, IN UINT16 Value);
UINT16 EFIAPI PciOr16 (IN UINTN Address, IN UINT16 OrData);
UINT16 EFIAPI PciAnd16 (IN UINTN Address, IN UINT16 AndData);
UINT32 EFIAPI PciRead32 (IN UINTN Address);
UINT32 EFIAPI PciWrite32 (IN UINTN Address, IN UINT32 Value);

}

#endif
