/** @file
  CPU instruction layer of the host build: every port, MMIO, breakpoint
  and pause instruction becomes a call into the simulated machine, which
  logs it and routes it to its device models.
**/
#include <Platform/CpuInstructions.h>
#include "HostCpuBus.h"

extern "C" {

UINT8 CpuPortIn8 (UINT16 Port)
{
  return (UINT8)HostCpuPortRead (Port, 1);
}

UINT16 CpuPortIn16 (UINT16 Port)
{
  return (UINT16)HostCpuPortRead (Port, 2);
}

UINT32 CpuPortIn32 (UINT16 Port)
{
  return HostCpuPortRead (Port, 4);
}

VOID CpuPortOut8 (UINT16 Port, UINT8 Value)
{
  HostCpuPortWrite (Port, 1, Value);
}

VOID CpuPortOut16 (UINT16 Port, UINT16 Value)
{
  HostCpuPortWrite (Port, 2, Value);
}

VOID CpuPortOut32 (UINT16 Port, UINT32 Value)
{
  HostCpuPortWrite (Port, 4, Value);
}

UINT8 CpuMmioLoad8 (UINTN Address)
{
  return (UINT8)HostCpuMmioRead (Address, 1);
}

UINT16 CpuMmioLoad16 (UINTN Address)
{
  return (UINT16)HostCpuMmioRead (Address, 2);
}

UINT32 CpuMmioLoad32 (UINTN Address)
{
  return HostCpuMmioRead (Address, 4);
}

VOID CpuMmioStore8 (UINTN Address, UINT8 Value)
{
  HostCpuMmioWrite (Address, 1, Value);
}

VOID CpuMmioStore16 (UINTN Address, UINT16 Value)
{
  HostCpuMmioWrite (Address, 2, Value);
}

VOID CpuMmioStore32 (UINTN Address, UINT32 Value)
{
  HostCpuMmioWrite (Address, 4, Value);
}

VOID CpuInt3 (VOID)
{
  HostCpuBreakpoint ();
}

VOID CpuPauseHint (VOID)
{
  HostCpuPause ();
}

}
