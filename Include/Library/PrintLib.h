/** @file
  PrintLib: ASCII formatting into a caller's buffer.

  Each function writes at most BufferSize - 1 characters and a NUL and
  returns the number of characters written, NUL not counted. A BufferSize
  of 0, or a NULL buffer, writes nothing and returns 0; a NULL format
  prints an empty string. "\n" in a format comes out as CR LF; a CR LF
  already in the format stays as it is. Only the arguments the format
  names are read.

  Conversions: %a (ASCII string), %s (UCS-2 string, low byte of each
  character), with a NULL string printing "<null string>"; %c, %d and %i,
  %u, %x and %X (hex with the digits A..F; %X also pads its width with
  zeros), %p (16 uppercase hex digits), %r (status name, or the low 32
  bits as eight uppercase hex digits), %g (GUID in registry form, uppercase;
  NULL prints "<null guid>"), %%; an unknown conversion character prints
  itself. Flags '-', '0', '+', ' ', ',' (thousands of a decimal number; it
  pads with spaces, not zeros); a width or '*'; a '.precision' (the most
  characters of a string, the fewest digits of a number) or '.*'; size
  flag 'l' or 'L' (64-bit). Without 'l' an integer argument is 32 bits
  wide; %p, %r, %a, %s and %g take a UINTN-sized argument.
**/
#ifndef PRINT_LIB_H_
#define PRINT_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

UINTN EFIAPI AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker);
UINTN EFIAPI AsciiBSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN BASE_LIST Marker);
UINTN EFIAPI AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);

}

#endif
