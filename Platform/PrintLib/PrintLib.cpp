/** @file
  PrintLib: ASCII formatting into a caller's buffer.

  One formatter serves every entry point. It takes each argument through a
  small fetcher that reads the next slot of whichever list the caller gave
  (a VA_LIST or a BASE_LIST), so a format is interpreted in one place and
  only the arguments it names are ever read. Output stops as soon as the
  buffer is full: no width, precision or argument costs more work than the
  buffer can hold.
**/
#include <Library/PrintLib.h>
#include <Library/PcdLib.h>

namespace {

//
// Placeholders for pointer arguments that are NULL; the argument is never
// dereferenced.
//
constexpr CHAR8  mNullString[] = "<null string>";
constexpr CHAR8  mNullGuid[]   = "<null guid>";

constexpr CHAR8  mUpperHexDigits[] = "0123456789ABCDEF";
constexpr CHAR8  mLowerHexDigits[] = "0123456789abcdef";

struct STATUS_NAME {
  EFI_STATUS    Status;
  CONST CHAR8   *Name;
};

//
// Names printed by %r, as the UEFI standard names the codes.
//
constexpr STATUS_NAME  mStatusNames[] = {
  { EFI_SUCCESS,               "Success"                  },
  { EFI_WARN_UNKNOWN_GLYPH,    "Warning Unknown Glyph"    },
  { EFI_WARN_DELETE_FAILURE,   "Warning Delete Failure"   },
  { EFI_WARN_WRITE_FAILURE,    "Warning Write Failure"    },
  { EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small" },
  { EFI_WARN_STALE_DATA,       "Warning Stale Data"       },
  { EFI_LOAD_ERROR,            "Load Error"               },
  { EFI_INVALID_PARAMETER,     "Invalid Parameter"        },
  { EFI_UNSUPPORTED,           "Unsupported"              },
  { EFI_BAD_BUFFER_SIZE,       "Bad Buffer Size"          },
  { EFI_BUFFER_TOO_SMALL,      "Buffer Too Small"         },
  { EFI_NOT_READY,             "Not Ready"                },
  { EFI_DEVICE_ERROR,          "Device Error"             },
  { EFI_WRITE_PROTECTED,       "Write Protected"          },
  { EFI_OUT_OF_RESOURCES,      "Out of Resources"         },
  { EFI_VOLUME_CORRUPTED,      "Volume Corrupt"           },
  { EFI_VOLUME_FULL,           "Volume Full"              },
  { EFI_NO_MEDIA,              "No Media"                 },
  { EFI_MEDIA_CHANGED,         "Media changed"            },
  { EFI_NOT_FOUND,             "Not Found"                },
  { EFI_ACCESS_DENIED,         "Access Denied"            },
  { EFI_NO_RESPONSE,           "No Response"              },
  { EFI_NO_MAPPING,            "No mapping"               },
  { EFI_TIMEOUT,               "Time out"                 },
  { EFI_NOT_STARTED,           "Not started"              },
  { EFI_ALREADY_STARTED,       "Already started"          },
  { EFI_ABORTED,               "Aborted"                  },
  { EFI_ICMP_ERROR,            "ICMP Error"               },
  { EFI_TFTP_ERROR,            "TFTP Error"               },
  { EFI_PROTOCOL_ERROR,        "Protocol Error"           },
  { EFI_INCOMPATIBLE_VERSION,  "Incompatible Version"     },
  { EFI_SECURITY_VIOLATION,    "Security Violation"       },
  { EFI_CRC_ERROR,             "CRC Error"                },
  { EFI_END_OF_MEDIA,          "End of Media"             },
  { EFI_END_OF_FILE,           "End of File"              },
  { EFI_INVALID_LANGUAGE,      "Invalid Language"         },
  { EFI_COMPROMISED_DATA,      "Compromised Data"         },
};

//
// Widths and precisions written in a format saturate here; the buffer
// limits the output long before.
//
constexpr UINTN  MAX_FIELD_NUMBER = 0xFFFFFFFF;

//
// Characters of the longest number: 20 decimal digits of a 64-bit value
// and 6 thousands separators.
//
constexpr UINTN  MAX_NUMBER_TEXT = 32;

//
// Characters of a GUID in registry form, 8-4-4-4-12.
//
constexpr UINTN  GUID_TEXT_LENGTH = 36;

//
// Digits of %p and of the %r fallback.
//
constexpr UINTN  POINTER_HEX_DIGITS = sizeof (UINTN) * 2;
constexpr UINTN  STATUS_HEX_DIGITS  = 8;

//
// The next argument of either kind of list. A 32-bit argument takes one
// slot of a VA_LIST (promoted) and one UINTN slot of a BASE_LIST; the
// BASE_LIST slot is read at its low-order (first) four bytes.
//
class ARGUMENT_LIST {
public:
  explicit ARGUMENT_LIST (VA_LIST Marker) : mIsBaseList (false), mVaMarker (Marker), mBaseMarker () {}
  explicit ARGUMENT_LIST (BASE_LIST Marker) : mIsBaseList (true), mVaMarker (), mBaseMarker (Marker) {}

  UINT32 NextUint32 ()
  {
    return mIsBaseList ? BASE_ARG (mBaseMarker, UINT32) : VA_ARG (mVaMarker, UINT32);
  }

  UINT64 NextUint64 ()
  {
    return mIsBaseList ? BASE_ARG (mBaseMarker, UINT64) : VA_ARG (mVaMarker, UINT64);
  }

  UINTN NextUintn ()
  {
    return mIsBaseList ? BASE_ARG (mBaseMarker, UINTN) : VA_ARG (mVaMarker, UINTN);
  }

  CONST VOID *NextPointer () { return (CONST VOID *)NextUintn (); }

private:
  bool       mIsBaseList;
  VA_LIST    mVaMarker;
  BASE_LIST  mBaseMarker;
};

//
// The caller's buffer. Room excludes the NUL, which Finish always writes.
//
class OUTPUT_BUFFER {
public:
  OUTPUT_BUFFER (CHAR8 *Buffer, UINTN Room) : mBuffer (Buffer), mRoom (Room), mCount (0) {}

  bool IsFull () const { return mCount == mRoom; }

  void Put (CHAR8 Character)
  {
    if (!IsFull ()) {
      mBuffer[mCount++] = Character;
    }
  }

  void PutRepeated (CHAR8 Character, UINTN Count)
  {
    for ( ; (Count > 0) && !IsFull (); Count--) {
      Put (Character);
    }
  }

  void PutText (CONST CHAR8 *Text, UINTN Length)
  {
    for (UINTN Index = 0; (Index < Length) && !IsFull (); Index++) {
      Put (Text[Index]);
    }
  }

  UINTN Finish ()
  {
    mBuffer[mCount] = '\0';
    return mCount;
  }

private:
  CHAR8  *mBuffer;
  UINTN  mRoom;
  UINTN  mCount;
};

//
// One conversion's flags, width and precision.
//
struct FIELD {
  bool     LeftJustify  = false;
  bool     ZeroPad      = false;
  bool     PlusSign     = false;
  bool     SpaceSign    = false;
  bool     Comma        = false;
  bool     Long         = false;
  bool     HasPrecision = false;
  UINTN    Width        = 0;
  UINTN    Precision    = 0;
};

bool
IsDigit (
  IN CHAR8  Character
  )
{
  return (Character >= '0') && (Character <= '9');
}

//
// Reads a decimal number of a format; saturates at MAX_FIELD_NUMBER.
//
CONST CHAR8 *
ParseFieldNumber (
  IN  CONST CHAR8  *Format,
  OUT UINTN        *Value
  )
{
  *Value = 0;
  for ( ; IsDigit (*Format); Format++) {
    *Value = *Value * 10 + (UINTN)(*Format - '0');
    if (*Value > MAX_FIELD_NUMBER) {
      *Value = MAX_FIELD_NUMBER;
    }
  }

  return Format;
}

//
// Pads Length characters of text out to the field width. Before and after
// surround the text itself.
//
UINTN
PaddingOf (
  IN CONST FIELD  &Field,
  IN UINTN        Length
  )
{
  return (Field.Width > Length) ? Field.Width - Length : 0;
}

//
// Prints a string of CHAR8 or CHAR16 (low byte of each character), at most
// Precision characters of it when a precision is given. Characters beyond
// those printed are not read.
//
template <typename CHARACTER>
void
PrintString (
  IN OUT OUTPUT_BUFFER    &Out,
  IN     CONST FIELD      &Field,
  IN     CONST CHARACTER  *String
  )
{
  UINTN  Length;

  if (String == NULL) {
    PrintString (Out, Field, mNullString);
    return;
  }

  for (Length = 0; (!Field.HasPrecision || (Length < Field.Precision)) && (String[Length] != 0); Length++) {
  }

  if (!Field.LeftJustify) {
    Out.PutRepeated (' ', PaddingOf (Field, Length));
  }

  for (UINTN Index = 0; (Index < Length) && !Out.IsFull (); Index++) {
    Out.Put ((CHAR8)(String[Index] & 0xFF));
  }

  if (Field.LeftJustify) {
    Out.PutRepeated (' ', PaddingOf (Field, Length));
  }
}

//
// Writes Value as exactly Digits uppercase hex digits at Text.
//
void
RenderFixedHex (
  IN  UINT64  Value,
  IN  UINTN   Digits,
  OUT CHAR8   *Text
  )
{
  for (UINTN Index = Digits; Index > 0; Index--) {
    Text[Index - 1] = mUpperHexDigits[Value & 0xF];
    Value         >>= 4;
  }
}

//
// Prints a magnitude in radix 10 or 16 with an optional sign character
// (0 for none). Precision is the minimum number of digits; the '0' flag
// fills the width with zeros after the sign unless a precision, '-' or ','
// is given. ',' separates thousands of decimal numbers.
//
void
PrintNumber (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN     UINT64         Magnitude,
  IN     CHAR8          Sign,
  IN     UINT32         Radix,
  IN     bool           UpperCase
  )
{
  CHAR8        Text[MAX_NUMBER_TEXT];
  UINTN        Start;
  UINTN        DigitCount;
  UINTN        Zeros;
  UINTN        Length;
  CONST CHAR8  *Digits;

  Digits     = UpperCase ? mUpperHexDigits : mLowerHexDigits;
  Start      = MAX_NUMBER_TEXT;
  DigitCount = 0;
  do {
    if (Field.Comma && (Radix == 10) && (DigitCount > 0) && (DigitCount % 3 == 0)) {
      Text[--Start] = ',';
    }

    Text[--Start] = Digits[Magnitude % Radix];
    Magnitude    /= Radix;
    DigitCount++;
  } while (Magnitude != 0);

  Length = MAX_NUMBER_TEXT - Start + ((Sign != 0) ? 1 : 0);
  Zeros  = 0;
  if (Field.HasPrecision) {
    Zeros = (Field.Precision > DigitCount) ? Field.Precision - DigitCount : 0;
  } else if (Field.ZeroPad && !Field.LeftJustify && !Field.Comma) {
    Zeros = PaddingOf (Field, Length);
  }

  Length += Zeros;

  if (!Field.LeftJustify) {
    Out.PutRepeated (' ', PaddingOf (Field, Length));
  }

  if (Sign != 0) {
    Out.Put (Sign);
  }

  Out.PutRepeated ('0', Zeros);
  Out.PutText (&Text[Start], MAX_NUMBER_TEXT - Start);

  if (Field.LeftJustify) {
    Out.PutRepeated (' ', PaddingOf (Field, Length));
  }
}

//
// %d and %i: a 32-bit signed argument, or 64-bit with 'l'.
//
void
PrintSigned (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  INT64   Value;
  UINT64  Magnitude;
  CHAR8   Sign;

  Value     = Field.Long ? (INT64)Arguments.NextUint64 () : (INT64)(INT32)Arguments.NextUint32 ();
  Magnitude = (Value < 0) ? 0 - (UINT64)Value : (UINT64)Value;
  Sign      = (Value < 0) ? '-' : Field.PlusSign ? '+' : Field.SpaceSign ? ' ' : 0;
  PrintNumber (Out, Field, Magnitude, Sign, 10, false);
}

//
// %u, %x and %X: a 32-bit unsigned argument, or 64-bit with 'l'.
//
void
PrintUnsigned (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN OUT ARGUMENT_LIST  &Arguments,
  IN     UINT32         Radix,
  IN     bool           UpperCase
  )
{
  UINT64  Value;

  Value = Field.Long ? Arguments.NextUint64 () : (UINT64)Arguments.NextUint32 ();
  PrintNumber (Out, Field, Value, 0, Radix, UpperCase);
}

//
// %p: the pointer as 16 uppercase hex digits.
//
void
PrintPointer (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  FIELD  PointerField;

  PointerField              = Field;
  PointerField.HasPrecision = true;
  PointerField.Precision    = POINTER_HEX_DIGITS;
  PrintNumber (Out, PointerField, Arguments.NextUintn (), 0, 16, true);
}

//
// %r: the status name, or the low 32 bits as eight uppercase hex digits.
//
void
PrintStatus (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  EFI_STATUS  Status;
  CHAR8       Text[STATUS_HEX_DIGITS + 1];

  Status = (EFI_STATUS)Arguments.NextUintn ();
  for (CONST STATUS_NAME &Entry : mStatusNames) {
    if (Entry.Status == Status) {
      PrintString (Out, Field, Entry.Name);
      return;
    }
  }

  RenderFixedHex (Status & 0xFFFFFFFF, STATUS_HEX_DIGITS, Text);
  Text[STATUS_HEX_DIGITS] = '\0';
  PrintString (Out, Field, Text);
}

//
// Reads a little-endian field of a GUID byte by byte, so the GUID may sit
// at any alignment.
//
UINT64
ReadLittleEndian (
  IN CONST UINT8  *Bytes,
  IN UINTN        Count
  )
{
  UINT64  Value = 0;

  for (UINTN Index = Count; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }

  return Value;
}

//
// %g: the GUID in registry form, e.g. 4C8750F3-A9AF-49EA-B480-8EC6EC970ECD.
//
void
PrintGuid (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST FIELD    &Field,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  CONST UINT8  *Guid;
  CHAR8        Text[GUID_TEXT_LENGTH + 1];
  CHAR8        *Next;

  Guid = (CONST UINT8 *)Arguments.NextPointer ();
  if (Guid == NULL) {
    PrintString (Out, Field, mNullGuid);
    return;
  }

  Next = Text;
  RenderFixedHex (ReadLittleEndian (&Guid[OFFSET_OF (EFI_GUID, Data1)], 4), 8, Next);
  Next   += 8;
  *Next++ = '-';
  RenderFixedHex (ReadLittleEndian (&Guid[OFFSET_OF (EFI_GUID, Data2)], 2), 4, Next);
  Next   += 4;
  *Next++ = '-';
  RenderFixedHex (ReadLittleEndian (&Guid[OFFSET_OF (EFI_GUID, Data3)], 2), 4, Next);
  Next   += 4;
  *Next++ = '-';
  //
  // Data4 is a byte array: its bytes print in memory order.
  //
  for (UINTN Index = 0; Index < sizeof (EFI_GUID::Data4); Index++) {
    if (Index == 2) {
      *Next++ = '-';
    }

    RenderFixedHex (Guid[OFFSET_OF (EFI_GUID, Data4) + Index], 2, Next);
    Next += 2;
  }

  *Next = '\0';
  PrintString (Out, Field, Text);
}

//
// Reads the flags, width, precision and size of one conversion, starting
// just after its '%'. A '*' width or precision takes a 32-bit signed
// argument; a negative width means '-', a negative precision none.
// Returns the position of the conversion character.
//
CONST CHAR8 *
ParseField (
  IN     CONST CHAR8    *Format,
  OUT    FIELD          &Field,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  for ( ; ; Format++) {
    if (*Format == '-') {
      Field.LeftJustify = true;
    } else if (*Format == '0') {
      Field.ZeroPad = true;
    } else if (*Format == '+') {
      Field.PlusSign = true;
    } else if (*Format == ' ') {
      Field.SpaceSign = true;
    } else if (*Format == ',') {
      Field.Comma = true;
    } else {
      break;
    }
  }

  if (*Format == '*') {
    INT32  Width = (INT32)Arguments.NextUint32 ();

    Field.LeftJustify = Field.LeftJustify || (Width < 0);
    Field.Width       = (Width < 0) ? 0 - (UINTN)(INT64)Width : (UINTN)Width;
    Format++;
  } else {
    Format = ParseFieldNumber (Format, &Field.Width);
  }

  if (*Format == '.') {
    Format++;
    Field.HasPrecision = true;
    if (*Format == '*') {
      INT32  Precision = (INT32)Arguments.NextUint32 ();

      Field.HasPrecision = (Precision >= 0);
      Field.Precision    = (Precision >= 0) ? (UINTN)Precision : 0;
      Format++;
    } else {
      Format = ParseFieldNumber (Format, &Field.Precision);
    }
  }

  for ( ; (*Format == 'l') || (*Format == 'L'); Format++) {
    Field.Long = true;
  }

  return Format;
}

//
// Prints one conversion; Format points just after its '%'. Returns the
// position after the conversion character, or the terminating NUL of an
// incomplete conversion at the end of the format.
//
CONST CHAR8 *
PrintConversion (
  IN OUT OUTPUT_BUFFER  &Out,
  IN     CONST CHAR8    *Format,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  FIELD  Field;
  CHAR8  Character;
  CHAR8  Literal[2];

  Format = ParseField (Format, Field, Arguments);
  switch (*Format) {
    case '\0':
      return Format;

    case 'a':
      PrintString (Out, Field, (CONST CHAR8 *)Arguments.NextPointer ());
      break;

    case 's':
      PrintString (Out, Field, (CONST CHAR16 *)Arguments.NextPointer ());
      break;

    case 'c':
      //
      // The character is printed even when it is NUL.
      //
      Character = (CHAR8)(Arguments.NextUint32 () & 0xFF);
      if (!Field.LeftJustify) {
        Out.PutRepeated (' ', PaddingOf (Field, 1));
      }

      Out.Put (Character);
      if (Field.LeftJustify) {
        Out.PutRepeated (' ', PaddingOf (Field, 1));
      }

      break;

    case 'd':
    case 'i':
      PrintSigned (Out, Field, Arguments);
      break;

    case 'u':
      PrintUnsigned (Out, Field, Arguments, 10, false);
      break;

    case 'x':
      PrintUnsigned (Out, Field, Arguments, 16, false);
      break;

    case 'X':
      PrintUnsigned (Out, Field, Arguments, 16, true);
      break;

    case 'p':
      PrintPointer (Out, Field, Arguments);
      break;

    case 'r':
      PrintStatus (Out, Field, Arguments);
      break;

    case 'g':
      PrintGuid (Out, Field, Arguments);
      break;

    default:
      //
      // "%%" and any unknown conversion print the character itself and
      // take no argument.
      //
      Literal[0]         = *Format;
      Literal[1]         = '\0';
      Field.HasPrecision = false;
      PrintString (Out, Field, Literal);
      break;
  }

  return Format + 1;
}

//
// The formatter behind every entry point. "\n" prints CR LF, and a CR LF
// already in the format prints as it stands.
//
UINTN
FormatIntoBuffer (
  OUT    CHAR8          *StartOfBuffer,
  IN     UINTN          BufferSize,
  IN     CONST CHAR8    *FormatString,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  CONST CHAR8  *Format;

  if ((StartOfBuffer == NULL) || (BufferSize == 0)) {
    return 0;
  }

  //
  // A nonzero PcdMaximumAsciiStringLength bounds the text; 0 means no limit.
  //
  if ((PcdGet32 (PcdMaximumAsciiStringLength) != 0) && (BufferSize > PcdGet32 (PcdMaximumAsciiStringLength) + 1ULL)) {
    BufferSize = PcdGet32 (PcdMaximumAsciiStringLength) + 1ULL;
  }

  OUTPUT_BUFFER  Out (StartOfBuffer, BufferSize - 1);

  Format = (FormatString != NULL) ? FormatString : "";
  while ((*Format != '\0') && !Out.IsFull ()) {
    if (*Format == '%') {
      Format = PrintConversion (Out, Format + 1, Arguments);
    } else if ((*Format == '\r') && (Format[1] == '\n')) {
      Out.Put ('\r');
      Out.Put ('\n');
      Format += 2;
    } else if (*Format == '\n') {
      Out.Put ('\r');
      Out.Put ('\n');
      Format++;
    } else {
      Out.Put (*Format++);
    }
  }

  return Out.Finish ();
}

} // namespace

extern "C" {

/**
  Formats a string from a VA_LIST into a buffer.

  @param[out] StartOfBuffer  Receives at most BufferSize - 1 characters and a NUL.
  @param[in]  BufferSize     Size of the buffer in bytes; 0 writes nothing.
  @param[in]  FormatString   The format; NULL prints an empty string.
  @param[in]  Marker         The arguments the format names, and only those are read.

  @return The number of characters written, NUL not counted; 0 when
          StartOfBuffer is NULL or BufferSize is 0.
**/
UINTN
EFIAPI
AsciiVSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  VA_LIST      Marker
  )
{
  ARGUMENT_LIST  Arguments (Marker);

  return FormatIntoBuffer (StartOfBuffer, BufferSize, FormatString, Arguments);
}

/**
  Formats a string from a BASE_LIST into a buffer; as AsciiVSPrint.
**/
UINTN
EFIAPI
AsciiBSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  IN  BASE_LIST    Marker
  )
{
  ARGUMENT_LIST  Arguments (Marker);

  return FormatIntoBuffer (StartOfBuffer, BufferSize, FormatString, Arguments);
}

/**
  Formats a string from variable arguments into a buffer; as AsciiVSPrint.
**/
UINTN
EFIAPI
AsciiSPrint (
  OUT CHAR8        *StartOfBuffer,
  IN  UINTN        BufferSize,
  IN  CONST CHAR8  *FormatString,
  ...
  )
{
  VA_LIST  Marker;
  UINTN    Count;

  VA_START (Marker, FormatString);
  Count = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);

  return Count;
}

}
