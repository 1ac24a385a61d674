// bench-images: TolvexRedfishInterfaceDxe
/** @file
  Formatter cost: instructions per formatted message, for the driver's own
  messages and a few other representative formats, each formatted by the
  image's AsciiSPrint into a 256-byte buffer as the debug library does.

  The count is deterministic: the program runs itself again under
  callgrind, which counts the instructions executed inside AsciiSPrint
  (--toggle-collect), and reads the totals back. Each case is formatted
  once beforehand and the counts zeroed, so the figure is that of a warm
  call and does not include resolving symbols. The figures are of the host
  build of the image, compiled as the build type says (the host preset is
  an unoptimised Debug build), so compare them within one build type; the
  source is the firmware image's. Without valgrind, or in a sanitizer build (which valgrind cannot run),
  the program prints a note and ends successfully. Prints figures; asserts
  nothing about them.
**/
#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <Protocol/RedfishInterface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PRINT_BENCH_HAS_CALLGRIND 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PRINT_BENCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRINT_BENCH_SANITIZED 1
#endif
#endif

namespace {

#if defined(PRINT_BENCH_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#if defined(PRINT_BENCH_HAS_CALLGRIND)
constexpr bool kHasCallgrindHeader = true;
#else
constexpr bool kHasCallgrindHeader = false;
#endif

using SPrint = UINTN EFIAPI (CHAR8 *, UINTN, const CHAR8 *, ...);

// The debug library's message buffer.
constexpr UINTN kBufferSize = 256;

// Calls counted per case; every call of a case costs the same.
constexpr unsigned kCalls = 100;

const std::string kLongMessage (255, 'x');

struct PrintCase {
  const char *Name;
  const char *Format;
  UINTN (*Print) (SPrint *AsciiSPrint, CHAR8 *Buffer, const char *Format);
};

const PrintCase kCases[] = {
    {"IPv4 command failure", "%a: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status=%r\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, "IPv4GetDescription", EFI_DEVICE_ERROR); }},
    {"allocation failure (3 x %r)",
     "Error!!! OXA Command Read Redfish Data (0x009B) - Unable to allocate buffer. Status=%r\n, CommandData=%r, "
     "ResponseData=%r",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       return P (B, kBufferSize, F, EFI_OUT_OF_RESOURCES, (EFI_STATUS)0x7F5A1000ULL, (EFI_STATUS)0);
     }},
    {"status assertion", "\nASSERT_EFI_ERROR (Status = %r)\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, EFI_INVALID_PARAMETER); }},
    {"assertion line", "ASSERT [%a] %a(%d): %a\n",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       return P (B, kBufferSize, F, "TolvexRedfishInterfaceDxe", "OxaIpmiCmd.cpp", 217,
                 "!(((INTN)(RETURN_STATUS)(Status)) < 0)");
     }},
    {"255 plain characters", kLongMessage.c_str (),
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F); }},
    {"%a of 300, cut at 255", "%a",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, std::string (300, 'y').c_str ()); }},
    {"numbers", "%d %u %x %08X %,ld %-6d| %p",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       return P (B, kBufferSize, F, -42, 4000000000U, 0xBEEFU, 0x1234U, (INT64)-1234567890123LL, 7,
                 (const void *)0xFFFF800012345678ULL);
     }},
    {"GUID", "%g",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       static const EFI_GUID Guid = REDFISH_INTERFACE_PROTOCOL_GUID;
       return P (B, kBufferSize, F, &Guid);
     }},
};

constexpr size_t kCaseCount = sizeof (kCases) / sizeof (kCases[0]);

// Runs under callgrind: formats each case once, zeroes the counts, formats
// it kCalls times and dumps the counts (one dump file per case, in order).
int Measure (SPrint *AsciiSPrint)
{
#if defined(PRINT_BENCH_HAS_CALLGRIND)
  CHAR8 Buffer[kBufferSize];
  for (const PrintCase &Case : kCases) {
    Case.Print (AsciiSPrint, Buffer, Case.Format);
    CALLGRIND_ZERO_STATS;
    for (unsigned Call = 0; Call < kCalls; ++Call) {
      Case.Print (AsciiSPrint, Buffer, Case.Format);
    }
    CALLGRIND_DUMP_STATS_AT (Case.Name);
  }
  return 0;
#else
  (void)AsciiSPrint;
  return 1;
#endif
}

// The "summary:" figure of a callgrind output file, or -1.
long long Summary (const std::filesystem::path &File)
{
  std::ifstream In (File);
  std::string   Line;
  while (std::getline (In, Line)) {
    if (Line.rfind ("summary:", 0) == 0) {
      return std::atoll (Line.c_str () + std::strlen ("summary:"));
    }
  }
  return -1;
}

std::string Shown (const char *Format)
{
  std::string Text;
  for (const char *C = Format; *C != '\0'; ++C) {
    Text += (*C == '\n') ? std::string ("\\n") : std::string (1, *C);
  }
  return (Text.size () > 72) ? Text.substr (0, 69) + "..." : Text;
}

} // namespace

int main (int argc, char **argv)
{
  // The image's CPU layer needs a machine, although formatting never
  // touches it.
  host::Machine     Machine;
  host::LoadedImage Image (host::ImagePath ("TolvexRedfishInterfaceDxe"));
  SPrint           *AsciiSPrint = Image.Get<SPrint> ("AsciiSPrint");
  if (AsciiSPrint == nullptr) {
    std::printf ("PrintBench: the image exports no AsciiSPrint\n");
    return 1;
  }

  if ((argc == 2) && (std::strcmp (argv[1], "--measure") == 0)) {
    return Measure (AsciiSPrint);
  }

  std::printf ("formatter instructions per message (host image, AsciiSPrint into %u bytes):\n", (unsigned)kBufferSize);

  if (kSanitized) {
    std::printf ("  not measured: a sanitizer build cannot run under valgrind\n");
    return 0;
  }

  if (!kHasCallgrindHeader) {
    std::printf ("  not measured: valgrind's callgrind header is not installed\n");
    return 0;
  }

  if (std::system ("valgrind --version > /dev/null 2>&1") != 0) {
    std::printf ("  not measured: valgrind is not installed\n");
    return 0;
  }

  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path () / ("PrintBench." + std::to_string (getpid ()));
  std::filesystem::create_directories (Dir);
  const std::filesystem::path Out = Dir / "callgrind.out";
  const std::filesystem::path Log = Dir / "valgrind.log";
  const std::string           Command =
      "valgrind --tool=callgrind --toggle-collect=AsciiSPrint --callgrind-out-file=" + Out.string () + " " +
      std::filesystem::read_symlink ("/proc/self/exe").string () + " --measure > " + Log.string () + " 2>&1";
  const int Status = std::system (Command.c_str ());

  bool Ok = (Status == 0);
  std::printf ("  %-28s %6s %13s %10s  %s\n", "case", "chars", "instructions", "per char", "format");
  for (size_t Index = 0; Ok && (Index < kCaseCount); ++Index) {
    const PrintCase &Case = kCases[Index];
    CHAR8            Buffer[kBufferSize];
    const UINTN      Count = Case.Print (AsciiSPrint, Buffer, Case.Format);
    const long long  Total = Summary (Out.string () + "." + std::to_string (Index + 1));
    if (Total < 0) {
      Ok = false;
      break;
    }

    const double PerCall = static_cast<double> (Total) / kCalls;
    std::printf ("  %-28s %6zu %13.0f %10.1f  \"%s\"\n", Case.Name, static_cast<size_t> (Count), PerCall,
                 (Count > 0) ? PerCall / static_cast<double> (Count) : 0.0, Shown (Case.Format).c_str ());
  }

  if (!Ok) {
    std::printf ("  callgrind run failed (status %d); its output:\n", Status);
    std::ifstream In (Log);
    std::string   Line;
    while (std::getline (In, Line)) {
      std::printf ("    %s\n", Line.c_str ());
    }
  }

  std::filesystem::remove_all (Dir);
  return Ok ? 0 : 1;
}
