/** @file
  BaseMemoryLib: byte-wise copies, fills and comparisons. Byte-wise so
  that no argument needs any alignment.
**/
#include <Library/BaseMemoryLib.h>

extern "C" {

VOID *
EFIAPI
CopyMem (
  OUT VOID        *Destination,
  IN  CONST VOID  *Source,
  IN  UINTN       Length
  )
{
  volatile UINT8  *To   = (volatile UINT8 *)Destination;
  CONST UINT8     *From = (CONST UINT8 *)Source;

  if ((Length == 0) || (To == From)) {
    return Destination;
  }

  if ((To < From) || (To >= From + Length)) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    //
    // Destination overlaps the tail of Source: copy from the end.
    //
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }

  return Destination;
}

VOID *
EFIAPI
SetMem (
  OUT VOID   *Buffer,
  IN  UINTN  Length,
  IN  UINT8  Value
  )
{
  volatile UINT8  *To = (volatile UINT8 *)Buffer;

  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = Value;
  }

  return Buffer;
}

VOID *
EFIAPI
ZeroMem (
  OUT VOID   *Buffer,
  IN  UINTN  Length
  )
{
  return SetMem (Buffer, Length, 0);
}

INTN
EFIAPI
CompareMem (
  IN CONST VOID  *DestinationBuffer,
  IN CONST VOID  *SourceBuffer,
  IN UINTN       Length
  )
{
  CONST UINT8  *Left  = (CONST UINT8 *)DestinationBuffer;
  CONST UINT8  *Right = (CONST UINT8 *)SourceBuffer;

  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }

  return 0;
}

//
// Reads a 64-bit value at any alignment: the copy compiles to one load on
// x64, which has no alignment requirement, so a GUID anywhere can be
// compared.
//
static UINT64
ReadUnaligned64 (
  IN CONST UINT8  *Bytes
  )
{
  UINT64  Value;

  __builtin_memcpy (&Value, Bytes, sizeof (Value));
  return Value;
}

BOOLEAN
EFIAPI
CompareGuid (
  IN CONST GUID  *Guid1,
  IN CONST GUID  *Guid2
  )
{
  CONST UINT8  *Left  = (CONST UINT8 *)Guid1;
  CONST UINT8  *Right = (CONST UINT8 *)Guid2;

  return (BOOLEAN)((ReadUnaligned64 (Left) == ReadUnaligned64 (Right)) &&
                   (ReadUnaligned64 (Left + 8) == ReadUnaligned64 (Right + 8)));
}

}
