/** @file
  PciLib: PCI configuration access by PCI_LIB_ADDRESS, carried out here by
  PciExpressLib. A PCI_LIB_ADDRESS is a PCI_EXPRESS_LIB_ADDRESS (bus bits
  20-27, device 15-19, function 12-14, register 0-11), the register's
  offset in the PCI Express window, so each call passes it on as it stands.
**/
#ifndef PCI_LIB_H_
#define PCI_LIB_H_

#include <Library/PciExpressLib.h>

#define PCI_LIB_ADDRESS(Bus, Device, Function, Register) \
  PCI_EXPRESS_LIB_ADDRESS (Bus, Device, Function, Register)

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
