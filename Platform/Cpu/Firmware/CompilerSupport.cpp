/** @file
  The few routines the compiler may emit calls to in a freestanding image
  (block copies and fills of aggregates). Firmware build only; the host
  build takes them from its C library.
**/
#include <stddef.h>
#include <Uefi/UefiBaseType.h>

extern "C" {

void *memcpy (void *Destination, const void *Source, size_t Length)
{
  volatile UINT8  *To   = (volatile UINT8 *)Destination;
  const UINT8     *From = (const UINT8 *)Source;

  while (Length-- != 0) {
    *To++ = *From++;
  }

  return Destination;
}

void *memset (void *Buffer, int Value, size_t Length)
{
  volatile UINT8  *To = (volatile UINT8 *)Buffer;

  while (Length-- != 0) {
    *To++ = (UINT8)Value;
  }

  return Buffer;
}

//
// Referenced by MSVC-style objects that touch floating point; the image
// uses none, but the symbol keeps the linker content.
//
int _fltused = 0;

}
