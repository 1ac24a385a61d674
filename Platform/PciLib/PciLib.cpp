/** @file
  PciLib carried out by PciExpressLib: PCI_LIB_ADDRESS and the PCI Express
  window offset have the same layout, so each call passes its address on.
**/
#include <Library/PciLib.h>
#include <Library/PciExpressLib.h>

extern "C" {

UINT8 EFIAPI PciRead8 (IN UINTN Address) { return PciExpressRead8 (Address); }
UINT8 EFIAPI PciWrite8 (IN UINTN Address, IN UINT8 Value) { return PciExpressWrite8 (Address, Value); }
UINT16 EFIAPI PciRead16 (IN UINTN Address) { return PciExpressRead16 (Address); }
UINT16 EFIAPI PciWrite16 (IN UINTN Address, IN UINT16 Value) { return PciExpressWrite16 (Address, Value); }
UINT16 EFIAPI PciOr16 (IN UINTN Address, IN UINT16 OrData) { return PciExpressOr16 (Address, OrData); }
UINT16 EFIAPI PciAnd16 (IN UINTN Address, IN UINT16 AndData) { return PciExpressAnd16 (Address, AndData); }
UINT32 EFIAPI PciRead32 (IN UINTN Address) { return PciExpressRead32 (Address); }
UINT32 EFIAPI PciWrite32 (IN UINTN Address, IN UINT32 Value) { return PciExpressWrite32 (Address, Value); }

}
