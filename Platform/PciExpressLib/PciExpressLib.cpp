/** @file
  PciExpressLib: configuration space through the memory-mapped window at
  PcdPciExpressBaseAddress, PcdPciExpressBaseSize bytes long. An address
  beyond the window reaches no device: reads give all ones and writes are
  dropped, as on hardware where nothing decodes that range.
**/
#include <Library/PciExpressLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

namespace {

inline bool
InWindow (
  UINTN  Address
  )
{
  return Address < PcdGet64 (PcdPciExpressBaseSize);
}

inline UINTN
WindowAddress (
  UINTN  Address
  )
{
  return (UINTN)PcdGet64 (PcdPciExpressBaseAddress) + Address;
}

}  // namespace

extern "C" {

UINT8 EFIAPI PciExpressRead8 (IN UINTN Address)
{
  return InWindow (Address) ? MmioRead8 (WindowAddress (Address)) : (UINT8)0xFF;
}

UINT8 EFIAPI PciExpressWrite8 (IN UINTN Address, IN UINT8 Value)
{
  return InWindow (Address) ? MmioWrite8 (WindowAddress (Address), Value) : (UINT8)0xFF;
}

UINT16 EFIAPI PciExpressRead16 (IN UINTN Address)
{
  return InWindow (Address) ? MmioRead16 (WindowAddress (Address)) : (UINT16)0xFFFF;
}

UINT16 EFIAPI PciExpressWrite16 (IN UINTN Address, IN UINT16 Value)
{
  return InWindow (Address) ? MmioWrite16 (WindowAddress (Address), Value) : (UINT16)0xFFFF;
}

UINT16 EFIAPI PciExpressOr16 (IN UINTN Address, IN UINT16 OrData)
{
  if (!InWindow (Address)) {
    return 0xFFFF;
  }

  return MmioWrite16 (WindowAddress (Address), (UINT16)(MmioRead16 (WindowAddress (Address)) | OrData));
}

UINT16 EFIAPI PciExpressAnd16 (IN UINTN Address, IN UINT16 AndData)
{
  if (!InWindow (Address)) {
    return 0xFFFF;
  }

  return MmioWrite16 (WindowAddress (Address), (UINT16)(MmioRead16 (WindowAddress (Address)) & AndData));
}

UINT32 EFIAPI PciExpressRead32 (IN UINTN Address)
{
  return InWindow (Address) ? MmioRead32 (WindowAddress (Address)) : 0xFFFFFFFFU;
}

UINT32 EFIAPI PciExpressWrite32 (IN UINTN Address, IN UINT32 Value)
{
  return InWindow (Address) ? MmioWrite32 (WindowAddress (Address), Value) : 0xFFFFFFFFU;
}

}
