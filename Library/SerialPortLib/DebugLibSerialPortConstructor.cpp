/** @file
  The serial part of the DebugLib instance: its constructor starts both
  UARTs before the module prints its first message.
**/
#include <Library/DebugLib.h>
#include <Library/SerialPortLib.h>

extern "C" {

/**
  Starts both UARTs.

  A UART that cannot be reached (no UART at the configured base, a PCI
  path the machine does not have, a PCI Express window elsewhere) leaves
  the module without serial output, nothing worse: the failure is reported
  on the debug-output protocol, the only sink left, and start-up goes on.
  Returning the error would raise the start-up's status assertion, whose
  breakpoint never returns on a board without a debugger.

  @retval RETURN_SUCCESS  Always; a failure is reported by a message.
**/
RETURN_STATUS
EFIAPI
BaseDebugLibSerialPortConstructor (
  VOID
  )
{
  RETURN_STATUS  Status;

  Status = SerialPortInitialize ();
  if (RETURN_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "SerialPortInitialize: %r, no serial debug output\n", Status));
  }

  return RETURN_SUCCESS;
}

}
