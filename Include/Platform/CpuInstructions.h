/** @file
  The CPU instruction layer: the only primitives whose implementation
  differs between the firmware image (inline assembly) and the host build
  (calls into the simulated machine). Everything above them is the same
  code in both builds.
**/
#ifndef PLATFORM_CPU_INSTRUCTIONS_H_
#define PLATFORM_CPU_INSTRUCTIONS_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

UINT8  CpuPortIn8 (UINT16 Port);
UINT16 CpuPortIn16 (UINT16 Port);
UINT32 CpuPortIn32 (UINT16 Port);
VOID   CpuPortOut8 (UINT16 Port, UINT8 Value);
VOID   CpuPortOut16 (UINT16 Port, UINT16 Value);
VOID   CpuPortOut32 (UINT16 Port, UINT32 Value);

UINT8  CpuMmioLoad8 (UINTN Address);
UINT16 CpuMmioLoad16 (UINTN Address);
UINT32 CpuMmioLoad32 (UINTN Address);
VOID   CpuMmioStore8 (UINTN Address, UINT8 Value);
VOID   CpuMmioStore16 (UINTN Address, UINT16 Value);
VOID   CpuMmioStore32 (UINTN Address, UINT32 Value);

VOID   CpuInt3 (VOID);
VOID   CpuPauseHint (VOID);

}

#endif
