// PrintLib: every conversion, flag and size through both argument paths
// (AsciiSPrint builds a VA_LIST, AsciiBSPrint takes a BASE_LIST), the
// buffer bound at every size, and the rule that only named arguments and
// only the named characters of a string are read.
#include <Guid/HobList.h>
#include <Library/PrintLib.h>
#include <Protocol/RedfishInterface.h>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Memory that ends at an inaccessible page: a read one byte past the end
// faults, so a test shows that nothing beyond it is read.
class GuardedMemory {
public:
  explicit GuardedMemory (const void *Data, size_t Length)
  {
    mPageSize = (size_t)sysconf (_SC_PAGESIZE);
    mMapped = (UINT8 *)mmap (nullptr, 2 * mPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if ((mMapped == MAP_FAILED) || (Length > mPageSize) ||
        (mprotect (mMapped + mPageSize, mPageSize, PROT_NONE) != 0)) {
      ADD_FAILURE () << "cannot map a guard page";
      std::abort ();
    }

    mStart = mMapped + mPageSize - Length;
    if (Length > 0) {
      std::memcpy (mStart, Data, Length);
    }
  }

  ~GuardedMemory () { munmap (mMapped, 2 * mPageSize); }
  GuardedMemory (const GuardedMemory &) = delete;
  GuardedMemory &operator= (const GuardedMemory &) = delete;

  void *Start () const { return mStart; }

private:
  size_t mPageSize;
  UINT8 *mMapped;
  UINT8 *mStart;
};

// A 32-bit argument takes a whole UINTN slot of a BASE_LIST; the upper
// half is filled with a pattern that the formatter must ignore.
constexpr UINTN kSlotUpperHalf = 0xA5A5A5A500000000ULL;

template <typename T> UINTN Slot (T Value)
{
  if constexpr (std::is_pointer_v<T>) {
    return (UINTN)Value;
  } else if constexpr (sizeof (T) == sizeof (UINTN)) {
    return (UINTN)Value;
  } else {
    static_assert (sizeof (T) <= sizeof (UINT32), "32-bit or 64-bit arguments only");
    return kSlotUpperHalf | (UINT32)Value;
  }
}

struct PrintCase {
  std::string                           Expected;
  const char                           *Format;
  std::function<UINTN (CHAR8 *, UINTN)> PrintVaList; // AsciiSPrint with the case's arguments
  std::vector<UINTN>                    Slots;       // the same arguments as a BASE_LIST
};

template <typename... ARGUMENTS> PrintCase Case (std::string Expected, const char *Format, ARGUMENTS... Arguments)
{
  return {std::move (Expected),
          Format,
          [=] (CHAR8 *Buffer, UINTN Size) { return AsciiSPrint (Buffer, Size, Format, Arguments...); },
          {Slot (Arguments)...}};
}

const CHAR8 *const  kNullAscii = nullptr;
const CHAR16 *const kNullUnicode = nullptr;
const EFI_GUID     *kNullGuid = nullptr;

// gRedfishInterfaceProtocolGuid, once aligned and once at an odd address.
const EFI_GUID kGuid = REDFISH_INTERFACE_PROTOCOL_GUID;
struct UnalignedGuid {
  UINT8 Pad;
  UINT8 Bytes[sizeof (EFI_GUID)];
  UnalignedGuid () : Pad (0) { std::memcpy (Bytes, &kGuid, sizeof (kGuid)); }
};
const UnalignedGuid kUnalignedGuid;
const char          kGuidText[] = "4C8750F3-A9AF-49EA-B480-8EC6EC970ECD";

// The configuration-table name of the HOB list, as the PI standard writes it.
const EFI_GUID kHobListGuid = EFI_HOB_LIST_GUID;

const std::vector<PrintCase> &PrintCases ()
{
  static const std::vector<PrintCase> Cases = {
      // Text and line ends: only a bare "\n" of the format gains a CR.
      Case ("", ""),
      Case ("plain text", "plain text"),
      Case ("one\r\ntwo\r\n", "one\ntwo\n"),
      Case ("kept\r\nas is", "kept\r\nas is"),
      Case ("a\rb", "a\rb"),
      Case ("\r\n\r\n", "\n\n"),
      Case ("[x\ny]", "[%a]", "x\ny"),
      Case ("ASSERT [Mod] File.c(42): Status\r\n", "ASSERT [%a] %a(%d): %a\n", "Mod", "File.c", 42, "Status"),
      // Runs and strings longer than the formatter's blocks and words.
      Case ("Redfish host interface over an OEM command of the OXA set (0x009B)\r\nand 0x0108 for IPv6: 100% done\r\n",
            "Redfish host interface over an OEM command of the OXA set (0x009B)\nand 0x0108 for IPv6: %d%% done\n",
            100),
      Case ("[IPv4GetDescription][TolvexRedfishInterfaceDxe]", "[%a][%a]", "IPv4GetDescription",
            "TolvexRedfishInterfaceDxe"),

      // Strings.
      Case ("Mod", "%a", "Mod"),
      Case ("<null string>", "%a", kNullAscii),
      Case ("   ab|", "%5a|", "ab"),
      Case ("ab   |", "%-5a|", "ab"),
      Case ("ab", "%.2a", "abc"),
      Case ("   ab", "%5.2a", "abc"),
      Case ("ab", "%.*a", 2, "abc"),
      Case ("abc", "%.*a", -1, "abc"),
      Case ("", "%.0a", "abc"),
      Case ("wide", "%s", u"wide"),
      Case ("<null string>", "%s", kNullUnicode),
      Case ("A", "%s", u"\u0141"),
      Case ("  wi", "%4.2s", u"wide"),
      // A right-justified string is measured up to its width, however
      // little of it the buffer holds.
      Case ("  abcdefgh|", "%10a|", "abcdefgh"),
      Case ("  abcdefgh|", "%10s|", u"abcdefgh"),

      // Characters, and literal conversions that take no argument.
      Case ("Z", "%c", 'Z'),
      Case ("  Z|Z  |", "%3c|%-3c|", 'Z', 'Z'),
      Case ("%", "%%"),
      Case ("100%", "100%%"),
      Case ("q", "%q"),
      Case ("    q", "%5q"),
      Case ("y3", "%y%d", 3),
      Case ("abc", "abc%"),
      Case ("abc", "abc%-05"),
      Case ("abc", "abc%l"),

      // Signed decimal, 32-bit unless 'l'.
      Case ("0", "%d", 0),
      Case ("42 -42", "%d %i", 42, -42),
      Case ("-2147483648 2147483647", "%d %d", INT32_MIN, INT32_MAX),
      Case ("-1", "%d", 0xFFFFFFFFU),
      Case ("-9223372036854775808", "%ld", INT64_MIN),
      Case ("9223372036854775807", "%Ld", INT64_MAX),
      Case ("-1", "%ld", (INT64)-1),
      // A 32-bit conversion reads the low half of its slot only, and the
      // next argument starts in the next slot.
      Case ("-3|1", "%d|%u", (UINT64)0xDEADBEEFFFFFFFFDULL, (UINT64)0xFFFFFFFF00000001ULL),

      // Unsigned and hex.
      Case ("4294967295", "%u", 0xFFFFFFFFU),
      Case ("18446744073709551615", "%lu", UINT64_MAX),
      Case ("ABCD ABCD", "%x %X", 0xABCDU, 0xABCDU),
      Case ("[    ABC][00000ABC][ABC     ]", "[%7x][%8X][%-8X]", 0xABCU, 0xABCU, 0xABCU),
      Case ("0", "%x", 0U),
      Case ("123456789ABCDEF0", "%lx", (UINT64)0x123456789ABCDEF0ULL),
      Case ("FEDCBA9876543210", "%LX", (UINT64)0xFEDCBA9876543210ULL),
      Case ("0000BEEF", "%08X", 0xBEEFU),
      Case ("5", "%+u", 5U),

      // Flags, width and precision on numbers.
      Case ("   -3|-3   |", "%5d|%-5d|", -3, -3),
      Case ("-0003", "%05d", -3),
      Case ("00042", "%05u", 42U),
      Case ("3    |", "%-05d|", 3),
      Case ("+5 -5  5", "%+d %+d % d", 5, -5, 5),
      Case ("+0042", "%+05d", 42),
      Case ("1,234,567", "%,d", 1234567),
      Case ("-1,234,567,890,123", "%,ld", (INT64)-1234567890123LL),
      Case ("999 1,000", "%,u %,u", 999U, 1000U),
      Case ("   1,234", "%,08d", 1234),
      Case ("001,234", "%,.6d", 1234),
      Case ("FFFF", "%,x", 0xFFFFU),
      Case ("00042", "%.5d", 42),
      Case ("   00042", "%8.5d", 42),
      Case ("   00042", "%08.5d", 42),
      Case ("-00042", "%.5d", -42),
      Case ("   42", "%*d", 5, 42),
      Case ("7   |", "%*d|", -4, 7),
      Case ("42   |", "%-*d|", 5, 42),
      Case ("   007", "%*.*d", 6, 3, 7),
      Case ("        42", "%10ld", (INT64)42),

      // Pointers: 16 uppercase hex digits.
      Case ("0000000000001234", "%p", (const void *)0x1234),
      Case ("0000000000000000", "%p", (const void *)nullptr),
      Case ("FFFF800012345678", "%p", (const void *)0xFFFF800012345678ULL),
      Case ("  0000000000000001", "%18p", (const void *)1),

      // Status names, and the low 32 bits of an unnamed status.
      Case ("Success", "%r", EFI_SUCCESS),
      Case ("Invalid Parameter", "%r", EFI_INVALID_PARAMETER),
      Case ("Out of Resources", "%r", EFI_OUT_OF_RESOURCES),
      Case ("Not Found", "%r", EFI_NOT_FOUND),
      Case ("00000063", "%r", (EFI_STATUS)0x8000000000000063ULL),
      Case ("23456789", "%r", (EFI_STATUS)0x123456789ULL),
      Case ("8000001D", "%r", ENCODE_ERROR (0x8000001DULL)),
      Case ("   Not Found|", "%12r|", EFI_NOT_FOUND),
      Case ("Not Ready   |", "%-12r|", EFI_NOT_READY),
      Case ("Status = Device Error\r\n", "Status = %r\n", EFI_DEVICE_ERROR),

      // GUIDs in registry form, at any alignment.
      Case (kGuidText, "%g", &kGuid),
      Case (kGuidText, "%g", (const EFI_GUID *)(const void *)kUnalignedGuid.Bytes),
      Case ("<null guid>", "%g", kNullGuid),
      Case (std::string ("[") + kGuidText + "]", "[%g]", &kGuid),
      Case ("7739F24C-93D7-11D4-9A3A-0090273FC14D", "%g", &kHobListGuid),

      // Arguments of mixed widths stay in step.
      Case ("1 FFFFFFFFFFFFFFFF two 3 Not Found 4", "%d %lX %a %u %r %c", 1, UINT64_MAX, "two", 3U, EFI_NOT_FOUND, '4'),
  };
  return Cases;
}

// Both ways of printing a case: the variadic entry point, and the
// BASE_LIST entry point with its slots ending at a guard page.
struct PrintPath {
  const char *Name;
  UINTN (*Print) (const PrintCase &Case, const GuardedMemory &Slots, CHAR8 *Buffer, UINTN Size);
};

const PrintPath kPaths[] = {
    {"AsciiSPrint", [] (const PrintCase &Case, const GuardedMemory &, CHAR8 *Buffer,
                        UINTN Size) { return Case.PrintVaList (Buffer, Size); }},
    {"AsciiBSPrint", [] (const PrintCase &Case, const GuardedMemory &Slots, CHAR8 *Buffer,
                         UINTN Size) { return AsciiBSPrint (Buffer, Size, Case.Format, (BASE_LIST)Slots.Start ()); }},
};

constexpr size_t kGuardBytes = 16;
constexpr UINT8  kUntouched = 0xCC;

TEST (PrintLib, EachCaseGivesExactTextAndCount)
{
  for (const PrintCase &Case : PrintCases ()) {
    GuardedMemory Slots (Case.Slots.data (), Case.Slots.size () * sizeof (UINTN));
    for (const PrintPath &Path : kPaths) {
      SCOPED_TRACE (std::string (Path.Name) + " \"" + Case.Format + "\"");
      CHAR8 Buffer[256];
      std::memset (Buffer, kUntouched, sizeof (Buffer));
      UINTN Count = Path.Print (Case, Slots, Buffer, sizeof (Buffer));
      EXPECT_EQ (Count, Case.Expected.size ());
      EXPECT_EQ (std::string (Buffer, std::min<size_t> (Count, sizeof (Buffer))), Case.Expected);
      EXPECT_EQ (Buffer[std::min<size_t> (Count, sizeof (Buffer) - 1)], '\0');
    }
  }
}

// For every size from 0 to two past the full length: the text is the
// longest prefix that fits beside the NUL, the count is its length, and
// not a byte at or after the given size is written.
TEST (PrintLib, EverySizeTruncatesToPrefixAndTouchesNothingBeyond)
{
  for (const PrintCase &Case : PrintCases ()) {
    GuardedMemory Slots (Case.Slots.data (), Case.Slots.size () * sizeof (UINTN));
    const size_t  Full = Case.Expected.size ();
    for (const PrintPath &Path : kPaths) {
      for (size_t Size = 0; Size <= Full + 2; Size++) {
        SCOPED_TRACE (std::string (Path.Name) + " \"" + Case.Format + "\" size " + std::to_string (Size));
        std::vector<UINT8> Memory (Size + kGuardBytes, kUntouched);
        CHAR8             *Buffer = (CHAR8 *)Memory.data ();
        const size_t       Fits = (Size == 0) ? 0 : std::min (Size - 1, Full);

        UINTN Count = Path.Print (Case, Slots, Buffer, Size);

        EXPECT_EQ (Count, Fits);
        if (Size > 0) {
          EXPECT_EQ (std::string (Buffer, Fits), Case.Expected.substr (0, Fits));
          EXPECT_EQ (Memory[Fits], 0);
        }

        for (size_t Index = Size; Index < Memory.size (); Index++) {
          ASSERT_EQ (Memory[Index], kUntouched) << "byte " << Index << " written";
        }
      }
    }
  }
}

TEST (PrintLib, MissingBufferOrFormatWritesNothingOrEmpty)
{
  EXPECT_EQ (AsciiSPrint (nullptr, 0, "abc"), 0U);
  EXPECT_EQ (AsciiSPrint (nullptr, 16, "abc %d", 1), 0U);
  EXPECT_EQ (AsciiBSPrint (nullptr, 0, "abc", nullptr), 0U);

  CHAR8 Buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ (AsciiSPrint (Buffer, sizeof (Buffer), nullptr), 0U);
  EXPECT_EQ (Buffer[0], '\0');
  EXPECT_EQ (Buffer[1], 'x');
}

// A precision bounds the read of a string that has no NUL within it: the
// characters sit right before a guard page.
TEST (PrintLib, PrecisionBoundsReadOfUnterminatedString)
{
  const CHAR8   Ascii[] = {'a', 'b', 'c'};
  const CHAR16  Wide[] = {u'd', u'e'};
  GuardedMemory AsciiMemory (Ascii, sizeof (Ascii));
  GuardedMemory WideMemory (Wide, sizeof (Wide));
  CHAR8         Buffer[32];

  EXPECT_EQ (AsciiSPrint (Buffer, sizeof (Buffer), "[%.3a][%.2s]", AsciiMemory.Start (), WideMemory.Start ()), 9U);
  EXPECT_STREQ (Buffer, "[abc][de]");

  UINTN Slots[] = {3, (UINTN)AsciiMemory.Start ()};
  EXPECT_EQ (AsciiBSPrint (Buffer, sizeof (Buffer), "%.*a", Slots), 3U);
  EXPECT_STREQ (Buffer, "abc");
}

// Literal text is found in aligned blocks of the format and strings are
// copied in words, yet nothing past what is printed is read: for every
// length, a format and a string whose NUL is the last readable byte, and
// strings (ASCII and UCS-2, bare and in fields) with no NUL whose last
// character is, cut by the room left.
TEST (PrintLib, ReadsNoFurtherThanItPrintsAtEveryLengthAndAlignment)
{
  for (size_t Length = 1; Length <= 48; Length++) {
    SCOPED_TRACE ("length " + std::to_string (Length));
    std::string Text;
    for (size_t Index = 0; Index < Length; Index++) {
      Text += (char)('A' + Index % 26);
    }
    CHAR8 Buffer[256];

    const std::string Format = Text + "\n";
    GuardedMemory     FormatMemory (Format.c_str (), Format.size () + 1);
    EXPECT_EQ (AsciiSPrint (Buffer, sizeof (Buffer), (const CHAR8 *)FormatMemory.Start ()), Length + 2);
    EXPECT_EQ (std::string (Buffer), Text + "\r\n");

    GuardedMemory Terminated (Text.c_str (), Length + 1);
    EXPECT_EQ (AsciiSPrint (Buffer, sizeof (Buffer), "%a|", Terminated.Start ()), Length + 1);
    EXPECT_EQ (std::string (Buffer), Text + "|");

    GuardedMemory Unterminated (Text.data (), Length);
    EXPECT_EQ (AsciiSPrint (Buffer, Length + 1, "%a", Unterminated.Start ()), Length);
    EXPECT_EQ (std::string (Buffer), Text);

    // A field is read up to the room left even when left-justified to a
    // larger width; a right-justified one up to its width, or its NUL.
    EXPECT_EQ (AsciiSPrint (Buffer, Length + 1, "%-60a", Unterminated.Start ()), Length);
    EXPECT_EQ (std::string (Buffer), Text);
    EXPECT_EQ (AsciiSPrint (Buffer, sizeof (Buffer), "%60a|", Terminated.Start ()), 61U);
    EXPECT_EQ (std::string (Buffer), std::string (60 - Length, ' ') + Text + "|");

    const std::u16string Wide (Text.begin (), Text.end ());
    GuardedMemory        WideUnterminated (Wide.data (), Length * sizeof (CHAR16));
    EXPECT_EQ (AsciiSPrint (Buffer, Length + 1, "%s", WideUnterminated.Start ()), Length);
    EXPECT_EQ (std::string (Buffer), Text);
  }
}

// A width or precision larger than the buffer fills the buffer and stops.
TEST (PrintLib, HugeWidthFillsBufferOnly)
{
  const struct {
    const char *Format;
    char        Fill;
  } Cases[] = {
      {"%2147483647d", ' '},           {"%99999999999999999999999d", ' '},
      {"%18446744073709551621d", ' '}, // 2^64 + 5: saturates, never wraps to 5
      {"%.2147483647d", '0'},          {"%*d", ' '},
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Format);
    CHAR8 Buffer[16];
    UINTN Count = (std::strchr (Case.Format, '*') != nullptr)
                      ? AsciiSPrint (Buffer, sizeof (Buffer), Case.Format, INT32_MAX, 7)
                      : AsciiSPrint (Buffer, sizeof (Buffer), Case.Format, 7);
    EXPECT_EQ (Count, 15U);
    EXPECT_EQ (std::string (Buffer), std::string (15, Case.Fill));
  }
}

TEST (PrintLib, EveryStandardStatusHasItsName)
{
  const struct {
    EFI_STATUS  Status;
    const char *Name;
  } Names[] = {
      {EFI_SUCCESS, "Success"},
      {EFI_WARN_UNKNOWN_GLYPH, "Warning Unknown Glyph"},
      {EFI_WARN_DELETE_FAILURE, "Warning Delete Failure"},
      {EFI_WARN_WRITE_FAILURE, "Warning Write Failure"},
      {EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small"},
      {EFI_WARN_STALE_DATA, "Warning Stale Data"},
      {EFI_LOAD_ERROR, "Load Error"},
      {EFI_INVALID_PARAMETER, "Invalid Parameter"},
      {EFI_UNSUPPORTED, "Unsupported"},
      {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
      {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
      {EFI_NOT_READY, "Not Ready"},
      {EFI_DEVICE_ERROR, "Device Error"},
      {EFI_WRITE_PROTECTED, "Write Protected"},
      {EFI_OUT_OF_RESOURCES, "Out of Resources"},
      {EFI_VOLUME_CORRUPTED, "Volume Corrupt"},
      {EFI_VOLUME_FULL, "Volume Full"},
      {EFI_NO_MEDIA, "No Media"},
      {EFI_MEDIA_CHANGED, "Media changed"},
      {EFI_NOT_FOUND, "Not Found"},
      {EFI_ACCESS_DENIED, "Access Denied"},
      {EFI_NO_RESPONSE, "No Response"},
      {EFI_NO_MAPPING, "No mapping"},
      {EFI_TIMEOUT, "Time out"},
      {EFI_NOT_STARTED, "Not started"},
      {EFI_ALREADY_STARTED, "Already started"},
      {EFI_ABORTED, "Aborted"},
      {EFI_ICMP_ERROR, "ICMP Error"},
      {EFI_TFTP_ERROR, "TFTP Error"},
      {EFI_PROTOCOL_ERROR, "Protocol Error"},
      {EFI_INCOMPATIBLE_VERSION, "Incompatible Version"},
      {EFI_SECURITY_VIOLATION, "Security Violation"},
      {EFI_CRC_ERROR, "CRC Error"},
      {EFI_END_OF_MEDIA, "End of Media"},
      {EFI_END_OF_FILE, "End of File"},
      {EFI_INVALID_LANGUAGE, "Invalid Language"},
      {EFI_COMPROMISED_DATA, "Compromised Data"},
  };

  for (const auto &Entry : Names) {
    CHAR8 Buffer[64];
    UINTN Slots[] = {Entry.Status};
    AsciiSPrint (Buffer, sizeof (Buffer), "%r", Entry.Status);
    EXPECT_STREQ (Buffer, Entry.Name);
    AsciiBSPrint (Buffer, sizeof (Buffer), "%r", Slots);
    EXPECT_STREQ (Buffer, Entry.Name);
  }

  // Codes between the named ones (29, 30) and past them have no name.
  const EFI_STATUS Unnamed[] = {ENCODE_ERROR (29), ENCODE_ERROR (30), ENCODE_ERROR (34), ENCODE_WARNING (6)};
  const char      *Texts[] = {"0000001D", "0000001E", "00000022", "00000006"};
  for (size_t Index = 0; Index < std::size (Unnamed); Index++) {
    CHAR8 Buffer[64];
    AsciiSPrint (Buffer, sizeof (Buffer), "%r", Unnamed[Index]);
    EXPECT_STREQ (Buffer, Texts[Index]);
  }
}

} // namespace
