/** @file
  PrintLib: ASCII formatting into a caller's buffer.

  Each function writes at most BufferSize - 1 characters and a NUL and
  returns the number of characters written, NUL not counted. A BufferSize
  of 0 writes nothing. "\n" in a format comes out as CR LF.

  Conversions: %a (ASCII string; NULL prints "<null string>"), %s (UCS-2
  string), %c, %d and %i, %u, %x, %X, %p, %r (status name, or the low 32
  bits as eight uppercase hex digits), %g (GUID), %%; flags '-', '0', '+',
  ' ', ','; a width or '*'; a '.precision'; size flag 'l' or 'L' (64-bit).
  Without 'l' an integer argument is 32 bits wide.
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
