// bench-images: TolvexRedfishInterfaceDxe
//
// Figures of the module: the boot-service calls of one successful IPv4
// description request, the port accesses and boot-service calls of a
// whole start-up (on a board whose serial ports earlier firmware already
// set up, and on one where it did not), and the size of the firmware image
// with its sections and largest functions and data from the linker map
// (the image is linked from one link-time-optimised object, so the map
// names functions, not source objects). Prints figures only; with
// --figures it prints them for scripts/bench, each against its floor: the
// calls and port accesses the prescribed sequences make, and the budget.
#include "Figures.h"

#include <Board.h>
#include <HostMachine/IpmiTransportFake.h>
#include <Protocol/RedfishInterface.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tolvex::test::Board;

constexpr EFI_GUID kRedfishInterfaceGuid = REDFISH_INTERFACE_PROTOCOL_GUID;
constexpr UINTN    kImageBudget = 8 * 1024;

void PrintCalls (const char *Indent, const host::BootServiceCalls &Calls)
{
  std::printf ("%sAllocatePool %llu, FreePool %llu, CopyMem %llu, SetMem %llu, LocateProtocol %llu, "
               "InstallMultipleProtocolInterfaces %llu, UninstallMultipleProtocolInterfaces %llu (total %llu)\n",
               Indent, (unsigned long long)Calls.AllocatePool, (unsigned long long)Calls.FreePool,
               (unsigned long long)Calls.CopyMem, (unsigned long long)Calls.SetMem,
               (unsigned long long)Calls.LocateProtocol, (unsigned long long)Calls.InstallMultipleProtocolInterfaces,
               (unsigned long long)Calls.UninstallMultipleProtocolInterfaces, (unsigned long long)Calls.Total ());
}

bool Figures = false;

bool Request ()
{
  Board                   B;
  host::IpmiTransportFake Ipmi (B.Uefi);
  if (EFI_ERROR (B.Start ())) {
    std::printf ("request: the image did not start\n");
    return false;
  }
  auto *Redfish = B.Locate<REDFISH_INTERFACE_PROTOCOL> (kRedfishInterfaceGuid);
  if (Redfish == nullptr) {
    std::printf ("request: no Redfish interface protocol\n");
    return false;
  }
  std::vector<UINT8> Description (64);
  for (size_t Index = 0; Index < Description.size (); ++Index) {
    Description[Index] = static_cast<UINT8> (Index);
  }
  Ipmi.Answer (EFI_SUCCESS, host::IpmiTransportFake::RedfishDataResponse (64, 0, Description));
  B.Uefi.ResetCallCounts ();
  const size_t Baseline = B.Uefi.OutstandingCount ();

  UINTN      Size = 0;
  UINT8     *Buffer = nullptr;
  EFI_STATUS Status = Redfish->IPv4GetDescription (Redfish, &Size, &Buffer);

  const host::BootServiceCalls &Calls = B.Uefi.Calls;
  const long                    Scratch =
      static_cast<long> (B.Uefi.OutstandingCount ()) - static_cast<long> (Baseline) - (Buffer != nullptr ? 1 : 0);
  if (Figures) {
    const char *Label = "description request (IPv4, 64 bytes): ";
    bench::Figure ("request.allocations", Calls.AllocatePool, 3, bench::Reference::Floor,
                   std::string (Label) + "allocations");
    bench::Figure ("request.frees", Calls.FreePool, 2, bench::Reference::Floor, std::string (Label) + "frees");
    bench::Figure ("request.copies", Calls.CopyMem, 3, bench::Reference::Floor, std::string (Label) + "copies");
    bench::Figure ("request.locates", Calls.LocateProtocol, 1, bench::Reference::Floor,
                   std::string (Label) + "protocol locates");
    bench::Figure ("request.sends", static_cast<double> (Ipmi.Calls ().size ()), 1, bench::Reference::Floor,
                   std::string (Label) + "IPMI sends");
    bench::Figure ("request.left_over", static_cast<double> (Scratch), 0, bench::Reference::Floor,
                   std::string (Label) + "scratch buffers left over");
    return Status == EFI_SUCCESS;
  }
  std::printf ("one successful IPv4GetDescription (64-byte description), status 0x%llx:\n", (unsigned long long)Status);
  std::printf ("  AllocatePool   %llu (expected 3)\n", (unsigned long long)Calls.AllocatePool);
  std::printf ("  FreePool       %llu (expected 2)\n", (unsigned long long)Calls.FreePool);
  std::printf ("  CopyMem        %llu (expected 3)\n", (unsigned long long)Calls.CopyMem);
  std::printf ("  LocateProtocol %llu (expected 1)\n", (unsigned long long)Calls.LocateProtocol);
  std::printf ("  SendOemCommand %zu (expected 1)\n", Ipmi.Calls ().size ());
  std::printf ("  all boot-service calls %llu\n", (unsigned long long)Calls.Total ());
  std::printf ("  scratch buffers outstanding afterwards %ld (expected 0)\n", Scratch);
  return true;
}

bool Startup (bool SerialSetUp)
{
  Board B;
  if (SerialSetUp) {
    // Earlier firmware switched both serial devices on and programmed the
    // UARTs at 115200 8N1 (CMOS baud selection 0 asks for the same).
    B.Sio.SetActivation (3, 0x01);
    B.Sio.SetActivation (2, 0x01);
    B.PresetSerial (1);
  }
  B.LoadImage ();
  B.Machine.ClearLogs ();
  B.Uefi.ResetCallCounts ();
  const EFI_STATUS Status = B.Start ();

  std::map<std::string, unsigned> ByDevice;
  unsigned                        Reads = 0, Writes = 0;
  for (const host::PortAccess &Access : B.Machine.PortLog ()) {
    const UINT16 Port = Access.Port;
    const char  *Device = (Port == 0x70 || Port == 0x71)     ? "CMOS"
                          : (Port == 0x4E || Port == 0x4F)   ? "Super I/O"
                          : (Port >= 0x3F8 && Port <= 0x3FF) ? "COM1"
                          : (Port >= 0x2F8 && Port <= 0x2FF) ? "COM2"
                                                             : "other";
    ++ByDevice[Device];
    (Access.Write ? Writes : Reads)++;
  }
  if (Figures) {
    // The prescribed sequences: the debug level from CMOS 0x7A-0x7D and
    // the baud selection from 0x6F (an index write and a data read each);
    // the Super I/O's two activation checks (six writes, two reads), and
    // its 10-pair table when neither device is active; per UART the format
    // and divisor check (LCR read, LCR read-modify-write around the DLM
    // and DLL reads), and when it must be programmed the transmitter wait
    // (one LSR read here) and the eight register writes. Boot services:
    // the debug-output protocol located, the Debug Mask and the Redfish
    // interface protocols installed.
    const unsigned    Floor = 2 * 5 + (SerialSetUp ? 8 : 8 + 20) + 2 * (SerialSetUp ? 7 : 7 + 1 + 8);
    const std::string Case = SerialSetUp ? "set_up" : "not_set_up";
    const std::string Label = std::string ("start-up, UARTs ") + (SerialSetUp ? "set up: " : "not set up: ");
    bench::Figure ("startup." + Case + ".port_accesses", static_cast<double> (B.Machine.PortLog ().size ()), Floor,
                   bench::Reference::Floor, Label + "port accesses");
    bench::Figure ("startup." + Case + ".boot_service_calls", static_cast<double> (B.Uefi.Calls.Total ()), 3,
                   bench::Reference::Floor, Label + "boot-service calls");
    return !EFI_ERROR (Status);
  }
  std::printf ("start-up, serial ports %s, status 0x%llx:\n",
               SerialSetUp ? "already set up by earlier firmware" : "not set up", (unsigned long long)Status);
  std::printf ("  port accesses %zu (%u reads, %u writes):", B.Machine.PortLog ().size (), Reads, Writes);
  for (const auto &[Device, Count] : ByDevice) {
    std::printf (" %s %u,", Device.c_str (), Count);
  }
  std::printf ("\n");
  PrintCalls ("  boot-service calls: ", B.Uefi.Calls);
  return !EFI_ERROR (Status);
}

// The firmware build's image directory: TOLVEX_FIRMWARE_IMAGE_DIR, or the
// firmware build beside this host build (build/host next to build/firmware).
std::filesystem::path FirmwareImageDirectory ()
{
  if (const char *Dir = std::getenv ("TOLVEX_FIRMWARE_IMAGE_DIR")) {
    return Dir;
  }
  const std::filesystem::path HostBuild = std::filesystem::path (host::ImageDirectory ()).parent_path ();
  return HostBuild.parent_path () / "firmware" / "images";
}

struct MapSymbol {
  UINT64      Offset;
  std::string Name;
};

// A readable name for a map symbol: Scope::Name for a mangled C++ name (the
// anonymous namespace left out), the C name as it stands, and string
// literals as one kind.
std::string Readable (const std::string &Name)
{
  if (Name.rfind ("??_C@", 0) == 0) {
    return "(string literal)";
  }
  if (Name.empty () || Name[0] != '?') {
    return Name;
  }
  std::vector<std::string> Parts;
  std::istringstream       Scopes (Name.substr (1, Name.find ("@@") - 1));
  for (std::string Part; std::getline (Scopes, Part, '@');) {
    if (Part.rfind ("?A0x", 0) != 0) {
      Parts.push_back (Part);
    }
  }
  std::string Text;
  for (auto Part = Parts.rbegin (); Part != Parts.rend (); ++Part) {
    Text += (Text.empty () ? "" : "::") + *Part;
  }
  return Text;
}

void ImageSize ()
{
  const std::filesystem::path Dir = FirmwareImageDirectory ();
  const std::filesystem::path Image = Dir / "TolvexRedfishInterfaceDxe.efi";
  const std::filesystem::path Map = Dir / "TolvexRedfishInterfaceDxe.map";
  std::ifstream               MapFile (Map);
  if (!std::filesystem::exists (Image) || !MapFile) {
    std::printf ("image size: no firmware image at %s (build the firmware preset, or set "
                 "TOLVEX_FIRMWARE_IMAGE_DIR)\n",
                 Dir.string ().c_str ());
    return;
  }

  // Section pieces ("0001:000014b0 00000360H .rdata CODE": read-only data
  // merged into .text starts there) and public symbols of .text
  // ("0001:00000270 GetVersion 0000000180001270 <object>").
  UINT64                 DataStart = ~0ULL;
  std::vector<MapSymbol> Symbols;
  std::string            Line;
  while (std::getline (MapFile, Line)) {
    std::istringstream Fields (Line);
    std::string        Address, Second, Third, Fourth;
    if (!(Fields >> Address >> Second >> Third)) {
      continue;
    }
    unsigned           Section = 0;
    unsigned long long Offset = 0;
    if ((std::sscanf (Address.c_str (), "%x:%llx", &Section, &Offset) != 2) || (Section != 1)) {
      continue;
    }
    if (!Second.empty () && Second.back () == 'H') {
      if (Third == ".rdata") {
        DataStart = std::min<UINT64> (DataStart, Offset);
      }
      continue;
    }
    if (Fields >> Fourth) {
      Symbols.push_back ({Offset, Second});
    }
  }

  std::ifstream     ImageFile (Image, std::ios::binary);
  std::vector<char> Bytes ((std::istreambuf_iterator<char> (ImageFile)), std::istreambuf_iterator<char> ());
  auto              Read32 = [&] (size_t At) -> UINT32 {
    UINT32 Value = 0;
    for (size_t Index = 4; Index > 0; Index--) {
      Value = (Value << 8) | (UINT8)Bytes.at (At + Index - 1);
    }
    return Value;
  };
  const size_t FileSize = Bytes.size ();
  const size_t Pe = Read32 (0x3C);
  const size_t Count = Read32 (Pe + 6) & 0xFFFF;
  const size_t Optional = Read32 (Pe + 20) & 0xFFFF;
  const size_t Headers = Read32 (Pe + 24 + 60);
  UINT64       TextSize = 0;
  if (Figures) {
    bench::Figure ("image.size", static_cast<double> (FileSize), static_cast<double> (kImageBudget),
                   bench::Reference::Budget, "PE32+ image size in bytes (the .efi file), against the budget");
    bench::Detail ("section", "headers", static_cast<double> (Headers));
  } else {
    std::printf ("image size: %zu bytes on disk (budget %zu: %s by %zu bytes)\n", FileSize, (size_t)kImageBudget,
                 FileSize <= kImageBudget ? "within" : "over",
                 (size_t)(FileSize <= kImageBudget ? kImageBudget - FileSize : FileSize - kImageBudget));
    std::printf ("  headers %zu bytes; sections (in memory / on disk):", Headers);
  }
  for (size_t Index = 0; Index < Count; Index++) {
    const size_t Header = Pe + 24 + Optional + 40 * Index;
    // Eight bytes, NUL-padded when shorter.
    const std::string Name (&Bytes.at (Header), strnlen (&Bytes.at (Header), 8));
    if (Name == ".text") {
      TextSize = Read32 (Header + 8);
    }
    if (Figures) {
      bench::Detail ("section", Name + " in memory", Read32 (Header + 8));
      bench::Detail ("section", Name + " on disk", Read32 (Header + 16));
    } else {
      std::printf (" %s %u/%u", Name.c_str (), Read32 (Header + 8), Read32 (Header + 16));
    }
  }
  if (!Figures) {
    std::printf ("\n");
  }

  // A symbol is taken to run to the next one (static functions the
  // optimiser kept out of line have map entries too).
  std::sort (Symbols.begin (), Symbols.end (),
             [] (const MapSymbol &A, const MapSymbol &B) { return A.Offset < B.Offset; });
  std::vector<std::pair<UINT64, std::string>> Code, Data;
  std::map<std::string, UINT64>               Literals;
  for (size_t Index = 0; Index < Symbols.size (); ++Index) {
    const UINT64 End = (Index + 1 < Symbols.size ()) ? Symbols[Index + 1].Offset : TextSize;
    const UINT64 Size = End - Symbols[Index].Offset;
    const auto   Name = Readable (Symbols[Index].Name);
    if (Symbols[Index].Offset < DataStart) {
      Code.emplace_back (Size, Name);
    } else if (Name == "(string literal)") {
      Literals[Name] += Size;
    } else {
      Data.emplace_back (Size, Name);
    }
  }
  for (const auto &[Name, Size] : Literals) {
    Data.emplace_back (Size, "string literals (messages, file names, expressions)");
  }
  std::sort (Code.rbegin (), Code.rend ());
  std::sort (Data.rbegin (), Data.rend ());
  UINT64 CodeTotal = 0, DataTotal = 0;
  for (const auto &Item : Code) {
    CodeTotal += Item.first;
  }
  for (const auto &Item : Data) {
    DataTotal += Item.first;
  }
  if (Figures) {
    bench::Detail ("text", "code", static_cast<double> (CodeTotal));
    bench::Detail ("text", "read-only data", static_cast<double> (DataTotal));
    for (size_t Index = 0; Index < Code.size () && Index < 10; ++Index) {
      bench::Detail ("function", Code[Index].second, static_cast<double> (Code[Index].first));
    }
    for (size_t Index = 0; Index < Data.size () && Index < 5; ++Index) {
      bench::Detail ("data", Data[Index].second, static_cast<double> (Data[Index].first));
    }
    return;
  }
  std::printf ("  .text: %llu bytes of code, %llu bytes of read-only data\n", (unsigned long long)CodeTotal,
               (unsigned long long)DataTotal);
  std::printf ("  largest functions:\n");
  for (size_t Index = 0; Index < Code.size () && Index < 10; ++Index) {
    std::printf ("    %6llu  %s\n", (unsigned long long)Code[Index].first, Code[Index].second.c_str ());
  }
  std::printf ("  largest read-only data:\n");
  for (size_t Index = 0; Index < Data.size () && Index < 5; ++Index) {
    std::printf ("    %6llu  %s\n", (unsigned long long)Data[Index].first, Data[Index].second.c_str ());
  }
}

} // namespace

int main (int argc, char **argv)
{
  Figures = bench::FiguresWanted (argc, argv);
  bool Ok = Request ();
  Ok = Startup (false) && Ok;
  Ok = Startup (true) && Ok;
  ImageSize ();
  return Ok ? 0 : 1;
}
