/** @file
  BaseLib: the string and processor helpers this driver uses.
**/
#ifndef BASE_LIB_H_
#define BASE_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/**
  Returns the number of characters before the terminating NUL of String.
  With PcdMaximumAsciiStringLength 0 no upper limit applies. String must
  not be NULL (asserted).
**/
UINTN EFIAPI AsciiStrLen (IN CONST CHAR8 *String);

/** Executes the processor's software breakpoint (INT3). **/
VOID EFIAPI CpuBreakpoint (VOID);

/** Executes the spin-loop hint (PAUSE). **/
VOID EFIAPI CpuPause (VOID);

}

#endif
