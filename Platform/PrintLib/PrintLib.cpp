/** @file
  PrintLib: ASCII formatting into a caller's buffer.

  One formatter serves every entry point. It takes each argument through a
  small fetcher that reads the next slot of whichever list the caller gave
  (a VA_LIST or a BASE_LIST), so a format is interpreted in one place and
  only the arguments it names are ever read. Output stops as soon as the
  buffer is full: no width, precision or argument costs more work than the
  buffer can hold.

  The library is kept small for the image's size budget: every conversion
  ends in one padding routine, every number (and the hex of %r and %g) in
  one digit loop, and the status names are one packed string that needs
  no pointer, and so no relocation, per name. The routines marked noinline
  are called from several places or would crowd a large caller's
  registers; kept out of line they make the library smaller (measured
  from the image's linker map).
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

//
// Every hex conversion prints the digits A..F, as firmware print
// libraries do (%x too, unlike C).
//
constexpr CHAR8  mHexDigits[]  = "0123456789ABCDEF";

//
// Names printed by %r, as the UEFI standard names the codes: one NUL-ended
// name per code, first for the warning codes 0 (success) to 5, then for the
// error codes 0 to 33. An empty name is a code without one. Packed into one
// string, the names need no pointer each, and so no relocation.
//
constexpr CHAR8  mStatusNames[] =
  "Success\0"                   // EFI_SUCCESS
  "Warning Unknown Glyph\0"     // EFI_WARN_UNKNOWN_GLYPH
  "Warning Delete Failure\0"    // EFI_WARN_DELETE_FAILURE
  "Warning Write Failure\0"     // EFI_WARN_WRITE_FAILURE
  "Warning Buffer Too Small\0"  // EFI_WARN_BUFFER_TOO_SMALL
  "Warning Stale Data\0"        // EFI_WARN_STALE_DATA
  "\0"                          // 0: no error code
  "Load Error\0"                // EFI_LOAD_ERROR
  "Invalid Parameter\0"         // EFI_INVALID_PARAMETER
  "Unsupported\0"               // EFI_UNSUPPORTED
  "Bad Buffer Size\0"           // EFI_BAD_BUFFER_SIZE
  "Buffer Too Small\0"          // EFI_BUFFER_TOO_SMALL
  "Not Ready\0"                 // EFI_NOT_READY
  "Device Error\0"              // EFI_DEVICE_ERROR
  "Write Protected\0"           // EFI_WRITE_PROTECTED
  "Out of Resources\0"          // EFI_OUT_OF_RESOURCES
  "Volume Corrupt\0"            // EFI_VOLUME_CORRUPTED
  "Volume Full\0"               // EFI_VOLUME_FULL
  "No Media\0"                  // EFI_NO_MEDIA
  "Media changed\0"             // EFI_MEDIA_CHANGED
  "Not Found\0"                 // EFI_NOT_FOUND
  "Access Denied\0"             // EFI_ACCESS_DENIED
  "No Response\0"               // EFI_NO_RESPONSE
  "No mapping\0"                // EFI_NO_MAPPING
  "Time out\0"                  // EFI_TIMEOUT
  "Not started\0"               // EFI_NOT_STARTED
  "Already started\0"           // EFI_ALREADY_STARTED
  "Aborted\0"                   // EFI_ABORTED
  "ICMP Error\0"                // EFI_ICMP_ERROR
  "TFTP Error\0"                // EFI_TFTP_ERROR
  "Protocol Error\0"            // EFI_PROTOCOL_ERROR
  "Incompatible Version\0"      // EFI_INCOMPATIBLE_VERSION
  "Security Violation\0"        // EFI_SECURITY_VIOLATION
  "CRC Error\0"                 // EFI_CRC_ERROR
  "End of Media\0"              // EFI_END_OF_MEDIA
  "\0"                          // 29: unnamed
  "\0"                          // 30: unnamed
  "End of File\0"               // EFI_END_OF_FILE
  "Invalid Language\0"          // EFI_INVALID_LANGUAGE
  "Compromised Data";           // EFI_COMPROMISED_DATA

//
// Widths and precisions written in a format saturate here; the buffer
// limits the output long before.
//
constexpr UINTN  MAX_FIELD_NUMBER = 0xFFFFFFFF;

//
// Characters of the longest number: 20 decimal digits of a 64-bit value
// and 6 thousands separators.
//
constexpr UINTN  MAX_NUMBER_TEXT = 26;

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
// The bytes of a GUID in the order its registry form prints them: Data1,
// Data2 and Data3 are little-endian numbers, Data4 is a byte array. A dash
// precedes the bytes printed at positions 4, 6, 8 and 10.
//
constexpr UINT8  mGuidPrintOrder[sizeof (EFI_GUID)] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };

static_assert (sizeof (UINTN) == sizeof (UINT64), "a UINTN argument is read as a 64-bit one");
static_assert (OFFSET_OF (EFI_GUID, Data2) == 4 && OFFSET_OF (EFI_GUID, Data3) == 6, "GUID print order");

constexpr UINTN  WARNING_CODES = EFI_WARN_STALE_DATA + 1;
constexpr UINTN  ERROR_CODES   = (EFI_COMPROMISED_DATA & ~MAX_BIT) + 1;

constexpr UINTN  STATUS_NAME_COUNT = WARNING_CODES + ERROR_CODES;

//
// Where each name starts in mStatusNames, by code: worked out at compile
// time, so that %r finds a name with one lookup instead of walking the
// names before it.
//
struct STATUS_NAME_OFFSETS {
  UINT16    Offset[STATUS_NAME_COUNT];
};

constexpr STATUS_NAME_OFFSETS
FindStatusNameOffsets (
  VOID
  )
{
  STATUS_NAME_OFFSETS  Offsets {};
  UINTN                Position = 0;

  for (UINTN Index = 0; Index < STATUS_NAME_COUNT; Index++) {
    Offsets.Offset[Index] = (UINT16)Position;
    while (mStatusNames[Position++] != '\0') {
    }
  }

  return Offsets;
}

constexpr STATUS_NAME_OFFSETS  mStatusNameOffsets = FindStatusNameOffsets ();

static_assert (sizeof (mStatusNames) <= 0xFFFF, "name offsets fit in 16 bits");

//
// The name of a status code, or NULL for a code without one.
//
constexpr CONST CHAR8 *
StatusName (
  IN EFI_STATUS  Status
  )
{
  CONST CHAR8  *Name;
  UINT64       Index;

  if ((Status & MAX_BIT) != 0) {
    if ((Status & ~MAX_BIT) >= ERROR_CODES) {
      return nullptr;
    }

    Index = WARNING_CODES + (Status & ~MAX_BIT);
  } else {
    if (Status >= WARNING_CODES) {
      return nullptr;
    }

    Index = Status;
  }

  Name = &mStatusNames[mStatusNameOffsets.Offset[Index]];
  return (*Name != '\0') ? Name : nullptr;
}

//
// Checks of the name list at compile time: one name per code, each at its
// code (the names beside the gaps and at the ends are checked).
//
template <UINTN SIZE>
constexpr UINTN
NameCount (
  IN CONST CHAR8  (&List)[SIZE]
  )
{
  UINTN  Count = 0;

  for (UINTN Index = 0; Index < SIZE; Index++) {
    Count += (List[Index] == '\0') ? 1 : 0;
  }

  return Count;
}

constexpr bool
SameText (
  IN CONST CHAR8  *Left,
  IN CONST CHAR8  *Right
  )
{
  for ( ; (*Left != '\0') && (*Left == *Right); Left++, Right++) {
  }

  return *Left == *Right;
}

static_assert (NameCount (mStatusNames) == STATUS_NAME_COUNT, "one name per status code");
static_assert (SameText (StatusName (EFI_SUCCESS), "Success"), "status names in code order");
static_assert (SameText (StatusName (EFI_WARN_STALE_DATA), "Warning Stale Data"), "status names in code order");
static_assert (SameText (StatusName (EFI_LOAD_ERROR), "Load Error"), "status names in code order");
static_assert (SameText (StatusName (EFI_NOT_FOUND), "Not Found"), "status names in code order");
static_assert (SameText (StatusName (EFI_END_OF_MEDIA), "End of Media"), "status names in code order");
static_assert (SameText (StatusName (EFI_END_OF_FILE), "End of File"), "status names in code order");
static_assert (SameText (StatusName (EFI_COMPROMISED_DATA), "Compromised Data"), "status names in code order");
static_assert ((StatusName (ENCODE_ERROR (0)) == nullptr) && (StatusName (ENCODE_ERROR (29)) == nullptr) &&
               (StatusName (ENCODE_ERROR (34)) == nullptr) && (StatusName (ENCODE_WARNING (6)) == nullptr),
               "codes without a name");

//
// The next argument of either kind of list. A 32-bit argument takes one
// slot of a VA_LIST (promoted) and one UINTN slot of a BASE_LIST; the
// BASE_LIST slot is read at its low-order (first) four bytes.
//
class ARGUMENT_LIST {
public:
  explicit ARGUMENT_LIST (VA_LIST Marker) : mIsBaseList (false), mVaMarker (Marker), mBaseMarker () {}
  explicit ARGUMENT_LIST (BASE_LIST Marker) : mIsBaseList (true), mVaMarker (), mBaseMarker (Marker) {}

  //
  // A 64-bit (or UINTN) argument when Is64Bit, else a 32-bit one,
  // zero-extended. Kept out of line: every conversion calls it.
  //
  __attribute__ ((noinline)) UINT64 Next (bool Is64Bit)
  {
    if (mIsBaseList) {
      return Is64Bit ? BASE_ARG (mBaseMarker, UINT64) : BASE_ARG (mBaseMarker, UINT32);
    }

    return Is64Bit ? VA_ARG (mVaMarker, UINT64) : VA_ARG (mVaMarker, UINT32);
  }

private:
  bool       mIsBaseList;
  VA_LIST    mVaMarker;
  BASE_LIST  mBaseMarker;
};

//
// Flags of a conversion, one bit each. The flag characters of a format
// are mFlagCharacters, each setting the bit of its position.
//
constexpr CHAR8  mFlagCharacters[]   = "-0+ ,";
constexpr UINT8  FLAG_LEFT_JUSTIFY   = 0x01;   // '-'
constexpr UINT8  FLAG_ZERO_PAD       = 0x02;   // '0'
constexpr UINT8  FLAG_PLUS_SIGN      = 0x04;   // '+'
constexpr UINT8  FLAG_SPACE_SIGN     = 0x08;   // ' '
constexpr UINT8  FLAG_COMMA          = 0x10;   // ','
constexpr UINT8  FLAG_LONG           = 0x20;   // 'l' or 'L'
constexpr UINT8  FLAG_HAS_PRECISION  = 0x40;   // '.'

constexpr UINTN  FLAG_CHARACTER_COUNT = sizeof (mFlagCharacters) - 1;

static_assert ((FLAG_CHARACTER_COUNT == 5) && (mFlagCharacters[4] == ','), "one flag bit per flag character");

//
// The conversions that print a number, at the positions that
// ConvertNumber tells apart: signed decimal, unsigned decimal, hex, and
// zero-padded hex.
//
constexpr CHAR8  mNumberConversions[]    = "diuxXp";
constexpr UINTN  NUMBER_CONVERSION_COUNT = sizeof (mNumberConversions) - 1;
constexpr UINTN  FIRST_UNSIGNED          = 2;   // 'u'
constexpr UINTN  FIRST_HEX               = 3;   // 'x'
constexpr UINTN  FIRST_UPPERCASE_HEX     = 4;   // 'X'
constexpr UINTN  POINTER                 = 5;   // 'p'

static_assert ((mNumberConversions[FIRST_UNSIGNED] == 'u') && (mNumberConversions[FIRST_HEX] == 'x') &&
               (mNumberConversions[FIRST_UPPERCASE_HEX] == 'X') && (mNumberConversions[POINTER] == 'p'),
               "number conversions in the order ConvertNumber reads them");

//
// The conversions that print a text.
//
constexpr CHAR8  mTextConversions[]    = "asrg";
constexpr UINTN  TEXT_CONVERSION_COUNT = sizeof (mTextConversions) - 1;

//
// One conversion's flags, width and precision.
//
struct FIELD {
  UINT8    Flags;
  UINTN    Width;
  UINTN    Precision;

  bool Has (UINT8 Flag) const { return (Flags & Flag) != 0; }
};

//
// What one conversion prints inside its field: a sign (0 for none), a run
// of zeros, then Length characters of Text, which is CHAR8 text, or CHAR16
// text when Wide (each character printing its low byte). With ZeroFill the
// field is filled with zeros after the sign rather than with spaces. A
// text that is Printed already stands in the buffer, and only the padding
// after it is left to print.
//
struct CONVERTED {
  CHAR8         Sign;
  bool          Wide;
  bool          ZeroFill;
  bool          Printed;    // the text is already in the buffer
  UINTN         Zeros;
  CONST VOID    *Text;
  UINTN         Length;
};

//
// Text written from its end towards its start: the digits of a number, a
// GUID, or a single character. It stays NUL-ended.
//
class SCRATCH_TEXT {
public:
  void Clear ()
  {
    mStart                  = GUID_TEXT_LENGTH;
    mText[GUID_TEXT_LENGTH] = '\0';
  }

  CONST CHAR8 *Start () const { return &mText[mStart]; }
  UINTN Length () const { return GUID_TEXT_LENGTH - mStart; }

  void Prepend (CHAR8 Character) { mText[--mStart] = Character; }

  //
  // Prepends Value in Radix (10 or 16) with at least MinimumDigits digits,
  // and with ',' between groups of three digits when Comma. Returns the
  // number of digits.
  //
  __attribute__ ((noinline)) UINTN PrependNumber (UINT64 Value, UINT32 Radix, UINTN MinimumDigits, bool Comma)
  {
    UINTN  Digits = 0;

    do {
      if (Comma && (Digits > 0) && (Digits % 3 == 0)) {
        Prepend (',');
      }

      Prepend (mHexDigits[Value % Radix]);
      Value /= Radix;
      Digits++;
    } while ((Value != 0) || (Digits < MinimumDigits));

    return Digits;
  }

private:
  UINTN  mStart;
  CHAR8  mText[GUID_TEXT_LENGTH + 1];
};

static_assert (GUID_TEXT_LENGTH >= MAX_NUMBER_TEXT, "scratch text holds a number");

//
// The position of Character in the NUL-ended Set, or the length of Set
// when Character is not in it (a NUL never is).
//
UINTN
PositionIn (
  IN CONST CHAR8  *Set,
  IN CHAR8        Character
  )
{
  UINTN  Position;

  for (Position = 0; (Set[Position] != '\0') && (Set[Position] != Character); Position++) {
  }

  return Position;
}

//
// A literal run of a format ends at a NUL, a '%', or a control character
// below 0x0E (LF and CR among them: a line end prints CR LF). The other
// controls of that range end a run too and print as they stand.
//
constexpr UINT8 RUN_END_CONTROLS = 0x0E;

constexpr bool IsRunEnd (IN CHAR8 Character)
{
  return ((UINT8)Character < RUN_END_CONTROLS) || (Character == '%');
}

//
// Whether any of the eight characters in Word ends a literal run, tested
// on all eight at once: a byte below RUN_END_CONTROLS, or a byte equal to
// '%' (a zero byte after the XOR). Each test is exact about whether such a
// byte is present, which is all the caller asks.
//
constexpr UINT64 EACH_BYTE_ONE = 0x0101010101010101ULL;
constexpr UINT64 EACH_BYTE_HIGH = 0x8080808080808080ULL;

constexpr bool WordHasRunEnd (IN UINT64 Word)
{
  UINT64 Percent;

  Percent = Word ^ (EACH_BYTE_ONE * '%');
  return ((((Word - EACH_BYTE_ONE * RUN_END_CONTROLS) & ~Word) | ((Percent - EACH_BYTE_ONE) & ~Percent)) &
          EACH_BYTE_HIGH) != 0;
}

static_assert (!WordHasRunEnd (0x2020646C726F5720ULL) && WordHasRunEnd (0x2020646C726F0A20ULL) &&
                   WordHasRunEnd (0x2525252525252525ULL) && WordHasRunEnd (0x0061616161616161ULL) &&
                   !WordHasRunEnd (0x2626262626262626ULL) && !WordHasRunEnd (0x0E0E0E0E0E0E0E0EULL),
               "run ends found in a word");

//
// One formatting run: the caller's buffer, the arguments, and the
// conversion being printed. Room excludes the NUL, which Print always
// writes.
//
class FORMATTER {
public:
  FORMATTER (CHAR8 *Buffer, UINTN Room, ARGUMENT_LIST &Arguments)
    : mBuffer (Buffer), mRoom (Room), mCount (0), mArguments (Arguments), mField {}, mConverted {}
  {
    mText.Clear ();
  }

  UINTN Print (CONST CHAR8 *Format);

private:
  bool IsFull () const { return mCount == mRoom; }
  UINTN RoomLeft () const { return mRoom - mCount; }
  void Put (CHAR8 Character);
  CONST CHAR8 *CopyLiteral (CONST CHAR8 *Format);
  void PutRepeated (CHAR8 Character, UINTN Count);

  CONST CHAR8 *ParseField (CONST CHAR8 *Format);
  CONST CHAR8 *ParseFieldNumber (CONST CHAR8 *Format, UINTN *Value, bool *IsNegative);
  CONST CHAR8 *PrintConversion (CONST CHAR8 *Format);
  void ConvertNumber (UINTN Conversion);
  void ConvertText (CHAR8 Conversion);
  void PrintField ();

  CHAR8          *mBuffer;
  UINTN          mRoom;
  UINTN          mCount;
  ARGUMENT_LIST  &mArguments;

  //
  // The conversion being printed; PrintConversion clears them for each.
  //
  FIELD          mField;
  CONVERTED      mConverted;
  SCRATCH_TEXT   mText;
};

__attribute__ ((noinline))
void
FORMATTER::Put (
  IN CHAR8  Character
  )
{
  if (!IsFull ()) {
    mBuffer[mCount++] = Character;
  }
}

__attribute__ ((noinline))
void
FORMATTER::PutRepeated (
  IN CHAR8  Character,
  IN UINTN  Count
  )
{
  for ( ; (Count > 0) && !IsFull (); Count--) {
    mBuffer[mCount++] = Character;
  }
}

//
// Copies the literal run at Format into the buffer, as far as it fits, and
// returns where it stopped: at the character that ends the run, or where
// the buffer filled. A debug message is mostly literal text, so the run
// is taken eight characters at a time once Format is 8-byte aligned. An
// aligned word never crosses a page, so the few bytes it reads beyond the
// end of the format can never fault; they are never stored (which is why
// the address sanitizer is told to leave this function alone).
//
__attribute__ ((no_sanitize ("address"))) CONST CHAR8 *FORMATTER::CopyLiteral (IN CONST CHAR8 *Format)
{
  CHAR8       *Out;
  CHAR8 *CONST End = mBuffer + mRoom;
  UINT64       Word;

  Out = mBuffer + mCount;
  for (; ((UINTN)Format % sizeof (UINT64)) != 0; Format++, Out++) {
    if ((Out == End) || IsRunEnd (*Format)) {
      mCount = (UINTN)(Out - mBuffer);
      return Format;
    }

    *Out = *Format;
  }

  for (; (UINTN)(End - Out) >= sizeof (UINT64); Format += sizeof (UINT64), Out += sizeof (UINT64)) {
    __builtin_memcpy (&Word, Format, sizeof (UINT64));
    if (WordHasRunEnd (Word)) {
      break;
    }

    __builtin_memcpy (Out, &Word, sizeof (UINT64));
  }

  for (; (Out != End) && !IsRunEnd (*Format); Format++, Out++) {
    *Out = *Format;
  }

  mCount = (UINTN)(Out - mBuffer);
  return Format;
}

//
// Reads a width or precision: a decimal number, saturating at
// MAX_FIELD_NUMBER, or '*' for a 32-bit signed argument. IsNegative tells
// whether that argument was negative; Value is then its magnitude.
// Returns the position after the number.
//
__attribute__ ((noinline))
CONST CHAR8 *
FORMATTER::ParseFieldNumber (
  IN  CONST CHAR8  *Format,
  OUT UINTN        *Value,
  OUT bool         *IsNegative
  )
{
  INT32  Argument;

  *Value      = 0;
  *IsNegative = false;
  if (*Format == '*') {
    Argument    = (INT32)mArguments.Next (false);
    *IsNegative = (Argument < 0);
    *Value      = (Argument < 0) ? 0 - (UINTN)(INT64)Argument : (UINTN)Argument;
    return Format + 1;
  }

  for ( ; (*Format >= '0') && (*Format <= '9'); Format++) {
    *Value = *Value * 10 + (UINTN)(*Format - '0');
    if (*Value > MAX_FIELD_NUMBER) {
      *Value = MAX_FIELD_NUMBER;
    }
  }

  return Format;
}

//
// Reads the flags, width and precision of one conversion, starting just
// after its '%'. A negative '*' width means '-', a negative '*' precision
// none. Returns the position after them (a size prefix or the conversion
// character).
//
CONST CHAR8 *
FORMATTER::ParseField (
  IN CONST CHAR8  *Format
  )
{
  UINTN  Position;
  bool   IsNegative;

  for ( ; (Position = PositionIn (mFlagCharacters, *Format)) < FLAG_CHARACTER_COUNT; Format++) {
    mField.Flags |= (UINT8)(1 << Position);
  }

  Format = ParseFieldNumber (Format, &mField.Width, &IsNegative);
  if (IsNegative) {
    mField.Flags |= FLAG_LEFT_JUSTIFY;
  }

  if (*Format == '.') {
    Format = ParseFieldNumber (Format + 1, &mField.Precision, &IsNegative);
    if (!IsNegative) {
      mField.Flags |= FLAG_HAS_PRECISION;
    }
  }

  return Format;
}

//
// Converts a number: %d and %i (signed), %u, %x, %X, each 32-bit or 64-bit
// with 'l', and %p (UINTN, 16 uppercase hex digits); Conversion is the
// position in mNumberConversions. Precision is the minimum number of
// digits; the '0' flag fills the width with zeros after the sign unless a
// precision, '-' or ',' is given. ',' separates thousands of decimal
// numbers.
//
__attribute__ ((noinline))
void
FORMATTER::ConvertNumber (
  IN UINTN  Conversion
  )
{
  UINT64  Value;
  UINT32  Radix;
  UINTN   Digits;

  if (Conversion == POINTER) {
    mField.Flags    |= FLAG_HAS_PRECISION | FLAG_LONG;
    mField.Precision = POINTER_HEX_DIGITS;
  }

  //
  // %X pads its width with zeros without being asked.
  //
  if (Conversion == FIRST_UPPERCASE_HEX) {
    mField.Flags |= FLAG_ZERO_PAD;
  }

  Value = mArguments.Next (mField.Has (FLAG_LONG));
  if (Conversion < FIRST_UNSIGNED) {
    if (!mField.Has (FLAG_LONG)) {
      Value = (UINT64)(INT64)(INT32)Value;
    }

    if ((INT64)Value < 0) {
      mConverted.Sign = '-';
      Value           = 0 - Value;
    } else if (mField.Has (FLAG_PLUS_SIGN)) {
      mConverted.Sign = '+';
    } else if (mField.Has (FLAG_SPACE_SIGN)) {
      mConverted.Sign = ' ';
    }
  }

  Radix             = (Conversion < FIRST_HEX) ? 10 : 16;
  Digits            = mText.PrependNumber (
                              Value,
                              Radix,
                              1,
                              mField.Has (FLAG_COMMA) && (Radix == 10)
                              );
  mConverted.Text   = mText.Start ();
  mConverted.Length = mText.Length ();
  if (mField.Has (FLAG_HAS_PRECISION)) {
    mConverted.Zeros = (mField.Precision > Digits) ? mField.Precision - Digits : 0;
  } else {
    mConverted.ZeroFill = (mField.Flags & (FLAG_ZERO_PAD | FLAG_LEFT_JUSTIFY | FLAG_COMMA)) == FLAG_ZERO_PAD;
  }
}

//
// Converts a text: %a (ASCII string), %s (UCS-2 string), %r (status name,
// or for a status without one its low 32 bits as eight uppercase hex
// digits) and %g (GUID in registry form, read byte by byte so that it may
// sit at any alignment). Each takes a UINTN-sized argument. The text is
// all of the string, or at most Precision characters when a precision is
// given; characters beyond those printed are not read. A NULL string or
// GUID prints a placeholder and is never dereferenced.
//
void
FORMATTER::ConvertText (
  IN CHAR8  Conversion
  )
{
  UINTN        Argument;
  CONST VOID   *Text;
  CONST UINT8  *Guid;
  UINTN        Limit;
  UINTN        Room;
  UINTN        Length;

  Argument = (UINTN)mArguments.Next (true);
  Text     = (CONST VOID *)Argument;
  if (Conversion == 's') {
    mConverted.Wide = true;
  } else if (Conversion == 'r') {
    Text = StatusName (Argument);
    if (Text == NULL) {
      mText.PrependNumber (Argument & 0xFFFFFFFF, 16, STATUS_HEX_DIGITS, false);
      Text = mText.Start ();
    }
  } else if ((Conversion == 'g') && (Text != NULL)) {
    Guid = (CONST UINT8 *)Text;
    for (UINTN Position = sizeof (EFI_GUID); Position-- > 0; ) {
      mText.PrependNumber (Guid[mGuidPrintOrder[Position]], 16, 2, false);
      if ((Position == 4) || (Position == 6) || (Position == 8) || (Position == 10)) {
        mText.Prepend ('-');
      }
    }

    Text = mText.Start ();
  }

  if (Text == NULL) {
    Text            = (Conversion == 'g') ? mNullGuid : mNullString;
    mConverted.Wide = false;
  }

  //
  // Only what can be printed is read: at most the precision, and at most
  // the room left in the buffer, or the field width when that is larger
  // (a right-justified text must be measured up to the width to know its
  // padding).
  //
  Limit = mField.Has (FLAG_HAS_PRECISION) ? mField.Precision : ~(UINTN)0;
  Room  = RoomLeft ();
  if (!mField.Has (FLAG_LEFT_JUSTIFY) && (mField.Width > Room)) {
    Room = mField.Width;
  }

  if (Limit > Room) {
    Limit = Room;
  }

  mConverted.Text = Text;
  if (mConverted.Wide) {
    for (Length = 0; (Length < Limit) && (((CONST CHAR16 *)Text)[Length] != 0); Length++) {
    }
  } else if ((mField.Width == 0) || mField.Has (FLAG_LEFT_JUSTIFY)) {
    //
    // Nothing goes before the text, and Limit is within the room: copy it
    // as it is measured.
    //
    CONST CHAR8  *In  = (CONST CHAR8 *)Text;
    CHAR8        *Out = mBuffer + mCount;

    for (Length = 0; (Length < Limit) && (In[Length] != '\0'); Length++) {
      Out[Length] = In[Length];
    }

    mCount            += Length;
    mConverted.Printed = true;
  } else {
    for (Length = 0; (Length < Limit) && (((CONST CHAR8 *)Text)[Length] != '\0'); Length++) {
    }
  }

  mConverted.Length = Length;
}

//
// Prints the converted text, padded with spaces to the field width: before
// it, or after it with '-'.
//
void
FORMATTER::PrintField (
  VOID
  )
{
  UINTN  Length;
  UINTN  Padding;

  Length  = ((mConverted.Sign != 0) ? 1 : 0) + mConverted.Zeros + mConverted.Length;
  Padding = (mField.Width > Length) ? mField.Width - Length : 0;
  if (mConverted.ZeroFill) {
    mConverted.Zeros = Padding;
    Padding          = 0;
  }

  if (!mConverted.Printed) {
    if (!mField.Has (FLAG_LEFT_JUSTIFY)) {
      PutRepeated (' ', Padding);
    }

    if (mConverted.Sign != 0) {
      Put (mConverted.Sign);
    }

    PutRepeated ('0', mConverted.Zeros);
    Length = (mConverted.Length < RoomLeft ()) ? mConverted.Length : RoomLeft ();
    if (mConverted.Wide) {
      for (UINTN Index = 0; Index < Length; Index++) {
        mBuffer[mCount++] = (CHAR8)(((CONST CHAR16 *)mConverted.Text)[Index] & 0xFF);
      }
    } else {
      for (CONST CHAR8 *Text = (CONST CHAR8 *)mConverted.Text; Length > 0; Length--) {
        mBuffer[mCount++] = *Text++;
      }
    }
  }

  if (mField.Has (FLAG_LEFT_JUSTIFY)) {
    PutRepeated (' ', Padding);
  }
}

//
// Prints one conversion; Format points just after its '%'. Returns the
// position after the conversion character, or the terminating NUL of an
// incomplete conversion at the end of the format.
//
__attribute__ ((noinline))
CONST CHAR8 *
FORMATTER::PrintConversion (
  IN CONST CHAR8  *Format
  )
{
  UINTN  Number;

  mField     = {};
  mConverted = {};
  mText.Clear ();

  //
  // Flags, widths and precisions are all below 'A'; most conversions have
  // none, and go straight to their letter (or size prefix).
  //
  if (*Format < 'A') {
    Format = ParseField (Format);
    if (*Format == '\0') {
      return Format;
    }
  }

  for ( ; (*Format == 'l') || (*Format == 'L'); Format++) {
    mField.Flags |= FLAG_LONG;
  }

  if (*Format == '\0') {
    return Format;
  }

  Number = PositionIn (mNumberConversions, *Format);
  if (Number < NUMBER_CONVERSION_COUNT) {
    ConvertNumber (Number);
  } else if (PositionIn (mTextConversions, *Format) < TEXT_CONVERSION_COUNT) {
    ConvertText (*Format);
  } else {
    //
    // %c prints its character even when it is NUL. "%%" and any unknown
    // conversion print the conversion character itself and take no
    // argument.
    //
    mText.Prepend ((*Format == 'c') ? (CHAR8)mArguments.Next (false) : *Format);
    mConverted.Text   = mText.Start ();
    mConverted.Length = 1;
  }

  PrintField ();
  return Format + 1;
}

//
// Prints a whole format. "\n" prints CR LF, and a CR LF already in the
// format prints as it stands. Returns the number of characters written,
// after which it writes the NUL.
//
UINTN
FORMATTER::Print (
  IN CONST CHAR8  *Format
  )
{
  for (Format = CopyLiteral (Format); (*Format != '\0') && !IsFull (); Format = CopyLiteral (Format)) {
    if (*Format == '%') {
      Format = PrintConversion (Format + 1);
      continue;
    }

    //
    // A CR LF of the format prints as its LF alone would: CR LF.
    //
    if ((Format[0] == '\r') && (Format[1] == '\n')) {
      Format++;
    }

    if (*Format == '\n') {
      Put ('\r');
    }

    Put (*Format++);
  }

  mBuffer[mCount] = '\0';
  return mCount;
}

//
// The formatter behind every entry point.
//
UINTN
FormatIntoBuffer (
  OUT    CHAR8          *StartOfBuffer,
  IN     UINTN          BufferSize,
  IN     CONST CHAR8    *FormatString,
  IN OUT ARGUMENT_LIST  &Arguments
  )
{
  if ((StartOfBuffer == NULL) || (BufferSize == 0)) {
    return 0;
  }

  //
  // A nonzero PcdMaximumAsciiStringLength bounds the text; 0 means no limit.
  //
  if ((PcdGet32 (PcdMaximumAsciiStringLength) != 0) && (BufferSize > PcdGet32 (PcdMaximumAsciiStringLength) + 1ULL)) {
    BufferSize = PcdGet32 (PcdMaximumAsciiStringLength) + 1ULL;
  }

  FORMATTER  Formatter (StartOfBuffer, BufferSize - 1, Arguments);

  return Formatter.Print ((FormatString != NULL) ? FormatString : "");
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
