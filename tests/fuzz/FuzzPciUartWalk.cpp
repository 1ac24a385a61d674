// Any configuration-space values along the path to a PCI UART: the walk of
// GetSerialRegisterBase returns 0, or a base inside the window of the last
// bridge (the root bus's window when the UART sits on the root bus), with
// every bridge on the path forwarding a bus range and a window nested in
// its parent's, a BAR of the selected kind in the UART, and decoding and
// power switched on along the path. It reads and writes configuration space only in the functions the
// device table names along that path, writes there only command registers,
// PMCSRs and the one BAR, and touches the UART's registers only at the base
// it returns (the FIFO control after D3). A second walk changes nothing in
// configuration space. Nothing at all is written when a function of the
// path is absent or the bus numbers do not nest, and never the upper half
// of a 64-bit memory BAR; a base is never reported from a 64-bit BAR that
// decodes above 4 GB. The base returned is what the UART's BAR reads
// back, and where the UART then answers when it is in D0: what the walk
// programmed survives the UART's leaving D3hot, also without No_Soft_Reset,
// and its FIFO control reaches it after the recovery time. A PMCSR is
// written only 4 bytes after a power-management capability (ID 01h);
// nothing is written to a function other than 0 unless function 0 of its
// device answers and says it is multi-function (only its vendor ID and
// header type are read). Port accesses besides the FIFO control are reads
// of the delay port 0x84, at most one recovery time per function.
//
// Input: byte 0 picks the image (SerialPciIo, SerialPciMmio: two bridges
// and the UART; SerialPciUartOnly: the UART on the root bus). Then one
// record per table entry, bridges first; a short input reads as zeros.
//   bridge (17 bytes): place, flags, secondary, subordinate, primary, I/O
//     base, I/O limit, I/O base and limit upper 16 (2 + 2), memory base and
//     limit (2 + 2), command (2)
//   UART (34 bytes): place, flags, command (2), then six BARs of { kind and
//     size, address (4) }; kind (bits 0-1) 0 none, 1 I/O, 2 memory, 3 64-bit
//     memory whose upper half (the next BAR, whose record is then skipped)
//     is bits 5-7
// place: 0 = at the bus the walk reaches (bus 0 for the first entry),
// 1 = absent, otherwise that bus number. flags: bit 0 the bridge's 32-bit
// I/O form, bit 1 function 0 of the entry's device absent (for an entry at
// a function other than 0), bit 2 a power-management capability (at the
// table's PMCSR offset), bit 3 its No_Soft_Reset, bits 4-5 its power
// state, bit 6 function 0 single-function, bit 7 the capability's ID 09h
// (vendor-specific) instead of 01h.
#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <HostMachine/PciExpress.h>

#include <Library/SerialPortLib/SerialPortLibInternal.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using host::MmioAccess;
using host::PciBarKind;
using host::PciExpressConfigSpace;

[[noreturn]] void Fail (const char *What)
{
  std::fprintf (stderr, "FuzzPciUartWalk: %s\n", What);
  std::abort ();
}

// The device tables of the images' settings (tests/variants/SerialPci*):
// bridges from the root bus down, the UART, the end.
constexpr PCI_UART_DEVICE_INFO kTwoBridgesAndUart[] = {
    {0x1C, 0x04, 0x44}, {0x00, 0x00, 0x00}, {0x02, 0x01, 0x84}, {PCI_UART_DEVICE_INFO_END, 0, 0}};
constexpr PCI_UART_DEVICE_INFO kUartOnRootBus[] = {{0x03, 0x00, 0x00}, {PCI_UART_DEVICE_INFO_END, 0, 0}};

struct WalkImage {
  const char                         *Name;
  bool                                Mmio;
  UINT32                              Stride; // UART register spacing
  const PCI_UART_DEVICE_INFO         *Table;
  size_t                              Entries; // bridges and the UART
  host::LoadedImage                  *Image;
  decltype (&::GetSerialRegisterBase) GetSerialRegisterBase;
};

std::array<WalkImage, 3> gImages = {{
    {"SerialPciIo", false, 1, kTwoBridgesAndUart, 3, nullptr, nullptr},
    {"SerialPciMmio", true, 4, kTwoBridgesAndUart, 3, nullptr, nullptr},
    {"SerialPciUartOnly", false, 1, kUartOnRootBus, 1, nullptr, nullptr},
}};

// Input bytes, zero past the end.
class Reader {
public:
  Reader (const uint8_t *Data, size_t Size) : Data_ (Data), Size_ (Size) {}
  UINT8  U8 () { return At_ < Size_ ? Data_[At_++] : (At_++, 0); }
  UINT16 U16 () { return static_cast<UINT16> (U8 () | (U8 () << 8)); }
  UINT32 U32 () { return static_cast<UINT32> (U16 () | (static_cast<UINT32> (U16 ()) << 16)); }

private:
  const uint8_t *Data_;
  size_t         Size_;
  size_t         At_ = 0;
};

// An address range, inclusive.
struct Window {
  UINT64 First;
  UINT64 Last;
  bool   Contains (UINT64 Address) const { return Address >= First && Address <= Last; }
  bool   Inside (const Window &Parent) const { return First <= Last && Parent.Contains (First) && Last <= Parent.Last; }
};

constexpr UINT16 kDelayPort = 0x84;

constexpr Window kRootIo{0, 0xFFFF};
constexpr Window kRootMemory{0, 0xFFFFFFFF};

// A function's register as the walk would read it now (all ones where
// nothing is placed), without going through the machine's log.
UINT32 ConfigRead (PciExpressConfigSpace &Ecam, UINTN Function, UINT16 Register, UINT8 Width)
{
  return Ecam.Read (Function + Register, Width);
}

// A function answers at Function (its vendor and device IDs are not all ones).
bool Present (PciExpressConfigSpace &Ecam, UINTN Function)
{
  return ConfigRead (Ecam, Function, 0, 4) != 0xFFFFFFFF;
}

// The window a bridge forwards for the selected kind, from its registers.
Window BridgeWindow (PciExpressConfigSpace &Ecam, UINTN Bridge, bool Mmio)
{
  if (Mmio) {
    const UINT64 Base = ConfigRead (Ecam, Bridge, host::PciBridge::kMemoryBase, 2) & 0xFFF0;
    const UINT64 Limit = ConfigRead (Ecam, Bridge, host::PciBridge::kMemoryLimit, 2) & 0xFFF0;
    return {Base << 16, (Limit << 16) | 0xFFFFF};
  }
  auto End = [&] (UINT16 Low8, UINT16 Upper16) {
    const UINT32 Low = ConfigRead (Ecam, Bridge, Low8, 1);
    UINT64       Addr = static_cast<UINT64> (Low & 0xF0) << 8;
    if ((Low & 0x01) != 0) {
      Addr |= static_cast<UINT64> (ConfigRead (Ecam, Bridge, Upper16, 2)) << 16;
    }
    return Addr;
  };
  return {End (host::PciBridge::kIoBase, host::PciBridge::kIoBaseUpper16),
          End (host::PciBridge::kIoLimit, host::PciBridge::kIoLimitUpper16) | 0xFFF};
}

// The ECAM address of each table entry along the path the walk takes: the
// first at bus 0, each next one at the secondary bus its bridge reports.
std::vector<UINTN> PathOf (PciExpressConfigSpace &Ecam, const WalkImage &Image)
{
  std::vector<UINTN> Path;
  UINT8              Bus = 0;
  for (size_t Entry = 0; Entry < Image.Entries; ++Entry) {
    const UINTN Function =
        PciExpressConfigSpace::Address (Bus, Image.Table[Entry].Device, Image.Table[Entry].Function, 0);
    Path.push_back (Function);
    Bus = static_cast<UINT8> (ConfigRead (Ecam, Function, host::PciBridge::kSecondaryBus, 1));
  }
  return Path;
}

// The BAR slots that hold the upper half of a 64-bit memory BAR (type bits
// are read-only, so the walk cannot change this), by the same rule as a
// PCI enumerator: a 64-bit BAR's next slot belongs to it.
std::array<bool, PCI_BAR_COUNT> UpperHalves (PciExpressConfigSpace &Ecam, UINTN Uart)
{
  std::array<bool, PCI_BAR_COUNT> Upper{};
  for (unsigned Bar = 0; Bar < PCI_BAR_COUNT; ++Bar) {
    const UINT32 Value = ConfigRead (Ecam, Uart, static_cast<UINT16> (R_PCI_BAR0 + 4 * Bar), 4);
    if ((Value & 0x7) == 0x4 && Bar + 1 < PCI_BAR_COUNT) {
      Upper[++Bar] = true;
    }
  }
  return Upper;
}

// Every bridge's secondary bus lies below the bus it sits on and within the
// range the bridge above forwards.
bool BusNumbersNest (PciExpressConfigSpace &Ecam, const std::vector<UINTN> &Path)
{
  UINT32 Bus = 0;
  UINT32 ParentSubordinate = 0xFF;
  for (size_t Entry = 0; Entry + 1 < Path.size (); ++Entry) {
    const UINT32 Secondary = ConfigRead (Ecam, Path[Entry], host::PciBridge::kSecondaryBus, 1);
    const UINT32 Subordinate = ConfigRead (Ecam, Path[Entry], host::PciBridge::kSubordinateBus, 1);
    if (Secondary <= Bus || Secondary > ParentSubordinate || Secondary > Subordinate) {
      return false;
    }
    Bus = Secondary;
    ParentSubordinate = Subordinate;
  }
  return true;
}

// A snapshot of the configuration space of every placed function.
std::vector<UINT32> ConfigSnapshot (const std::vector<std::unique_ptr<host::PciFunction>> &Functions)
{
  std::vector<UINT32> Bytes;
  for (const auto &Function : Functions) {
    for (UINT16 Offset = 0; Offset < 0x100; Offset += 4) {
      Bytes.push_back (Function->Config (Offset, 4));
    }
  }
  return Bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int *, char ***)
{
  for (WalkImage &Image : gImages) {
    Image.Image = new host::LoadedImage (host::ImagePath (Image.Name));
    Image.GetSerialRegisterBase = Image.Image->Get<decltype (::GetSerialRegisterBase)> ("GetSerialRegisterBase");
    if (Image.GetSerialRegisterBase == nullptr) {
      Fail ("a PCI UART image lacks GetSerialRegisterBase");
    }
    // Where the image still carries its table as a symbol (unoptimised
    // builds), it must be the one above.
    const auto *Own = Image.Image->Get<const PCI_UART_DEVICE_INFO> ("_gPcd_FixedAtBuild_PcdSerialPciDeviceInfo");
    if ((Own != nullptr) &&
        (std::memcmp (Own, Image.Table, (Image.Entries + 1) * sizeof (PCI_UART_DEVICE_INFO)) != 0)) {
      Fail ("an image's device table differs from the one this target assumes");
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size == 0) {
    return 0;
  }
  const WalkImage &Image = gImages[Data[0] % gImages.size ()];
  Reader           In (Data + 1, Size - 1);

  host::Machine         Machine;
  PciExpressConfigSpace Ecam;
  Machine.Attach (Ecam);

  // Bridges, then the UART, each placed as its record says.
  std::vector<std::unique_ptr<host::PciFunction>> Functions;
  host::PciUart                                  *Uart = nullptr;
  UINT8                                           Bus = 0;
  for (size_t Entry = 0; Entry < Image.Entries; ++Entry) {
    const PCI_UART_DEVICE_INFO        &Info = Image.Table[Entry];
    const bool                         IsUart = Entry + 1 == Image.Entries;
    const UINT8                        Place = In.U8 ();
    const UINT8                        Flags = In.U8 ();
    std::unique_ptr<host::PciFunction> Function;
    if (IsUart) {
      auto Model = std::make_unique<host::PciUart> (Image.Stride);
      Model->SetCommand (In.U16 ());
      bool UpperHalf = false;
      for (unsigned Bar = 0; Bar < host::PciUart::kBarCount; ++Bar) {
        const UINT8 KindAndSize = In.U8 ();
        UINT32      Address = In.U32 ();
        if (UpperHalf) {
          UpperHalf = false;
          continue;
        }
        // Platforms never give a BAR an address inside the configuration
        // window itself.
        if (PciExpressConfigSpace::kBase <= Address &&
            Address - PciExpressConfigSpace::kBase < PciExpressConfigSpace::kSize) {
          Address ^= 0x80000000u;
        }
        const unsigned Scale = (KindAndSize >> 2) & 0x07;
        switch (KindAndSize & 0x03) {
        case 0:
          Model->SetBar (Bar, PciBarKind::Unimplemented, 0);
          break;
        case 1:
          Model->SetBar (Bar, PciBarKind::Io, 8u << Scale, Address);
          break;
        case 3:
          Model->SetBar (Bar, PciBarKind::Memory64, 16u << (2 * Scale), Address);
          if (Bar + 1 < host::PciUart::kBarCount) {
            Model->SetConfig (static_cast<UINT16> (R_PCI_BAR0 + 4 * (Bar + 1)), 4, KindAndSize >> 5);
            UpperHalf = true;
          }
          break;
        default:
          Model->SetBar (Bar, PciBarKind::Memory, 16u << (2 * Scale), Address);
          break;
        }
      }
      Uart = Model.get ();
      Function = std::move (Model);
    } else {
      auto        Model = std::make_unique<host::PciBridge> ((Flags & 0x01) != 0);
      const UINT8 Secondary = In.U8 ();
      const UINT8 Subordinate = In.U8 ();
      const UINT8 Primary = In.U8 ();
      Model->SetBusNumbers (Primary, Secondary, Subordinate);
      Model->SetConfig (host::PciBridge::kIoBase, 1, In.U8 ());
      Model->SetConfig (host::PciBridge::kIoLimit, 1, In.U8 ());
      Model->SetConfig (host::PciBridge::kIoBaseUpper16, 2, In.U16 ());
      Model->SetConfig (host::PciBridge::kIoLimitUpper16, 2, In.U16 ());
      Model->SetConfig (host::PciBridge::kMemoryBase, 2, In.U16 ());
      Model->SetConfig (host::PciBridge::kMemoryLimit, 2, In.U16 ());
      Model->SetCommand (In.U16 ());
      Function = std::move (Model);
    }
    if ((Flags & 0x04) != 0 && Info.PowerManagementStatusAndControlRegister >= 0x44 &&
        Info.PowerManagementStatusAndControlRegister < 0x100) {
      Function->AddPowerManagement (Info.PowerManagementStatusAndControlRegister, (Flags >> 4) & 0x03,
                                    (Flags & 0x08) != 0);
      if ((Flags & 0x80) != 0) {
        Function->SetConfig (static_cast<UINT16> (Info.PowerManagementStatusAndControlRegister - 4), 1, 0x09);
      }
    }

    const UINT8 At = Place == 0 ? Bus : Place;
    if (Place != 1) {
      Ecam.Add (At, Info.Device, Info.Function, *Function);
    }
    if ((Info.Function & 0x07) != 0 && (Flags & 0x02) == 0) {
      auto Function0 = std::make_unique<host::PciFunction> (0x8086, 0x0F00, 0x088000, (Flags & 0x40) != 0 ? 0x00 : 0x80);
      Ecam.Add (At, Info.Device, 0, *Function0);
      Functions.push_back (std::move (Function0));
    }
    if (!IsUart) {
      Bus = static_cast<UINT8> (Function->Config (host::PciBridge::kSecondaryBus, 1));
    }
    Functions.push_back (std::move (Function));
  }
  Machine.Attach (Uart->IoSpace ());
  Machine.Attach (Uart->MemorySpace ());

  // What the walk may reach, worked out from the registers before it runs.
  const std::vector<UINTN> Path = PathOf (Ecam, Image);
  const UINTN              UartFunction = Path.back ();
  const UINTN              Pmcsr = Image.Table[Image.Entries - 1].PowerManagementStatusAndControlRegister;

  bool AllPresent = true;
  for (const UINTN Function : Path) {
    AllPresent = AllPresent && Present (Ecam, Function);
  }
  // Function 0 of each entry's device, where the entry is another function:
  // the walk may read it; the entry may be written only when it answers as
  // a multi-function device.
  std::vector<UINTN> Function0s (Path.size (), 0);
  bool               Functions0Allow = true;
  for (size_t Entry = 0; Entry < Path.size (); ++Entry) {
    if ((Image.Table[Entry].Function & 0x07) != 0) {
      Function0s[Entry] = Path[Entry] & ~static_cast<UINTN> (0x7000);
      Functions0Allow = Functions0Allow && Present (Ecam, Function0s[Entry]) &&
                        (ConfigRead (Ecam, Function0s[Entry], R_PCI_HEADER_TYPE, 1) & 0x80) != 0;
    }
  }
  // Which table PMCSRs lie in a power-management capability, and the UART's
  // power state before the walk.
  auto InPmCapability = [&] (size_t Entry) {
    const UINTN Offset = Image.Table[Entry].PowerManagementStatusAndControlRegister;
    return Offset >= 4 && Present (Ecam, Path[Entry]) &&
           ConfigRead (Ecam, Path[Entry], static_cast<UINT16> (Offset - 4), 1) == 0x01;
  };
  const bool  UartPmValid = Pmcsr != 0 && InPmCapability (Image.Entries - 1);
  const UINT8 UartStateBefore =
      UartPmValid ? static_cast<UINT8> (ConfigRead (Ecam, UartFunction, static_cast<UINT16> (Pmcsr), 2) & 0x3) : 0;
  const bool UartSoftResetBefore =
      UartPmValid && (ConfigRead (Ecam, UartFunction, static_cast<UINT16> (Pmcsr), 2) & 0x8) == 0;
  const bool                            Nests = BusNumbersNest (Ecam, Path);
  const std::array<bool, PCI_BAR_COUNT> Upper = UpperHalves (Ecam, UartFunction);

  const UINTN Result = Image.GetSerialRegisterBase ();

  // Configuration accesses stay in the path's functions; writes reach only
  // command registers, PMCSRs and (in the UART) a BAR. Anything else is a
  // UART register at the returned base.
  unsigned UartRegisterAccesses = 0;
  for (const MmioAccess &Access : Machine.MmioLog ()) {
    if (!Ecam.Claims (Access.Address)) {
      if (!Image.Mmio || Result == 0 || Access.Address != Result + 2 * Image.Stride || !Access.Write) {
        Fail ("a memory access other than the FIFO control of the UART at the returned base");
      }
      UartRegisterAccesses++;
      continue;
    }
    size_t Entry = 0;
    while (Entry < Path.size () && (Access.Address & ~static_cast<UINTN> (0xFFF)) != Path[Entry]) {
      Entry++;
    }
    if (Entry == Path.size ()) {
      bool Function0Read = false;
      for (size_t Other = 0; Other < Path.size (); ++Other) {
        const UINTN Register = Access.Address & 0xFFF;
        Function0Read = Function0Read || (Function0s[Other] != 0 && !Access.Write &&
                                          (Access.Address & ~static_cast<UINTN> (0xFFF)) == Function0s[Other] &&
                                          (Register == R_PCI_VENDOR_ID || Register == R_PCI_HEADER_TYPE));
      }
      if (!Function0Read) {
        Fail ("configuration access outside the functions of the device table");
      }
      continue;
    }
    if (Access.Write) {
      const UINTN Register = Access.Address & 0xFFF;
      const UINTN EntryPmcsr = Image.Table[Entry].PowerManagementStatusAndControlRegister;
      const bool  IsBar = Path[Entry] == UartFunction && Register >= R_PCI_BAR0 &&
                         Register < R_PCI_BAR0 + 4 * PCI_BAR_COUNT && Access.Width == 4;
      if (Register != R_PCI_COMMAND && (EntryPmcsr == 0 || Register != EntryPmcsr) && !IsBar) {
        Fail ("a configuration write to a register other than command, PMCSR or the UART's BAR");
      }
      // A UART found in D3hot without No_Soft_Reset is brought to D0
      // before anything is programmed (the transition would reset what
      // came before), so a walk refused after that has written its PMCSR.
      const bool IsUartPmcsr = Path[Entry] == UartFunction && EntryPmcsr != 0 && Register == EntryPmcsr &&
                               UartStateBefore == 3 && UartSoftResetBefore;
      if (Result == 0 && !IsBar && !IsUartPmcsr) {
        Fail ("a failed walk wrote more than the UART's BAR and PMCSR");
      }
      if (!AllPresent) {
        Fail ("a configuration write on a path with an absent function");
      }
      if (!Nests) {
        Fail ("a configuration write behind bus numbers that do not nest");
      }
      if (!Functions0Allow) {
        Fail ("a configuration write on a path where a function's function 0 is absent or single-function");
      }
      if (EntryPmcsr != 0 && Register == EntryPmcsr && !InPmCapability (Entry)) {
        Fail ("a write to a PMCSR that lies in no power-management capability");
      }
      if (IsBar && Upper[(Register - R_PCI_BAR0) / 4]) {
        Fail ("a write to the upper half of a 64-bit memory BAR");
      }
    }
  }
  size_t DelayReads = 0;
  for (const host::PortAccess &Access : Machine.PortLog ()) {
    if (Access.Port == kDelayPort && !Access.Write) {
      DelayReads++;
      continue;
    }
    if (Image.Mmio || Result == 0 || Access.Port != Result + 2 * Image.Stride || !Access.Write) {
      Fail ("a port access other than the FIFO control of the UART at the returned base");
    }
    UartRegisterAccesses++;
  }
  if (UartRegisterAccesses > 1) {
    Fail ("more than one UART register access");
  }
  if (DelayReads > Path.size () * host::PciFunction::RecoveryMicroseconds (3)) {
    Fail ("more delay than one recovery time per function");
  }

  if (Result != 0) {
    // Reachable: every bridge on a path of present functions forwards a
    // nested bus range and nests its window.
    Window Parent = Image.Mmio ? kRootMemory : kRootIo;
    for (size_t Entry = 0; Entry + 1 < Path.size (); ++Entry) {
      const Window Forwarded = BridgeWindow (Ecam, Path[Entry], Image.Mmio);
      if (!Forwarded.Inside (Parent)) {
        Fail ("a UART base returned through a bridge window outside its parent's");
      }
      Parent = Forwarded;
    }
    if (!Parent.Contains (Result)) {
      Fail ("the UART base lies outside the last bridge's window");
    }
    if (!AllPresent || !Nests) {
      Fail ("a UART base returned through an absent function or bus numbers that do not nest");
    }
    // The base is the UART's first BAR of the selected kind (upper halves
    // are no BARs), below 4 GB.
    unsigned Bar = 0;
    while (Bar < PCI_BAR_COUNT &&
           (Upper[Bar] || ((ConfigRead (Ecam, UartFunction, static_cast<UINT16> (R_PCI_BAR0 + 4 * Bar), 4) &
                            B_PCI_BAR_IO_SPACE) != 0) == Image.Mmio)) {
      Bar++;
    }
    if (Bar == PCI_BAR_COUNT) {
      Fail ("a UART base returned without a BAR of the selected kind");
    }
    if (Bar + 1 < PCI_BAR_COUNT && Upper[Bar + 1] &&
        ConfigRead (Ecam, UartFunction, static_cast<UINT16> (R_PCI_BAR0 + 4 * (Bar + 1)), 4) != 0) {
      Fail ("a UART base reported from a 64-bit BAR that decodes above 4 GB");
    }
    const UINT16 Decode = Image.Mmio ? B_PCI_COMMAND_MEMORY_SPACE : B_PCI_COMMAND_IO_SPACE;
    for (const UINTN Function : Path) {
      if (Present (Ecam, Function) && (ConfigRead (Ecam, Function, R_PCI_COMMAND, 2) & Decode) == 0) {
        Fail ("a function on the path left without decoding");
      }
    }
    if (UartPmValid && (ConfigRead (Ecam, UartFunction, static_cast<UINT16> (Pmcsr), 2) & B_PCI_PMCSR_POWER_STATE) != 0) {
      Fail ("the UART left in a low-power state");
    }
    // The base is the BAR's read-back, and what was programmed survived.
    const UINT32 BarMask = Image.Mmio ? B_PCI_BAR_MEMORY_ADDRESS : B_PCI_BAR_IO_ADDRESS;
    if ((ConfigRead (Ecam, UartFunction, static_cast<UINT16> (R_PCI_BAR0 + 4 * Bar), 4) & BarMask) != Result) {
      Fail ("the base returned is not what the UART's BAR reads back");
    }
    if (Uart->PowerState () == 0 && !(Image.Mmio ? Uart->MemorySpace ().Claims (Result)
                                                 : Uart->IoSpace ().Claims (static_cast<UINT16> (Result)))) {
      Fail ("no UART answers at the base returned");
    }
    if (UartStateBefore != 0 && Uart->Uart.Fcr () != 0x01) {
      Fail ("a UART brought back to D0 without its FIFOs on");
    }
  }

  // A second walk sets nothing that the first one had not.
  const std::vector<UINT32> Before = ConfigSnapshot (Functions);
  Machine.ClearLogs ();
  (void)Image.GetSerialRegisterBase ();
  if (ConfigSnapshot (Functions) != Before) {
    Fail ("a second walk changed configuration space");
  }
  bool OnlyConfigSpace = Machine.PortLog ().empty ();
  for (const MmioAccess &Access : Machine.MmioLog ()) {
    OnlyConfigSpace = OnlyConfigSpace && Ecam.Claims (Access.Address);
  }
  if (!OnlyConfigSpace) {
    Fail ("a second walk touched a UART register");
  }
  return 0;
}
