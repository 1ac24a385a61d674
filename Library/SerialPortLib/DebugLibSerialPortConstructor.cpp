/** @file
  The serial part of the DebugLib instance: its constructor starts both
  UARTs before the module prints its first message.
**/
#include <Library/SerialPortLib.h>

extern "C" {

RETURN_STATUS
EFIAPI
BaseDebugLibSerialPortConstructor (
  VOID
  )
{
  return SerialPortInitialize ();
}

}
