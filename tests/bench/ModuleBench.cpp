// bench-images: TolvexRedfishInterfaceDxe
//
// Figures of the module: the boot-service calls of one successful IPv4
// description request, the port accesses and boot-service calls of a
// whole start-up (on a board whose serial ports earlier firmware already
// set up, and on one where it did not), and the size of the firmware image
// with its largest contributors from the linker map. Prints figures only.
#include <Board.h>
#include <HostMachine/IpmiTransportFake.h>
#include <Protocol/RedfishInterface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::printf ("one successful IPv4GetDescription (64-byte description), status 0x%llx:\n", (unsigned long long)Status);
  std::printf ("  AllocatePool   %llu (expected 3)\n", (unsigned long long)Calls.AllocatePool);
  std::printf ("  FreePool       %llu (expected 2)\n", (unsigned long long)Calls.FreePool);
  std::printf ("  CopyMem        %llu (expected 3)\n", (unsigned long long)Calls.CopyMem);
  std::printf ("  LocateProtocol %llu (expected 1)\n", (unsigned long long)Calls.LocateProtocol);
  std::printf ("  SendOemCommand %zu (expected 1)\n", Ipmi.Calls ().size ());
  std::printf ("  all boot-service calls %llu\n", (unsigned long long)Calls.Total ());
  const long Scratch =
      static_cast<long> (B.Uefi.OutstandingCount ()) - static_cast<long> (Baseline) - (Buffer != nullptr ? 1 : 0);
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
  unsigned    Section;
  UINT64      Offset;
  std::string Name;
  std::string Object;
};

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

  // Section table ("0001:00000000 00003781H .text CODE") and public symbols
  // ("0001:00000270 GetVersion 0000000180001270 RedfishInterfaceDxe.cpp.obj").
  std::map<unsigned, std::pair<std::string, UINT64>> Sections;
  std::vector<MapSymbol>                             Symbols;
  std::string                                        Line;
  while (std::getline (MapFile, Line)) {
    std::istringstream Fields (Line);
    std::string        Address, Second, Third, Fourth;
    if (!(Fields >> Address >> Second >> Third)) {
      continue;
    }
    unsigned           Section = 0;
    unsigned long long Offset = 0;
    if (std::sscanf (Address.c_str (), "%x:%llx", &Section, &Offset) != 2) {
      continue;
    }
    if (!Second.empty () && Second.back () == 'H') {
      Sections[Section] = {Third, std::stoull (Second.substr (0, Second.size () - 1), nullptr, 16)};
      continue;
    }
    if (Fields >> Fourth) {
      Symbols.push_back ({Section, Offset, Second, Fourth});
    }
  }

  const UINTN FileSize = std::filesystem::file_size (Image);
  std::printf ("image size: %zu bytes on disk (budget %zu: %s by %zu bytes)\n", (size_t)FileSize, (size_t)kImageBudget,
               FileSize <= kImageBudget ? "within" : "over",
               (size_t)(FileSize <= kImageBudget ? kImageBudget - FileSize : FileSize - kImageBudget));
  // Section sizes from the image's own section table (the map's table
  // lists only the first piece of a merged section).
  std::ifstream     ImageFile (Image, std::ios::binary);
  std::vector<char> Bytes ((std::istreambuf_iterator<char> (ImageFile)), std::istreambuf_iterator<char> ());
  auto              Read32 = [&] (size_t At) -> UINT32 {
    UINT32 Value = 0;
    for (size_t Index = 4; Index > 0; Index--) {
      Value = (Value << 8) | (UINT8)Bytes.at (At + Index - 1);
    }
    return Value;
  };
  const size_t Pe       = Read32 (0x3C);
  const size_t Count    = Read32 (Pe + 6) & 0xFFFF;
  const size_t Optional = Read32 (Pe + 20) & 0xFFFF;
  std::printf ("  sections (in memory / on disk):");
  for (size_t Index = 0; Index < Count; Index++) {
    const size_t Header = Pe + 24 + Optional + 40 * Index;
    // Eight bytes, NUL-padded when shorter.
    const std::string Name (&Bytes.at (Header), strnlen (&Bytes.at (Header), 8));
    std::printf (" %s %u/%u", Name.c_str (), Read32 (Header + 8), Read32 (Header + 16));
  }
  std::printf ("\n");

  // A symbol is taken to run to the next one in its section (static
  // functions have no map entry and count with the symbol before them).
  std::sort (Symbols.begin (), Symbols.end (), [] (const MapSymbol &A, const MapSymbol &B) {
    return A.Section != B.Section ? A.Section < B.Section : A.Offset < B.Offset;
  });
  std::map<std::string, UINT64>               TextByObject;
  std::vector<std::pair<UINT64, std::string>> TextSymbols;
  for (size_t Index = 0; Index < Symbols.size (); ++Index) {
    const MapSymbol &S = Symbols[Index];
    if (Sections[S.Section].first != ".text") {
      continue;
    }
    const UINT64 End = (Index + 1 < Symbols.size () && Symbols[Index + 1].Section == S.Section)
                           ? Symbols[Index + 1].Offset
                           : Sections[S.Section].second;
    const UINT64 Size = End - S.Offset;
    TextByObject[S.Object] += Size;
    TextSymbols.emplace_back (Size, S.Name + " (" + S.Object + ")");
  }
  std::vector<std::pair<UINT64, std::string>> Objects;
  for (const auto &[Object, Size] : TextByObject) {
    Objects.emplace_back (Size, Object);
  }
  std::sort (Objects.rbegin (), Objects.rend ());
  std::sort (TextSymbols.rbegin (), TextSymbols.rend ());
  std::printf ("  largest code contributors by object:\n");
  for (size_t Index = 0; Index < Objects.size () && Index < 8; ++Index) {
    std::printf ("    %6llu  %s\n", (unsigned long long)Objects[Index].first, Objects[Index].second.c_str ());
  }
  std::printf ("  largest functions:\n");
  for (size_t Index = 0; Index < TextSymbols.size () && Index < 8; ++Index) {
    std::printf ("    %6llu  %s\n", (unsigned long long)TextSymbols[Index].first, TextSymbols[Index].second.c_str ());
  }
}

} // namespace

int main ()
{
  bool Ok = Request ();
  Ok = Startup (false) && Ok;
  Ok = Startup (true) && Ok;
  ImageSize ();
  return Ok ? 0 : 1;
}
