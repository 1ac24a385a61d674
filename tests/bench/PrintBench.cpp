// bench-images: TolvexRedfishInterfaceDxe
/** @file
  Formatter cost: instructions per formatted message, for the driver's own
  messages and a few other representative formats, each formatted by the
  image's AsciiSPrint into a 256-byte buffer as the debug library does, and
  for the driver's messages the same work done by the C library:
  vsnprintf of the equivalent format (%s for %a and for a status name, the
  status name itself as the argument, "\r\n" for "\n") into a buffer of
  the same size.

  The count is deterministic: the program runs itself again under
  callgrind, which counts the instructions executed inside AsciiSPrint and
  inside the C library's call (--toggle-collect), and reads the totals
  back. Each case is formatted once beforehand and the counts zeroed, so
  the figure is that of a warm call and does not include resolving
  symbols. The figures are of the host build of the image, compiled as the
  build type says (the host preset is an unoptimised Debug build; scripts/
  bench builds the image at -O2 and at -Oz), so compare them within one
  build; the source is the firmware image's. Without valgrind, or in a
  sanitizer build (which valgrind cannot run), the program prints a note
  and ends successfully. Prints figures; asserts nothing about them. With
  --figures [--label L] it prints the driver's messages for scripts/bench,
  each against the C library as its peer, with L (the build's optimisation
  setting) in their ids.
**/
#include "Figures.h"

#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <Protocol/RedfishInterface.h>

#include <cstdarg>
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

// The C library's formatter behind one call, as AsciiSPrint is behind one:
// kept out of line so that callgrind can count it by name.
extern "C" __attribute__ ((noinline)) int PrintBenchVsnprintf (char *Buffer, size_t Size, const char *Format, ...)
{
  va_list Arguments;
  va_start (Arguments, Format);
  const int Count = std::vsnprintf (Buffer, Size, Format, Arguments);
  va_end (Arguments);
  return Count;
}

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

// The assertion line's arguments: the module's base name, a source file,
// a line and an expanded status check.
constexpr const char *kModule = "TolvexRedfishInterfaceDxe";
constexpr const char *kFile = "OxaIpmiCmd.cpp";
constexpr const char *kCheck = "!(((INTN)(RETURN_STATUS)(Status)) < 0)";

// A pool address as the allocation-failure message's second %r prints it:
// a value without a status name, so its low 32 bits in hex.
constexpr UINT64 kRequestAddress = 0x7F5A1000ULL;

struct PrintCase {
  const char *Id; // for scripts/bench; nullptr: not one of the driver's messages
  const char *Name;
  const char *Format;
  UINTN (*Print) (SPrint *AsciiSPrint, CHAR8 *Buffer, const char *Format);
  int (*PrintC) (char *Buffer); // the C library's equivalent, or nullptr
};

const PrintCase kCases[] = {
    {"ipv4_failure", "IPv4 failure", "%a: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status=%r\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, "IPv4GetDescription", EFI_DEVICE_ERROR); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize, "%s: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status=%s\r\n",
                                   "IPv4GetDescription", "Device Error");
     }},
    {"ipv6_failure", "IPv6 failure", "%a: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status=%r\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, "IPv6GetDescription", EFI_DEVICE_ERROR); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize,
                                   "%s: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status=%s\r\n",
                                   "IPv6GetDescription", "Device Error");
     }},
    {"protocol_invalid", "protocol: invalid parameters", "%a: Exit, Error! Invalid input parameters\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, "IPv4GetDescription"); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize, "%s: Exit, Error! Invalid input parameters\r\n",
                                   "IPv4GetDescription");
     }},
    {"command_invalid", "command: invalid parameters",
     "Error!!! OXA Command Get Redfish Data (0x009B) - Invalid input parameters.\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize,
                                   "Error!!! OXA Command Get Redfish Data (0x009B) - Invalid input parameters.\r\n");
     }},
    {"command_allocation", "command: allocation (3 x %r)",
     "Error!!! OXA Command Read Redfish Data (0x009B) - Unable to allocate buffer. Status=%r\n, CommandData=%r, "
     "ResponseData=%r",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       return P (B, kBufferSize, F, EFI_OUT_OF_RESOURCES, (EFI_STATUS)kRequestAddress, (EFI_STATUS)0);
     },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize,
                                   "Error!!! OXA Command Read Redfish Data (0x009B) - Unable to allocate buffer. "
                                   "Status=%s\r\n, CommandData=%08X, ResponseData=%s",
                                   "Out of Resources", (unsigned)kRequestAddress, "Success");
     }},
    {"command_transport", "command: transport error",
     "Error !!! OXA Get Redfish Data (0x009B) returns an error. Status=%r\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, EFI_DEVICE_ERROR); },
     [] (char *B) {
       return PrintBenchVsnprintf (
           B, kBufferSize, "Error !!! OXA Get Redfish Data (0x009B) returns an error. Status=%s\r\n", "Device Error");
     }},
    {"command_length", "command: invalid length",
     "Error!!! OXA Get Redfish Data (0x009B) returns an invalid data length. DataLength=%d\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, 136); },
     [] (char *B) {
       return PrintBenchVsnprintf (
           B, kBufferSize, "Error!!! OXA Get Redfish Data (0x009B) returns an invalid data length. DataLength=%d\r\n",
           136);
     }},
    {"assertion", "assertion line", "ASSERT [%a] %a(%d): %a\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, kModule, kFile, 217, kCheck); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize, "ASSERT [%s] %s(%d): %s\r\n", kModule, kFile, 217, kCheck);
     }},
    {"status_assertion", "status assertion", "\nASSERT_EFI_ERROR (Status = %r)\n",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, EFI_INVALID_PARAMETER); },
     [] (char *B) {
       return PrintBenchVsnprintf (B, kBufferSize, "\r\nASSERT_EFI_ERROR (Status = %s)\r\n", "Invalid Parameter");
     }},
    {nullptr, "255 plain characters", kLongMessage.c_str (),
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F); },
     [] (char *B) { return PrintBenchVsnprintf (B, kBufferSize, kLongMessage.c_str ()); }},
    {nullptr, "%a of 300, cut at 255", "%a",
     [] (SPrint *P, CHAR8 *B, const char *F) { return P (B, kBufferSize, F, std::string (300, 'y').c_str ()); },
     nullptr},
    {nullptr, "numbers", "%d %u %x %08X %,ld %-6d| %p",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       return P (B, kBufferSize, F, -42, 4000000000U, 0xBEEFU, 0x1234U, (INT64)-1234567890123LL, 7,
                 (const void *)0xFFFF800012345678ULL);
     },
     nullptr},
    {nullptr, "GUID", "%g",
     [] (SPrint *P, CHAR8 *B, const char *F) {
       static const EFI_GUID Guid = REDFISH_INTERFACE_PROTOCOL_GUID;
       return P (B, kBufferSize, F, &Guid);
     },
     nullptr},
};

// Runs under callgrind: formats each case once, zeroes the counts, formats
// it kCalls times and dumps the counts; then the same for the C library
// where the case has an equivalent (one dump file each, in that order).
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
    if (Case.PrintC != nullptr) {
      Case.PrintC (Buffer);
      CALLGRIND_ZERO_STATS;
      for (unsigned Call = 0; Call < kCalls; ++Call) {
        Case.PrintC (Buffer);
      }
      CALLGRIND_DUMP_STATS_AT (Case.Name);
    }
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
  return (Text.size () > 60) ? Text.substr (0, 57) + "..." : Text;
}

const char *Argument (int argc, char **argv, const char *Name, const char *Default)
{
  for (int Index = 1; Index + 1 < argc; ++Index) {
    if (std::strcmp (argv[Index], Name) == 0) {
      return argv[Index + 1];
    }
  }
  return Default;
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

  const bool  Figures = bench::FiguresWanted (argc, argv);
  const char *Label = Argument (argc, argv, "--label", "host");
  if (!Figures) {
    std::printf ("formatter instructions per message (host image, AsciiSPrint into %u bytes; the C library's "
                 "vsnprintf of the equivalent format):\n",
                 (unsigned)kBufferSize);
  }

  const char *Missing = kSanitized             ? "a sanitizer build cannot run under valgrind"
                        : !kHasCallgrindHeader ? "valgrind's callgrind header is not installed"
                        : (std::system ("valgrind --version > /dev/null 2>&1") != 0) ? "valgrind is not installed"
                                                                                     : nullptr;
  if (Missing != nullptr) {
    std::printf ("  not measured: %s\n", Missing);
    return Figures ? 1 : 0;
  }

  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path () / ("PrintBench." + std::to_string (getpid ()));
  std::filesystem::create_directories (Dir);
  const std::filesystem::path Out = Dir / "callgrind.out";
  const std::filesystem::path Log = Dir / "valgrind.log";
  const std::string           Command = "valgrind --tool=callgrind --toggle-collect=AsciiSPrint "
                                        "--toggle-collect=PrintBenchVsnprintf --callgrind-out-file=" +
                              Out.string () + " " + std::filesystem::read_symlink ("/proc/self/exe").string () +
                              " --measure > " + Log.string () + " 2>&1";
  const int Status = std::system (Command.c_str ());

  bool     Ok = (Status == 0);
  unsigned Dump = 0;
  if (Ok && !Figures) {
    std::printf ("  %-30s %5s %8s %8s %7s  %s\n", "case", "chars", "ours", "C lib", "ratio", "format");
  }
  for (const PrintCase &Case : kCases) {
    if (!Ok) {
      break;
    }
    CHAR8           Buffer[kBufferSize];
    const UINTN     Count = Case.Print (AsciiSPrint, Buffer, Case.Format);
    const long long Ours = Summary (Out.string () + "." + std::to_string (++Dump));
    const long long Theirs = (Case.PrintC != nullptr) ? Summary (Out.string () + "." + std::to_string (++Dump)) : 0;
    if ((Ours < 0) || (Theirs < 0)) {
      Ok = false;
      break;
    }

    const double PerCall = static_cast<double> (Ours) / kCalls;
    const double Peer = static_cast<double> (Theirs) / kCalls;
    if (Figures) {
      if (Case.Id != nullptr) {
        bench::Figure (std::string ("formatter.") + Label + "." + Case.Id, PerCall, Peer, bench::Reference::Peer,
                       std::string ("formatter instructions at -") + Label + ": " + Case.Name);
      }
      continue;
    }
    if (Case.PrintC != nullptr) {
      std::printf ("  %-30s %5zu %8.0f %8.0f %7.2f  \"%s\"\n", Case.Name, static_cast<size_t> (Count), PerCall, Peer,
                   PerCall / Peer, Shown (Case.Format).c_str ());
    } else {
      std::printf ("  %-30s %5zu %8.0f %8s %7s  \"%s\"\n", Case.Name, static_cast<size_t> (Count), PerCall, "", "",
                   Shown (Case.Format).c_str ());
    }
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
