/** @file
  DebugPrintErrorLevelLib: the module's debug print error level, the mask
  that decides which DEBUG messages reach the serial ports.
**/
#ifndef DEBUG_PRINT_ERROR_LEVEL_LIB_H_
#define DEBUG_PRINT_ERROR_LEVEL_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/**
  Returns the module's debug print error level.

  Before the library constructor has settled the level this is the build
  setting PcdDebugPrintErrorLevel; afterwards it is the settled level, or
  the last value given to the Debug Mask protocol's SetDebugMask. The
  query is one read of a module variable: no service or port is used.

  @return  The 32-bit debug print error level.
**/
UINT32 EFIAPI GetDebugPrintErrorLevel (VOID);

}

#endif
