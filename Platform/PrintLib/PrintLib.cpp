/** @file
  PrintLib: ASCII formatting into a caller's buffer.

  One formatter serves every entry point, in one pass over the format:
  literal text is found sixteen characters at a time and copied in whole
  pieces, each conversion goes straight from its letter to its code, and
  output stops as soon as the buffer is full, so no width, precision or
  argument costs more work than the buffer can hold. Only the arguments a
  format names are read, and of a string argument only the characters
  that are printed (or, before a right-justified field, measured up to its
  width).

  Debug messages are mostly literal text with a few bare %a, %d and %r
  conversions; those paths are the short ones. Every other conversion ends
  in one field printer (padding, sign, zeros, text), and every number in
  one digit loop. The library is also kept small for the image's size
  budget: the status names are one packed text that needs no pointer, and
  so no relocation, per name.
**/
#include <Library/PrintLib.h>
#include <Library/PcdLib.h>

#include <emmintrin.h>

namespace {

//
// Placeholders for pointer arguments that are NULL; the argument is never
// dereferenced.
//
constexpr CHAR8 mNullString[] = "<null string>";
constexpr CHAR8 mNullGuid[] = "<null guid>";

//
// Names printed by %r, as the UEFI standard names the codes: one NUL-ended
// name per code, first for the warning codes 0 (success) to 5, then for the
// error codes 0 to 33. An empty name is a code without one. Packed into one
// string, the names need no pointer each, and so no relocation.
//
constexpr CHAR8 mStatusNames[] = "Success\0"                  // EFI_SUCCESS
                                 "Warning Unknown Glyph\0"    // EFI_WARN_UNKNOWN_GLYPH
                                 "Warning Delete Failure\0"   // EFI_WARN_DELETE_FAILURE
                                 "Warning Write Failure\0"    // EFI_WARN_WRITE_FAILURE
                                 "Warning Buffer Too Small\0" // EFI_WARN_BUFFER_TOO_SMALL
                                 "Warning Stale Data\0"       // EFI_WARN_STALE_DATA
                                 "\0"                         // 0: no error code
                                 "Load Error\0"               // EFI_LOAD_ERROR
                                 "Invalid Parameter\0"        // EFI_INVALID_PARAMETER
                                 "Unsupported\0"              // EFI_UNSUPPORTED
                                 "Bad Buffer Size\0"          // EFI_BAD_BUFFER_SIZE
                                 "Buffer Too Small\0"         // EFI_BUFFER_TOO_SMALL
                                 "Not Ready\0"                // EFI_NOT_READY
                                 "Device Error\0"             // EFI_DEVICE_ERROR
                                 "Write Protected\0"          // EFI_WRITE_PROTECTED
                                 "Out of Resources\0"         // EFI_OUT_OF_RESOURCES
                                 "Volume Corrupt\0"           // EFI_VOLUME_CORRUPTED
                                 "Volume Full\0"              // EFI_VOLUME_FULL
                                 "No Media\0"                 // EFI_NO_MEDIA
                                 "Media changed\0"            // EFI_MEDIA_CHANGED
                                 "Not Found\0"                // EFI_NOT_FOUND
                                 "Access Denied\0"            // EFI_ACCESS_DENIED
                                 "No Response\0"              // EFI_NO_RESPONSE
                                 "No mapping\0"               // EFI_NO_MAPPING
                                 "Time out\0"                 // EFI_TIMEOUT
                                 "Not started\0"              // EFI_NOT_STARTED
                                 "Already started\0"          // EFI_ALREADY_STARTED
                                 "Aborted\0"                  // EFI_ABORTED
                                 "ICMP Error\0"               // EFI_ICMP_ERROR
                                 "TFTP Error\0"               // EFI_TFTP_ERROR
                                 "Protocol Error\0"           // EFI_PROTOCOL_ERROR
                                 "Incompatible Version\0"     // EFI_INCOMPATIBLE_VERSION
                                 "Security Violation\0"       // EFI_SECURITY_VIOLATION
                                 "CRC Error\0"                // EFI_CRC_ERROR
                                 "End of Media\0"             // EFI_END_OF_MEDIA
                                 "\0"                         // 29: unnamed
                                 "\0"                         // 30: unnamed
                                 "End of File\0"              // EFI_END_OF_FILE
                                 "Invalid Language\0"         // EFI_INVALID_LANGUAGE
                                 "Compromised Data";          // EFI_COMPROMISED_DATA

constexpr UINTN WARNING_CODES = EFI_WARN_STALE_DATA + 1;
constexpr UINTN ERROR_CODES = (EFI_COMPROMISED_DATA & ~MAX_BIT) + 1;
constexpr UINTN STATUS_NAME_COUNT = WARNING_CODES + ERROR_CODES;

//
// The names as %r reads them: one text holding every name, without the
// NULs and with a name that occurs inside an earlier one ("Buffer Too
// Small") stored once, and for each code an entry with its name's offset
// in the text (low NAME_OFFSET_BITS bits) and its length (the bits above).
// Both are worked out at compile time from mStatusNames, so that %r finds
// a name and its length with one lookup instead of walking the names
// before it. A code without a standard name has index STATUS_NAME_COUNT,
// whose entry is an empty name.
//
constexpr UINTN NAME_OFFSET_BITS = 10;

//
// The names packed, worked out in one pass over mStatusNames: each name is
// looked for in the text so far, and appended when it is not there.
//
struct PACKED_STATUS_NAMES {
  UINT16 Entry[STATUS_NAME_COUNT + 1];
  CHAR8  Text[sizeof (mStatusNames)];
  UINTN  Length;
};

constexpr PACKED_STATUS_NAMES PackStatusNames (VOID)
{
  PACKED_STATUS_NAMES Packed{};
  UINTN               Start = 0;

  for (UINTN Index = 0; Index < STATUS_NAME_COUNT; Index++) {
    UINTN Length = 0;
    UINTN Offset = 0;

    while (mStatusNames[Start + Length] != '\0') {
      Length++;
    }

    for (; Offset + Length <= Packed.Length; Offset++) {
      UINTN Matched = 0;

      while ((Matched < Length) && (Packed.Text[Offset + Matched] == mStatusNames[Start + Matched])) {
        Matched++;
      }

      if (Matched == Length) {
        break;
      }
    }

    if (Offset + Length > Packed.Length) {
      Offset = Packed.Length;
      for (UINTN Position = 0; Position < Length; Position++) {
        Packed.Text[Packed.Length++] = mStatusNames[Start + Position];
      }
    }

    Packed.Entry[Index] = (UINT16)(Offset | (Length << NAME_OFFSET_BITS));
    Start += Length + 1;
  }

  return Packed;
}

constexpr PACKED_STATUS_NAMES mPackedStatusNames = PackStatusNames ();

struct STATUS_NAME_TABLE {
  UINT16 Entry[STATUS_NAME_COUNT + 1];
  CHAR8  Text[mPackedStatusNames.Length];
};

constexpr STATUS_NAME_TABLE BuildStatusNameTable (VOID)
{
  STATUS_NAME_TABLE Table{};

  for (UINTN Index = 0; Index <= STATUS_NAME_COUNT; Index++) {
    Table.Entry[Index] = mPackedStatusNames.Entry[Index];
  }

  for (UINTN Position = 0; Position < mPackedStatusNames.Length; Position++) {
    Table.Text[Position] = mPackedStatusNames.Text[Position];
  }

  return Table;
}

constexpr STATUS_NAME_TABLE mStatusNameTable = BuildStatusNameTable ();

static_assert (mPackedStatusNames.Length <= (1U << NAME_OFFSET_BITS), "a name's offset fits in its entry");

//
// The index of a status code's name, or STATUS_NAME_COUNT for a code
// outside the standard's ranges.
//
constexpr UINTN StatusNameIndex (IN EFI_STATUS Status)
{
  if ((Status & MAX_BIT) != 0) {
    return ((Status & ~MAX_BIT) < ERROR_CODES) ? WARNING_CODES + (Status & ~MAX_BIT) : STATUS_NAME_COUNT;
  }

  return (Status < WARNING_CODES) ? Status : STATUS_NAME_COUNT;
}

//
// The name at Index and its length; the length is 0 for a code without
// a name.
//
constexpr CONST CHAR8 *StatusName (IN UINTN Index)
{
  return &mStatusNameTable.Text[mStatusNameTable.Entry[Index] & ((1U << NAME_OFFSET_BITS) - 1)];
}

constexpr UINTN StatusNameLength (IN UINTN Index)
{
  return (UINTN)(mStatusNameTable.Entry[Index] >> NAME_OFFSET_BITS);
}

//
// Checks of the name list at compile time: one name per code, each at its
// code (the names beside the gaps and at the ends are checked).
//
template <UINTN SIZE> constexpr UINTN NameCount (IN CONST CHAR8 (&List)[SIZE])
{
  UINTN Count = 0;

  for (UINTN Index = 0; Index < SIZE; Index++) {
    Count += (List[Index] == '\0') ? 1 : 0;
  }

  return Count;
}

constexpr bool IsStatusName (IN EFI_STATUS Status, IN CONST CHAR8 *Name)
{
  UINTN Index = StatusNameIndex (Status);
  UINTN Length = StatusNameLength (Index);

  for (UINTN Position = 0; Position < Length; Position++) {
    if (StatusName (Index)[Position] != Name[Position]) {
      return false;
    }
  }

  return Name[Length] == '\0';
}

constexpr UINTN LongestStatusName (VOID)
{
  UINTN Longest = 0;

  for (UINTN Index = 0; Index < STATUS_NAME_COUNT; Index++) {
    Longest = (StatusNameLength (Index) > Longest) ? StatusNameLength (Index) : Longest;
  }

  return Longest;
}

static_assert (NameCount (mStatusNames) == STATUS_NAME_COUNT, "one name per status code");
static_assert (IsStatusName (EFI_SUCCESS, "Success"), "status names in code order");
static_assert (IsStatusName (EFI_WARN_STALE_DATA, "Warning Stale Data"), "status names in code order");
static_assert (IsStatusName (EFI_LOAD_ERROR, "Load Error"), "status names in code order");
static_assert (IsStatusName (EFI_NOT_FOUND, "Not Found"), "status names in code order");
static_assert (IsStatusName (EFI_END_OF_MEDIA, "End of Media"), "status names in code order");
static_assert (IsStatusName (EFI_END_OF_FILE, "End of File"), "status names in code order");
static_assert (IsStatusName (EFI_COMPROMISED_DATA, "Compromised Data"), "status names in code order");
static_assert (LongestStatusName () < (1U << (16 - NAME_OFFSET_BITS)), "a name's length fits in its entry");
static_assert (IsStatusName (ENCODE_ERROR (0), "") && IsStatusName (ENCODE_ERROR (29), "") &&
                   IsStatusName (ENCODE_ERROR (34), "") && IsStatusName (ENCODE_WARNING (6), ""),
               "codes without a name");

//
// Widths and precisions written in a format saturate here; the buffer
// limits the output long before.
//
constexpr UINTN MAX_FIELD_NUMBER = 0xFFFFFFFF;

//
// The scratch text of a conversion: a number is written so that it ends at
// NUMBER_END (at most 20 decimal digits of a 64-bit value, 6 thousands
// separators and a sign), a GUID in registry form (8-4-4-4-12) from the
// start.
//
constexpr UINTN NUMBER_END = 27;
constexpr UINTN GUID_TEXT_LENGTH = 36;
constexpr UINTN SCRATCH_LENGTH = GUID_TEXT_LENGTH;

static_assert (SCRATCH_LENGTH >= NUMBER_END, "scratch text holds a number");

//
// Digits of %p and of the %r fallback.
//
constexpr UINTN POINTER_HEX_DIGITS = sizeof (UINTN) * 2;
constexpr UINTN STATUS_HEX_DIGITS = 8;

//
// The bytes of a GUID in the order its registry form prints them: Data1,
// Data2 and Data3 are little-endian numbers, Data4 is a byte array. A dash
// follows the bytes printed at positions 3, 5, 7 and 9.
//
constexpr UINT8  mGuidPrintOrder[sizeof (EFI_GUID)] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr UINT32 GUID_DASHES_AFTER = (1 << 3) | (1 << 5) | (1 << 7) | (1 << 9);

static_assert (OFFSET_OF (EFI_GUID, Data2) == 4 && OFFSET_OF (EFI_GUID, Data3) == 6, "GUID print order");

//
// Arguments. In the x64 calling convention that EFIAPI names, every
// variadic argument takes one 8-byte slot (a 32-bit one in its low half,
// anything larger by reference) and a VA_LIST is the address of the next
// slot: the layout of a BASE_LIST. So both kinds of list are read as
// slots, one per argument, and a 32-bit argument is the low half of its
// slot.
//
static_assert (sizeof (UINTN) == sizeof (UINT64), "an argument slot is 64 bits");
static_assert (sizeof (VA_LIST) == sizeof (BASE_LIST), "a VA_LIST is the address of the next slot");

//
// Flags of a conversion, one bit each. The flag characters of a format
// are mFlagCharacters, each setting the bit of its position.
//
constexpr CHAR8 mFlagCharacters[] = "-0+ ,";
constexpr UINT8 FLAG_LEFT_JUSTIFY = 0x01;  // '-'
constexpr UINT8 FLAG_ZERO_PAD = 0x02;      // '0'
constexpr UINT8 FLAG_PLUS_SIGN = 0x04;     // '+'
constexpr UINT8 FLAG_SPACE_SIGN = 0x08;    // ' '
constexpr UINT8 FLAG_COMMA = 0x10;         // ','
constexpr UINT8 FLAG_LONG = 0x20;          // 'l' or 'L'
constexpr UINT8 FLAG_HAS_PRECISION = 0x40; // '.'

static_assert ((sizeof (mFlagCharacters) == 6) && (mFlagCharacters[4] == ','), "one flag bit per flag character");

//
// The conversions that take an argument, at the positions PrintField
// tells apart: the texts, the signed and unsigned decimal numbers, the
// hex numbers, and the character. Any other conversion character prints
// itself and takes none.
//
constexpr CHAR8 mConversions[] = "asrgdiuxXpc";
constexpr UINTN CONVERSION_NUMBER = 4;          // 'd'
constexpr UINTN CONVERSION_UNSIGNED = 6;        // 'u'
constexpr UINTN CONVERSION_HEX = 7;             // 'x'
constexpr UINTN CONVERSION_ZERO_PADDED_HEX = 8; // 'X'
constexpr UINTN CONVERSION_POINTER = 9;         // 'p'
constexpr UINTN CONVERSION_CHARACTER = 10;      // 'c'
constexpr UINTN CONVERSION_NONE = 11;

static_assert ((mConversions[CONVERSION_NUMBER] == 'd') && (mConversions[CONVERSION_UNSIGNED] == 'u') &&
                   (mConversions[CONVERSION_HEX] == 'x') && (mConversions[CONVERSION_ZERO_PADDED_HEX] == 'X') &&
                   (mConversions[CONVERSION_POINTER] == 'p') && (mConversions[CONVERSION_CHARACTER] == 'c') &&
                   (sizeof (mConversions) == CONVERSION_NONE + 1),
               "conversions in the order PrintField reads them");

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
// The run ends among the sixteen characters of Block, one bit each (bit n
// for character n): the characters below RUN_END_CONTROLS, and the '%'
// characters. SSE2 is part of every x64 processor and of the x64 calling
// convention.
//
constexpr UINTN BLOCK_SIZE = sizeof (__m128i);

inline UINT32 RunEnds (IN __m128i Block)
{
  __m128i Controls;
  __m128i Percents;

  Controls = _mm_cmpeq_epi8 (_mm_min_epu8 (Block, _mm_set1_epi8 (RUN_END_CONTROLS - 1)), Block);
  Percents = _mm_cmpeq_epi8 (Block, _mm_set1_epi8 ('%'));
  return (UINT32)_mm_movemask_epi8 (_mm_or_si128 (Controls, Percents));
}

//
// Eight characters at Text, in memory order from the low byte, at any
// alignment.
//
inline UINT64 LoadWord (IN CONST CHAR8 *Text)
{
  UINT64 Word;

  __builtin_memcpy (&Word, Text, sizeof (Word));
  return Word;
}

inline void StoreWord (OUT CHAR8 *Out, IN UINT64 Word)
{
  __builtin_memcpy (Out, &Word, sizeof (Word));
}

//
// Copies the first and the last characters of the Count characters at
// Text to Out, reading and storing none beyond them: two overlapping
// pieces of the largest size that fits, up to 16 characters each. A text
// of up to 32 characters is copied whole; of a longer one, the characters
// between are left to the caller.
//
constexpr UINTN MAX_WHOLE_COPY = 2 * BLOCK_SIZE;

//
// Copies the first and the last sizeof (PIECE) of the Count characters at
// Text (Count at least sizeof (PIECE)), both read before either is stored.
//
template <typename PIECE> inline void CopyHeadAndTail (OUT CHAR8 *Out, IN CONST CHAR8 *Text, IN UINTN Count)
{
  PIECE Head;
  PIECE Tail;

  __builtin_memcpy (&Head, Text, sizeof (Head));
  __builtin_memcpy (&Tail, Text + Count - sizeof (Tail), sizeof (Tail));
  __builtin_memcpy (Out, &Head, sizeof (Head));
  __builtin_memcpy (Out + Count - sizeof (Tail), &Tail, sizeof (Tail));
}

void EFIAPI CopyEnds (OUT CHAR8 *Out, IN CONST CHAR8 *Text, IN UINTN Count)
{
  if (Count >= BLOCK_SIZE) {
    CopyHeadAndTail<__m128i> (Out, Text, Count);
  } else if (Count >= sizeof (UINT64)) {
    CopyHeadAndTail<UINT64> (Out, Text, Count);
  } else if (Count >= sizeof (UINT32)) {
    CopyHeadAndTail<UINT32> (Out, Text, Count);
  } else if (Count >= sizeof (UINT16)) {
    CopyHeadAndTail<UINT16> (Out, Text, Count);
  } else if (Count == 1) {
    *Out = *Text;
  }
}

static_assert ((LongestStatusName () <= MAX_WHOLE_COPY) && (NUMBER_END <= MAX_WHOLE_COPY),
               "a status name and a number are each copied whole");

//
// How WriteNumber writes a number: the fewest digits (low bits, at least
// 1), in hex rather than decimal, and with ',' between groups of three
// digits. Hex digits above 9 are A..F for every hex conversion, as
// firmware print libraries print them (%x too, unlike C).
//
constexpr UINT32 NUMBER_MINIMUM_DIGITS = 0xFF;
constexpr UINT32 NUMBER_HEX = 0x100;
constexpr UINT32 NUMBER_COMMA = 0x200;

//
// Writes Value as Style says so that it ends just before End, and returns
// where it starts.
//
CHAR8 *EFIAPI WriteNumber (OUT CHAR8 *End, IN UINT64 Value, IN UINT32 Style)
{
  UINT32 Count;

  for (Count = 0; (Value != 0) || (Count < (Style & NUMBER_MINIMUM_DIGITS)); Count++) {
    if (((Style & NUMBER_COMMA) != 0) && (Count != 0) && (Count % 3 == 0)) {
      *--End = ',';
    }

    if ((Style & NUMBER_HEX) != 0) {
      *--End = (CHAR8)(((Value & 0xF) < 10) ? '0' + (Value & 0xF) : 'A' - 10 + (Value & 0xF));
      Value >>= 4;
    } else {
      *--End = (CHAR8)('0' + Value % 10);
      Value /= 10;
    }
  }

  return End;
}

//
// The text %r prints for Status: its name, or for a status without one
// its low 32 bits as eight hex digits, written so that they end just
// before End. *Length receives the text's length.
//
CONST CHAR8 *EFIAPI StatusText (IN UINT64 Status, OUT CHAR8 *End, OUT UINTN *Length)
{
  UINTN Index;

  Index = StatusNameIndex (Status);
  *Length = StatusNameLength (Index);
  if (*Length != 0) {
    return StatusName (Index);
  }

  *Length = STATUS_HEX_DIGITS;
  return WriteNumber (End, Status & 0xFFFFFFFF, NUMBER_HEX | STATUS_HEX_DIGITS);
}

//
// One formatting run: the caller's buffer and the arguments. mEnd is the
// place of the NUL, which Print always writes; nothing is written beyond
// it.
//
// The formatter's routines keep the calling convention of the entry
// points (EFIAPI), which every function has in the firmware build: in the
// host build a call between the two conventions would cost the ten vector
// registers they disagree on, saved and restored on every message.
//
class FORMATTER {
public:
  FORMATTER (CHAR8 *Buffer, UINTN Room, CONST UINT64 *Arguments)
      : mOut (Buffer), mEnd (Buffer + Room), mArgument (Arguments)
  {
  }

  CHAR8 *Print (CONST CHAR8 *Format);

private:
  UINTN RoomLeft () const { return (UINTN)(mEnd - mOut); }

  //
  // The next argument: 64 bits, or the low 32 bits of its slot.
  //
  UINT64 Next64 () { return *mArgument++; }
  UINT32 Next32 () { return (UINT32)*mArgument++; }

  CONST CHAR8 *EFIAPI                            CopyLiteral (CONST CHAR8 *Format);
  UINTN EFIAPI                                   CopyString (CONST CHAR8 *Text, UINTN Limit);
  void EFIAPI                                    PutText (CONST CHAR8 *Text, UINTN Length);
  void EFIAPI                                    PutRepeated (CHAR8 Character, UINTN Count);
  __attribute__ ((noinline)) CONST CHAR8 *EFIAPI PrintConversion (CONST CHAR8 *Format);
  __attribute__ ((noinline)) CONST CHAR8 *EFIAPI PrintField (CONST CHAR8 *Format);

  CHAR8        *mOut;
  CHAR8 *CONST  mEnd;
  CONST UINT64 *mArgument;
};

//
// Copies the literal run at Format into the buffer, as far as it fits, and
// returns where it stopped: at the character that ends the run, or where
// the buffer filled.
//
// The run is found sixteen characters at a time, in aligned blocks of the
// format. An aligned block never crosses a page, so the few bytes it reads
// beside the format can never fault; they are never stored (which is why
// the address sanitizer is told to leave this function alone). Whole
// blocks inside the run are stored as they are read; the run's first and
// last characters are then copied from the run itself.
//
__attribute__ ((no_sanitize ("address"))) inline CONST CHAR8 *EFIAPI FORMATTER::CopyLiteral (IN CONST CHAR8 *Format)
{
  CHAR8       *Out;
  CONST CHAR8 *Aligned;
  __m128i      Block;
  UINT32       Marks;
  UINTN        Room;
  UINTN        Index;
  UINTN        Length;

  Out = mOut;
  Room = RoomLeft ();

  //
  // Index counts the characters of the run found so far: the first block
  // holds BLOCK_SIZE - (Format % BLOCK_SIZE) of them.
  //
  Aligned = (CONST CHAR8 *)((UINTN)Format & ~(UINTN)(BLOCK_SIZE - 1));
  Index = BLOCK_SIZE - (UINTN)(Format - Aligned);
  Marks = RunEnds (_mm_load_si128 ((CONST __m128i *)Aligned)) >> (BLOCK_SIZE - Index);
  if (Marks == 0) {
    //
    // The first block held no NUL, so the next one is still the format's.
    // Whole blocks are stored as they are read, while they fit.
    //
    for (;;) {
      Block = _mm_load_si128 ((CONST __m128i *)(Format + Index));
      Marks = RunEnds (Block);
      if ((Marks != 0) || (Index + BLOCK_SIZE > Room)) {
        break;
      }

      _mm_storeu_si128 ((__m128i *)(Out + Index), Block);
      Index += BLOCK_SIZE;
    }

    Length = Index + ((Marks != 0) ? (UINTN)__builtin_ctz (Marks) : BLOCK_SIZE);
  } else {
    Length = (UINTN)__builtin_ctz (Marks);
  }

  if (Length > Room) {
    Length = Room;
  }

  CopyEnds (Out, Format, Length);
  mOut = Out + Length;
  return Format + Length;
}

//
// Prints the NUL-ended Text, at most Limit characters of it (Limit is at
// most the room left), and returns the number printed. No character after
// the last one printed, or after its NUL, is read: each group of eight
// characters is tested one by one, then copied as one word; the last piece
// is copied from characters already tested.
//
inline UINTN EFIAPI FORMATTER::CopyString (IN CONST CHAR8 *Text, IN UINTN Limit)
{
  CHAR8 *Out;
  UINTN  Length;
  UINTN  Count;

  Out = mOut;
  for (Length = 0;; Length += sizeof (UINT64)) {
    if (Limit - Length < sizeof (UINT64)) {
      for (Count = 0; (Length + Count < Limit) && (Text[Length + Count] != '\0'); Count++) {
      }

      break;
    }

    for (Count = 0; (Count < sizeof (UINT64)) && (Text[Length + Count] != '\0'); Count++) {
    }

    if (Count < sizeof (UINT64)) {
      break;
    }

    StoreWord (Out + Length, LoadWord (Text + Length));
  }

  //
  // The last piece: Count characters at Length.
  //
  if (Length + Count >= sizeof (UINT64)) {
    StoreWord (Out + Length + Count - sizeof (UINT64), LoadWord (Text + Length + Count - sizeof (UINT64)));
  } else {
    CopyEnds (Out, Text, Count);
  }

  Length += Count;
  mOut = Out + Length;
  return Length;
}

//
// Prints Length (at most MAX_WHOLE_COPY) characters of Text, a text of the
// formatter's own (a status name or a number), as far as they fit.
//
inline void EFIAPI FORMATTER::PutText (IN CONST CHAR8 *Text, IN UINTN Length)
{
  if (Length > RoomLeft ()) {
    Length = RoomLeft ();
  }

  CopyEnds (mOut, Text, Length);
  mOut += Length;
}

//
// Prints Count copies of Character, as far as they fit.
//
void EFIAPI FORMATTER::PutRepeated (IN CHAR8 Character, IN UINTN Count)
{
  if (Count > RoomLeft ()) {
    Count = RoomLeft ();
  }

  for (; Count > 0; Count--) {
    *mOut++ = Character;
  }
}

//
// Prints one conversion of any kind; Format points just after its '%'.
// Returns the position after the conversion character, or the terminating
// NUL of an incomplete conversion at the end of the format.
//
// %d and %i (signed), %u, %x and %X, each 32-bit or 64-bit with 'l', and
// %p (UINTN, 16 uppercase hex digits): precision is the minimum number of
// digits, and the '0' flag fills the width with zeros after the sign
// unless a precision, '-' or ',' is given; ',' separates thousands of
// decimal numbers; %X pads its width with zeros without being asked.
// %a (ASCII string), %s (UCS-2 string), %r (status name, or for a status
// without one its low 32 bits as eight uppercase hex digits) and %g (GUID
// in registry form, read byte by byte so that it may sit at any
// alignment) take a UINTN-sized argument and print all of the text, or at
// most Precision characters; a NULL string or GUID prints a placeholder
// and is never dereferenced. %c prints its character even when it is NUL;
// "%%" and any unknown conversion print the conversion character itself
// and take no argument. The text is padded with spaces to the width:
// before it, or after it with '-'.
//
CONST CHAR8 *EFIAPI FORMATTER::PrintField (IN CONST CHAR8 *Format)
{
  UINT8        Flags;
  UINTN        Width;
  UINTN        Precision;
  UINTN       *Field;
  INT32        Argument;
  UINTN        Position;
  bool         IsNegative;
  CHAR8        Conversion;
  CHAR8        Scratch[SCRATCH_LENGTH];
  CONST CHAR8 *Text;
  UINTN        CharacterSize;
  bool         CallerText;
  UINTN        Length;
  CHAR8        Sign;
  UINTN        Zeros;
  UINTN        Padding;
  UINT64       Value;
  UINTN        Digits;
  UINT32       Style;
  UINTN        Kind;
  bool         ZeroFill;

  Flags = 0;
  Width = 0;
  Precision = 0;

  //
  // Flags, widths and precisions are all below 'A'.
  //
  if (*Format < 'A') {
    for (;; Format++) {
      for (Position = 0; (mFlagCharacters[Position] != '\0') && (mFlagCharacters[Position] != *Format); Position++) {
      }

      if (mFlagCharacters[Position] == '\0') {
        break;
      }

      Flags |= (UINT8)(1 << Position);
    }

    //
    // The width, then after a '.' the precision: a decimal number,
    // saturating at MAX_FIELD_NUMBER, or '*' for a 32-bit signed argument.
    // A negative '*' width means '-', a negative '*' precision none.
    //
    for (Field = &Width;; Field = &Precision) {
      IsNegative = false;
      if (*Format == '*') {
        Argument = (INT32)Next32 ();
        IsNegative = (Argument < 0);
        *Field = (Argument < 0) ? 0 - (UINTN)(INT64)Argument : (UINTN)Argument;
        Format++;
      } else {
        for (*Field = 0; (*Format >= '0') && (*Format <= '9'); Format++) {
          *Field = *Field * 10 + (UINTN)(*Format - '0');
          if (*Field > MAX_FIELD_NUMBER) {
            *Field = MAX_FIELD_NUMBER;
          }
        }
      }

      if (Field == &Precision) {
        Flags |= IsNegative ? 0 : FLAG_HAS_PRECISION;
        break;
      }

      Flags |= IsNegative ? FLAG_LEFT_JUSTIFY : 0;
      if (*Format != '.') {
        break;
      }

      Format++;
    }
  }

  //
  // 'l' and 'L' are the only characters that read as 'l' with bit 5 set.
  //
  for (; (*Format | 0x20) == 'l'; Format++) {
    Flags |= FLAG_LONG;
  }

  Conversion = *Format;
  if (Conversion == '\0') {
    return Format;
  }

  //
  // Each conversion sets its text, Length characters at Text, each
  // CharacterSize bytes apart (2 for UCS-2, printing the low byte), and a
  // number its sign and zeros. A character is printed as a sign with no
  // text.
  //
  CharacterSize = 1;
  Sign = 0;
  Zeros = 0;
  ZeroFill = false;
  for (Kind = 0; (mConversions[Kind] != '\0') && (mConversions[Kind] != Conversion); Kind++) {
  }

  Value = (Kind < CONVERSION_NONE) ? Next64 () : 0;
  if (Kind < CONVERSION_NUMBER) {
    Text = (CONST CHAR8 *)(UINTN)Value;
    CallerText = false;
    if (Conversion == 'r') {
      Text = StatusText (Value, &Scratch[NUMBER_END], &Length);
    } else if (Text == NULL) {
      Text = (Conversion == 'g') ? mNullGuid : mNullString;
      Length = (Conversion == 'g') ? sizeof (mNullGuid) - 1 : sizeof (mNullString) - 1;
    } else if (Conversion == 'g') {
      CHAR8 *Digit = Scratch;

      for (Position = 0; Position < sizeof (EFI_GUID); Position++) {
        Digit = WriteNumber (Digit + 2, ((CONST UINT8 *)Text)[mGuidPrintOrder[Position]], NUMBER_HEX | 2) + 2;
        if (((GUID_DASHES_AFTER >> Position) & 1) != 0) {
          *Digit++ = '-';
        }
      }

      Text = Scratch;
      Length = GUID_TEXT_LENGTH;
    } else {
      //
      // A string of the caller's: only what can be printed is read, at
      // most the precision, and at most the room left in the buffer, or
      // the field width when that is larger (a right-justified text must
      // be measured up to the width to know its padding).
      //
      CallerText = true;
      CharacterSize = (Conversion == 's') ? sizeof (CHAR16) : 1;
      Length = RoomLeft ();
      if (((Flags & FLAG_LEFT_JUSTIFY) == 0) && (Width > Length)) {
        Length = Width;
      }
    }

    if (((Flags & FLAG_HAS_PRECISION) != 0) && (Precision < Length)) {
      Length = Precision;
    }

    if (CallerText) {
      for (Position = 0; Position < Length; Position++) {
        if (((CharacterSize == 1) ? (UINT16)Text[Position] : ((CONST CHAR16 *)Text)[Position]) == 0) {
          break;
        }
      }

      Length = Position;
    }
  } else if (Kind < CONVERSION_CHARACTER) {
    if (Kind == CONVERSION_POINTER) {
      Flags |= FLAG_HAS_PRECISION | FLAG_LONG;
      Precision = POINTER_HEX_DIGITS;
    } else if (Kind == CONVERSION_ZERO_PADDED_HEX) {
      Flags |= FLAG_ZERO_PAD;
    }

    if ((Flags & FLAG_LONG) == 0) {
      Value = (Kind < CONVERSION_UNSIGNED) ? (UINT64)(INT64)(INT32)Value : (UINT32)Value;
    }

    if (Kind < CONVERSION_UNSIGNED) {
      if ((INT64)Value < 0) {
        Sign = '-';
        Value = 0 - Value;
      } else if ((Flags & FLAG_PLUS_SIGN) != 0) {
        Sign = '+';
      } else if ((Flags & FLAG_SPACE_SIGN) != 0) {
        Sign = ' ';
      }
    }

    //
    // Thousands are separated in decimal only; a number of Length
    // characters with separators has Length - Length / 4 digits.
    //
    Style = (Kind >= CONVERSION_HEX) ? NUMBER_HEX : (((Flags & FLAG_COMMA) != 0) ? NUMBER_COMMA : 0);
    Text = WriteNumber (&Scratch[NUMBER_END], Value, Style | 1);
    Length = (UINTN)(&Scratch[NUMBER_END] - Text);
    Digits = (Style == NUMBER_COMMA) ? Length - Length / 4 : Length;
    if ((Flags & FLAG_HAS_PRECISION) != 0) {
      Zeros = (Precision > Digits) ? Precision - Digits : 0;
    } else {
      ZeroFill = (Flags & (FLAG_ZERO_PAD | FLAG_LEFT_JUSTIFY | FLAG_COMMA)) == FLAG_ZERO_PAD;
    }
  } else {
    //
    // A character: the argument's low byte, or the conversion character.
    //
    Scratch[0] = (Kind == CONVERSION_CHARACTER) ? (CHAR8)Value : Conversion;
    Text = Scratch;
    Length = 1;
  }

  //
  // The field: padding, sign, zeros, text, in that order, or the padding
  // last with '-'.
  //
  Padding = ((Sign != 0) ? 1 : 0) + Zeros + Length;
  Padding = (Width > Padding) ? Width - Padding : 0;
  if (ZeroFill) {
    Zeros = Padding;
    Padding = 0;
  }

  if ((Flags & FLAG_LEFT_JUSTIFY) == 0) {
    PutRepeated (' ', Padding);
  }

  if (Sign != 0) {
    PutRepeated (Sign, 1);
  }

  PutRepeated ('0', Zeros);
  for (Position = 0; (Position < Length) && (mOut != mEnd); Position++) {
    *mOut++ = Text[Position * CharacterSize];
  }

  if ((Flags & FLAG_LEFT_JUSTIFY) != 0) {
    PutRepeated (' ', Padding);
  }

  return Format + 1;
}

//
// Prints one conversion; Format points just after its '%'. The bare
// conversions of debug messages besides %a (%r, %d and %i) are printed
// here; any other goes to PrintField.
//
CONST CHAR8 *EFIAPI FORMATTER::PrintConversion (IN CONST CHAR8 *Format)
{
  CHAR8        Digits[NUMBER_END];
  CONST CHAR8 *Text;
  CHAR8       *Number;
  UINTN        Count;
  INT64        Value;

  switch (*Format) {
  case 'r':
    Text = StatusText (Next64 (), &Digits[NUMBER_END], &Count);
    break;

  case 'd':
  case 'i':
    Value = (INT32)Next32 ();
    Number = WriteNumber (&Digits[NUMBER_END], (Value < 0) ? 0 - (UINT64)Value : (UINT64)Value, 1);
    if (Value < 0) {
      *--Number = '-';
    }

    Text = Number;
    Count = (UINTN)(&Digits[NUMBER_END] - Number);
    break;

  default:
    return PrintField (Format);
  }

  PutText (Text, Count);
  return Format + 1;
}

//
// Prints a whole format. "\n" prints CR LF, and a CR LF already in the
// format prints as it stands. Returns the end of what it printed, where
// it writes the NUL.
//
inline CHAR8 *FORMATTER::Print (IN CONST CHAR8 *Format)
{
  CHAR8 Character;

  for (;;) {
    Character = *Format;
    if (!IsRunEnd (Character)) {
      Format = CopyLiteral (Format);
      Character = *Format;
    }

    if ((Character == '\0') || (mOut == mEnd)) {
      break;
    }

    Format++;
    if (Character == '%') {
      //
      // A bare %a of a string, the most frequent conversion, is copied
      // here; any other conversion is printed by PrintConversion.
      //
      if ((*Format == 'a') && (*mArgument != 0)) {
        CopyString ((CONST CHAR8 *)Next64 (), RoomLeft ());
        Format++;
      } else {
        Format = PrintConversion (Format);
      }

      continue;
    }

    //
    // A CR LF of the format prints as its LF alone would: CR LF.
    //
    if ((Character == '\r') && (*Format == '\n')) {
      Character = *Format++;
    }

    if (Character == '\n') {
      *mOut++ = '\r';
      if (mOut == mEnd) {
        break;
      }
    }

    *mOut++ = Character;
  }

  *mOut = '\0';
  return mOut;
}

} // namespace

extern "C" {

/**
  Formats a string from a BASE_LIST into a buffer.

  @param[out] StartOfBuffer  Receives at most BufferSize - 1 characters and a NUL.
  @param[in]  BufferSize     Size of the buffer in bytes; 0 writes nothing.
  @param[in]  FormatString   The format; NULL prints an empty string.
  @param[in]  Marker         The arguments the format names, and only those are read.

  @return The number of characters written, NUL not counted; 0 when
          StartOfBuffer is NULL or BufferSize is 0.
**/
UINTN
EFIAPI
AsciiBSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN BASE_LIST Marker)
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

  FORMATTER Formatter (StartOfBuffer, BufferSize - 1, (CONST UINT64 *)Marker);

  return (UINTN)(Formatter.Print ((FormatString != NULL) ? FormatString : "") - StartOfBuffer);
}

/**
  Formats a string from a VA_LIST into a buffer; as AsciiBSPrint (the
  VA_LIST is read as the slots it points to).
**/
UINTN
EFIAPI
AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker)
{
  return AsciiBSPrint (StartOfBuffer, BufferSize, FormatString, (BASE_LIST)(VOID *)Marker);
}

/**
  Formats a string from variable arguments into a buffer; as AsciiBSPrint.
**/
UINTN
EFIAPI
AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START (Marker, FormatString);
  Count = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);

  return Count;
}
}
