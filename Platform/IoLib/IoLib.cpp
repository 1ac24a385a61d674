/** @file
  IoLib over the CPU instruction layer: one access per call.
**/
#include <Library/IoLib.h>
#include <Platform/CpuInstructions.h>

extern "C" {

UINT8 EFIAPI IoRead8 (IN UINTN Port)
{
  return CpuPortIn8 ((UINT16)Port);
}

UINT8 EFIAPI IoWrite8 (IN UINTN Port, IN UINT8 Value)
{
  CpuPortOut8 ((UINT16)Port, Value);
  return Value;
}

UINT16 EFIAPI IoRead16 (IN UINTN Port)
{
  return CpuPortIn16 ((UINT16)Port);
}

UINT16 EFIAPI IoWrite16 (IN UINTN Port, IN UINT16 Value)
{
  CpuPortOut16 ((UINT16)Port, Value);
  return Value;
}

UINT32 EFIAPI IoRead32 (IN UINTN Port)
{
  return CpuPortIn32 ((UINT16)Port);
}

UINT32 EFIAPI IoWrite32 (IN UINTN Port, IN UINT32 Value)
{
  CpuPortOut32 ((UINT16)Port, Value);
  return Value;
}

UINT8 EFIAPI MmioRead8 (IN UINTN Address)
{
  return CpuMmioLoad8 (Address);
}

UINT8 EFIAPI MmioWrite8 (IN UINTN Address, IN UINT8 Value)
{
  CpuMmioStore8 (Address, Value);
  return Value;
}

UINT16 EFIAPI MmioRead16 (IN UINTN Address)
{
  return CpuMmioLoad16 (Address);
}

UINT16 EFIAPI MmioWrite16 (IN UINTN Address, IN UINT16 Value)
{
  CpuMmioStore16 (Address, Value);
  return Value;
}

UINT32 EFIAPI MmioRead32 (IN UINTN Address)
{
  return CpuMmioLoad32 (Address);
}

UINT32 EFIAPI MmioWrite32 (IN UINTN Address, IN UINT32 Value)
{
  CpuMmioStore32 (Address, Value);
  return Value;
}

}
