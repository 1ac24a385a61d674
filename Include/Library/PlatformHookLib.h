/** @file
  PlatformHookLib: board-specific work that the serial port library needs
  done before it programs the UARTs.
**/
#ifndef PLATFORM_HOOK_LIB_H_
#define PLATFORM_HOOK_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/**
  Makes the board's serial ports decode at their legacy addresses.

  @retval RETURN_SUCCESS  Always; the board gives no failure to report.
**/
RETURN_STATUS
EFIAPI
PlatformHookSerialPortInitialize (
  VOID
  );

}

#endif
