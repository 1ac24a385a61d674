/** @file
  The seam between the host build of the image and the simulated machine.
  The host machine defines these; the image's host CPU layer calls them.
**/
#ifndef PLATFORM_HOST_CPU_BUS_H_
#define PLATFORM_HOST_CPU_BUS_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

UINT32 HostCpuPortRead (UINT16 Port, UINT8 Width);
VOID   HostCpuPortWrite (UINT16 Port, UINT8 Width, UINT32 Value);
UINT32 HostCpuMmioRead (UINTN Address, UINT8 Width);
VOID   HostCpuMmioWrite (UINTN Address, UINT8 Width, UINT32 Value);
VOID   HostCpuBreakpoint (VOID);
VOID   HostCpuPause (VOID);

}

#endif
