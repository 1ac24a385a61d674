// The bring-up tool's platform report (-p) on the simulated machine: the
// level's sources, the Super I/O, each UART and the PCI UART path over the
// walk's own topology tables (tests/serial/PciTopologies.h), each verdict
// in its report line and the exit status; and what the report writes: no
// configuration register, and of I/O only CMOS index 0x70, the Super I/O's
// index and logical-device select, and each UART's LCR.
#include "../serial/PciTopologies.h"

#include <Board.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>
#include <HostMachine/BoardPorts.h>
#include <HostMachine/RtcCmos.h>
#include <HostMachine/SuperIo.h>
#include <HostMachine/Uart16550.h>
#include <Protocol/DebugMask.h>
#include <Protocol/ShellParameters.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace serialtest {
namespace {

constexpr EFI_GUID   kShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
constexpr EFI_GUID   kHobListGuid = EFI_HOB_LIST_GUID;
constexpr EFI_GUID   kGenericVariableGuid = EFI_GENERIC_VARIABLE_GUID;
constexpr EFI_GUID   kLevelHobGuid = DEBUG_PRINT_ERROR_LEVEL_HOB_GUID;
constexpr EFI_GUID   kDebugMaskGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
// The tests expect this status for partial output as well, when one of the two UARTs is given up.
constexpr EFI_STATUS kExitNoSerialOutput = EFI_NO_RESPONSE;
// The level the boards below keep in CMOS 0x7A-0x7D. It must not be 0: a level of 0 passes no
// message, and that verdict would hide what the UART tests look for.
constexpr UINT32     kCmosLevel = 0x80000040u;

// Collects the tool's console output in Text. OutputString finds its object through the static
// sCurrent, so one Console may be live at a time: a second would take over the output, and its
// destructor would leave none current. The other function pointers of Protocol stay null.
class Console {
public:
  Console ()
  {
    sCurrent = this;
    Protocol.OutputString = OutputString;
  }
  ~Console () { sCurrent = nullptr; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  std::string                     Text;

private:
  static EFI_STATUS EFIAPI OutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String)
  {
    for (; *String != 0; String++) {
      // Narrows each UTF-16 unit to one char, which is exact for ASCII, and the expected lines are
      // ASCII.
      sCurrent->Text += static_cast<char> (*String);
    }
    return EFI_SUCCESS;
  }
  static inline Console *sCurrent = nullptr;
};

struct Report {
  std::string Text;
  EFI_STATUS  Status = EFI_SUCCESS;

  // The \r\n ties Line to the end of a printed line, not to its start. So "Verdict: no serial
  // output" does not match "Verdict: no serial output (the level passes no message)".
  bool Has (const std::string &Line) const { return Text.find (Line + "\r\n") != std::string::npos; }
  bool Contains (const std::string &Part) const { return Text.find (Part) != std::string::npos; }
  // Lines naming a function's refusal: two spaces, "BB:DD.F: ".
  std::vector<std::string> Refusals () const
  {
    std::vector<std::string> Found;
    std::istringstream       In (Text);
    for (std::string Line; std::getline (In, Line);) {
      // In "  00:1C.4: no I/O BAR" the colons stand at 4 and 9 and the dot at 7, while "  bridge
      // 00:1C.4" has a letter at 4 and is passed over. The size test comes first to keep these
      // indexes in range.
      if (Line.size () > 11 && Line.compare (0, 2, "  ") == 0 && Line[4] == ':' && Line[7] == '.' && Line[9] == ':') {
        // getline stops at \n and leaves the \r, which is cut off here.
        Found.push_back (Line.substr (0, Line.size () - 1));
      }
    }
    return Found;
  }
};

// Runs a fresh copy of the tool image as "RedfishHostInfo -p".
Report RunReport (host::UefiSim &Uefi, const char *Image)
{
  // Out, the strings and Argv have to live until the tool has ended, as the system table and the
  // protocol point to them. ConOut is cleared before Out goes out of scope.
  Console Out;
  Uefi.SystemTable ()->ConOut = &Out.Protocol;
  std::u16string                Name = u"RedfishHostInfo", Option = u"-p";
  CHAR16                       *Argv[] = {Name.data (), Option.data ()};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {Argv, 2, nullptr, nullptr, nullptr};
  EFI_HANDLE                    Handle = Uefi.ImageHandle ();
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns a Report.
  EXPECT_EQ (Uefi.InstallProtocol (&Handle, kShellParametersGuid, &Parameters), EFI_SUCCESS);
  Report R;
  {
    // The inner block ends Tool's life before its parameters protocol and its console are taken
    // away.
    host::LoadedImage Tool (host::ImagePath (Image));
    R.Status = Tool.Start (Uefi);
  }
  EXPECT_EQ (Uefi.UninstallProtocol (Handle, kShellParametersGuid, &Parameters), EFI_SUCCESS);
  Uefi.SystemTable ()->ConOut = nullptr;
  R.Text = Out.Text;
  return R;
}

// The report's writes: none to memory (no configuration register), and of
// I/O only CMOS index 0x70, the Super I/O's index port and the
// logical-device numbers it selects, and the LCRs of the UARTs at Bases.
// In a memory-space build COM1 and COM2 are reached in memory too: their
// LCR writes are the only memory writes then.
void ExpectOnlyTheReportsWrites (const host::Machine &Machine, const std::set<UINT16> &Lcrs,
                                 const std::set<UINTN> &MemoryLcrs = {})
{
  // Reads pass; a write fails unless its address is listed. The logs hold what ran since the last
  // ClearLogs, so a test that starts the driver first has to clear them.
  for (const MmioAccess &Access : Machine.MmioLog ()) {
    EXPECT_TRUE (!Access.Write || MemoryLcrs.count (Access.Address) == 1)
        << "memory write at 0x" << std::hex << Access.Address;
  }
  // What a write to 0x4F means depends on the index last written to 0x4E, so the log is followed
  // in order. 0x4E <- 0x07, 0x4F <- 0x03 passes; 0x4E <- 0x30, 0x4F <- 0x01 fails both checks. The
  // start value 0 makes a data write without an index before it fail.
  UINT32 LastIndex = 0;
  for (const host::PortAccess &Access : Machine.PortLog ()) {
    if (!Access.Write) {
      continue;
    }
    if (Access.Port == 0x4E) {
      LastIndex = Access.Value;
    } else if (Access.Port == 0x4F) {
      EXPECT_EQ (LastIndex, 0x07u) << "Super I/O data write other than a logical-device select";
      EXPECT_TRUE (Access.Value == 2 || Access.Value == 3) << "logical device " << Access.Value;
    } else {
      // The CMOS data port 0x71 is not accepted, so a write to a CMOS byte would show up here.
      EXPECT_TRUE (Access.Port == 0x70 || Lcrs.count (Access.Port) == 1) << "I/O write to 0x" << std::hex << Access.Port;
    }
  }
}

// ---------------------------------------------------------------------
// The shipped build: the level, the Super I/O and COM1/COM2.
// ---------------------------------------------------------------------

class ShippedReport : public ::testing::Test {
protected:
  // googletest builds a new fixture for each test, so no board state passes from one test to the
  // next.
  tolvex::test::Board B;

  // Set before a test calls B.Start, so that the driver finds the level when it settles its mask.
  void SetUp () override { B.SetCmosDebugLevel (kCmosLevel); }

  Report StartAndRun ()
  {
    EXPECT_EQ (B.Start (), EFI_SUCCESS);
    // Drops what the driver itself wrote during start-up, which must not be counted as the
    // report's writes.
    B.Machine.ClearLogs ();
    Report R = RunReport (B.Uefi, "RedfishHostInfo");
    // LCR is register 3: 0x3F8 + 3 and 0x2F8 + 3. The report has to write it to show the divisor,
    // since a 16550 gives access to its divisor latch only while LCR bit 7 is set.
    ExpectOnlyTheReportsWrites (B.Machine, {0x3FB, 0x2FB});
    return R;
  }
};

// The built-in level is 0, which passes the choice on to CMOS. The started driver has already set
// LCR 0x03 (8 data bits, no parity, 1 stop bit) and divisor 1 (115200 / 1 baud), hence "left as it
// is".
TEST_F (ShippedReport, AWorkingBoardShowsEverySourceBothUartsInUseAndExitsZero)
{
  const Report R = StartAndRun ();
  EXPECT_TRUE (R.Has ("RedfishHostInfo 1.0, built with the shipped settings")) << R.Text;
  EXPECT_TRUE (R.Has ("  current mask (Debug Mask protocol)  0x80000040"));
  EXPECT_TRUE (R.Has ("  PcdDebugPrintErrorLevel (as built)  0x00000000: 0, the rules go on to the next source"));
  EXPECT_TRUE (R.Has ("  CMOS 0x7A-0x7D                      0x80000040"));
  EXPECT_TRUE (R.Has ("  the rules take: CMOS 0x7A-0x7D, level 0x80000040"));
  // Rules out the sentence about a mask that differs from the rules. The UART lines say "differ",
  // which this search does not find.
  EXPECT_FALSE (R.Contains ("differs"));
  EXPECT_TRUE (R.Has ("Register base: 0x3F8 (PcdSerialRegisterBase; this build has no PCI device table)"));
  EXPECT_TRUE (R.Has ("    LCR 0x03: 8 data bits, no parity, 1 stop bit; divisor latch 1: 115200 baud"));
  EXPECT_TRUE (R.Has ("    in use: it holds the configured line format and the selected divisor, and is left as it is"));
  EXPECT_TRUE (R.Has ("  FIFO test of each write: IIR of the UART at 0x3F8 reads 0xC1: passes"));
  EXPECT_TRUE (R.Has ("Verdict: serial output on COM1 and COM2"));
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  // The report leaves the UARTs as the driver left them.
  EXPECT_EQ (B.Com1.Lcr (), 0x03);
  EXPECT_EQ (B.Com2.Lcr (), 0x03);
}

TEST_F (ShippedReport, ACmosBaudSelectionChangedSinceStartUpMeansTheDriverWouldProgramTheUart)
{
  ASSERT_EQ (B.Start (), EFI_SUCCESS);
  // Changed after the start, so the UART still holds divisor 1 while the selection now gives 12:
  // 0x06 has bits 1-2 both set, and 115200 / 12 = 9600. StartAndRun would leave no room for this
  // step.
  B.Cmos.Set (0x6F, 0x06);
  const Report R = RunReport (B.Uefi, "RedfishHostInfo");
  EXPECT_TRUE (R.Contains ("(CMOS 0x6F = 0x06: bits 1-2 select 9600 baud, divisor 12;")) << R.Text;
  EXPECT_TRUE (R.Has ("    in use: the driver programs it (line format and divisor differ from those above)"));
}

TEST_F (ShippedReport, SetDebugMaskShowsAsAMaskThatDiffersFromTheRules)
{
  ASSERT_EQ (B.Start (), EFI_SUCCESS);
  auto *Mask = B.Locate<EFI_DEBUG_MASK_PROTOCOL> (kDebugMaskGuid);
  // Changes the driver's mask alone; CMOS still gives 0x80000040, and that gap is what the report
  // has to notice. The verdict follows the current mask, so the exit status is "no output"
  // although both UARTs work.
  ASSERT_EQ (Mask->SetDebugMask (Mask, 0), EFI_SUCCESS);
  const Report R = RunReport (B.Uefi, "RedfishHostInfo");
  EXPECT_TRUE (R.Contains ("  the current mask differs from what the rules give: SetDebugMask was called")) << R.Text;
  EXPECT_TRUE (R.Has ("  level 0: no message reaches COM1 or COM2"));
  EXPECT_TRUE (R.Has ("Verdict: no serial output (the level passes no message)"));
  EXPECT_EQ (R.Status, kExitNoSerialOutput);
}

// Each level HOB with the verdict the rules give it, in list order.
TEST_F (ShippedReport, EveryLevelHobIsListedWithWhatTheRulesMakeOfIt)
{
  // The first HOB has bit 63 set and is refused, but that shuts out its own kind only: the 32-bit
  // kind is still read, and its first HOB settles the level. 0x80000042 differs from the CMOS
  // level in bit 1, so the printed level tells which source won.
  host::HobListBuilder Hobs;
  Hobs.AddGuidHob64 (kLevelHobGuid, 0x8000000000000002ull)
      .AddGuidHob64 (kLevelHobGuid, 0x0000000000000004ull)
      .AddGuidHob32 (kGenericVariableGuid, 0x80000042u)
      .AddGuidHob32 (kGenericVariableGuid, 0x00000001u)
      .End ();
  // The list must be in place before StartAndRun starts the driver: driver and tool then read the
  // same HOBs, which the check of the current mask relies on.
  B.Uefi.AddConfigurationTable (kHobListGuid, Hobs.Data ());
  const Report R = StartAndRun ();
  EXPECT_TRUE (R.Has ("    gDebugPrintErrorLevelHobGuid HOB  0x8000000000000002: refused: bit 63 set (later HOBs of "
                      "this kind are passed over)"));
  EXPECT_TRUE (R.Has ("    gDebugPrintErrorLevelHobGuid HOB  0x0000000000000000: passed over: an earlier HOB of this "
                      "kind was refused"));
  EXPECT_TRUE (R.Has ("    gEfiGenericVariableGuid HOB       0x80000042: taken: it settles the level"));
  EXPECT_TRUE (R.Has ("    gEfiGenericVariableGuid HOB       0x00000001: not read: an earlier HOB settles the level"));
  EXPECT_TRUE (R.Has ("  the rules take: the level HOB taken, level 0x80000042"));
  EXPECT_TRUE (R.Has ("  CMOS 0x7A-0x7D                      0x80000040 (not consulted: an earlier source settles the "
                      "level)"));
  EXPECT_TRUE (R.Has ("  current mask (Debug Mask protocol)  0x80000042")) << "the driver took the same HOB";
}

// Com1Activation is set in logical device 3 and Com2Activation in device 2. Decision is the report
// line expected for that pair.
struct SuperIoCase {
  const char *Name;
  UINT8       Com1Activation, Com2Activation;
  bool        Present;
  const char *Decision;
};

TEST (SuperIoReport, TheSuperIoShowsWhatTheHookReadsAndDecides)
{
  // Active means exactly 0x01, so 0x81 counts as inactive although its bit 0 is set. A missing
  // controller reads 0xFF, which is not 0x01 either: the decision is the same, and the extra line
  // about 0x4E tells the two apart.
  const SuperIoCase Cases[] = {
      {"both inactive", 0x00, 0x00, true, "  the hook writes its table at start-up (neither device reads active 0x01)"},
      {"COM1 active", 0x01, 0x00, true, "  the hook writes nothing: a device reads active (0x01), earlier firmware set it up"},
      {"COM2 active", 0x00, 0x01, true, "  the hook writes nothing: a device reads active (0x01), earlier firmware set it up"},
      {"0x81 is not active", 0x81, 0x00, true, "  the hook writes its table at start-up (neither device reads active 0x01)"},
      {"no controller", 0xFF, 0xFF, false, "  the hook writes its table at start-up (neither device reads active 0x01)"},
  };
  for (const SuperIoCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // A new board for each case, left unstarted: the hook writes its table at start-up and could
    // change the very registers under test.
    tolvex::test::Board Fresh;
    Fresh.Sio.SetPresent (Case.Present);
    Fresh.Sio.SetActivation (3, Case.Com1Activation);
    Fresh.Sio.SetActivation (2, Case.Com2Activation);
    const Report R = RunReport (Fresh.Uefi, "RedfishHostInfo");
    ExpectOnlyTheReportsWrites (Fresh.Machine, {0x3FB, 0x2FB});
    EXPECT_TRUE (R.Has (Case.Decision)) << R.Text;
    EXPECT_EQ (R.Contains ("every register reads 0xFF: no Super I/O answers at 0x4E"), !Case.Present);
    // Device 2 is the last one the report selects. Without a controller the select writes reach
    // nothing, and the simulated value stays 0.
    EXPECT_EQ (Fresh.Sio.SelectedDevice (), Case.Present ? 2 : 0) << "logical device 2 left selected, as by the hook";
    if (Case.Present) {
      EXPECT_EQ (Fresh.Sio.Activation (3), Case.Com1Activation) << "nothing activated";
    }
  }
}

// ---------------------------------------------------------------------
// Each way a UART is given up, and the FIFO test.
// ---------------------------------------------------------------------

// A board whose COM2 may be missing (nothing answers: reads 0xFF).
struct UartBoard {
  // Declared first, so that it is built before the devices attached to it and destroyed after
  // them.
  host::Machine                        Machine;
  host::UefiSim                        Uefi;
  host::RtcCmos                        Cmos;
  host::BoardPorts                     Ports;
  host::SuperIo                        Sio;
  host::PortUart16550                  Com1{0x3F8};
  // Null when the board has no COM2, so it has to be tested before use.
  std::unique_ptr<host::PortUart16550> Com2;

  explicit UartBoard (bool WithCom2)
  {
    Machine.Attach (Cmos);
    Machine.Attach (Ports);
    Machine.Attach (Sio);
    Machine.Attach (Com1);
    if (WithCom2) {
      Com2 = std::make_unique<host::PortUart16550> (0x2F8);
      Machine.Attach (*Com2);
    }
    Cmos.Set32 (0x7A, kCmosLevel);
  }
};

// Change runs after the common Preset and can override it. Lines holds the report lines that must
// occur, not the whole report.
struct UartCase {
  const char                       *Name;
  bool                              WithCom2;
  std::function<void (UartBoard &)> Change;
  std::vector<std::string>          Lines;
  EFI_STATUS                        Status;
};

// Losing one UART of two already gives the no-output status, though the verdict speaks of part of
// the lines. The FIFO test wants at least one of IIR bits 6-7: 0xC1 and 0x81 pass, 0x01 fails. It
// reads the base UART, but moves to COM2 when COM1 is given up.
TEST (UartReport, EachWayAUartIsGivenUpGivesItsLineAndTheExitStatus)
{
  const UartCase Cases[] = {
      {"working", true, [] (UartBoard &) {},
       {"    in use: the driver programs it (line format and divisor differ from those above)",
        "Verdict: serial output on COM1 and COM2"},
       EFI_SUCCESS},
      {"COM2 missing", false, [] (UartBoard &) {},
       {"    given up: nothing answers at 0x2F8 (LSR 0xFF, IIR bits 4-5 both set): never programmed, never fed",
        "Verdict: serial output on part of the lines only: a UART the driver writes to is given up"},
       kExitNoSerialOutput},
      {"COM1 wedged", true, [] (UartBoard &B) { B.Com1.SetStuck (true); },
       {"    given up: its transmitter never reported empty in 200000 line-status reads (LSR 0x00): no further waits "
        "or bytes",
        // COM2's IIR gates the writes in its place.
        "  FIFO test of each write: IIR of the UART at 0x2F8 reads 0xC1: passes",
        "Verdict: serial output on part of the lines only: a UART the driver writes to is given up"},
       kExitNoSerialOutput},
      {"FIFOs off at the base UART", true, [] (UartBoard &B) { B.Com1.ForceIir (0x01); },
       {"  FIFO test of each write: IIR of the UART at 0x3F8 reads 0x01: fails (FIFOs off, or no UART answers): every "
        "write stops before its first byte",
        "Verdict: no serial output"},
       kExitNoSerialOutput},
      {"one FIFO status bit passes", true, [] (UartBoard &B) { B.Com1.ForceIir (0x81); },
       {"  FIFO test of each write: IIR of the UART at 0x3F8 reads 0x81: passes"}, EFI_SUCCESS},
  };
  for (const UartCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    UartBoard B (Case.WithCom2);
    // FIFOs on, as the driver leaves them; the line settings not yet set.
    B.Com1.Preset (0x00, 12, 0x07);
    if (B.Com2) {
      B.Com2->Preset (0x00, 12, 0x07);
    }
    Case.Change (B);
    const Report R = RunReport (B.Uefi, "RedfishHostInfo");
    for (const std::string &Line : Case.Lines) {
      EXPECT_TRUE (R.Has (Line)) << Line << "\n" << R.Text;
    }
    EXPECT_EQ (R.Status, Case.Status);
    ExpectOnlyTheReportsWrites (B.Machine, {0x3FB, 0x2FB});
    // Checked in the failing cases too: a wedged COM1, or one with its FIFOs off, must also get
    // its LCR back.
    EXPECT_EQ (B.Com1.Lcr (), 0x00) << "LCR put back as found";
  }
}

// ---------------------------------------------------------------------
// The PCI UART path, over the walk's topology tables.
// ---------------------------------------------------------------------

// The walk's topology with the rest of a board on its machine.
struct PciBoard {
  // Holds the machine the other devices are attached to, so it has to be built before the
  // constructor body runs.
  PciTopology         Pci;
  host::UefiSim       Uefi;
  host::RtcCmos       Cmos;
  host::BoardPorts    Ports;
  host::SuperIo       Sio;
  host::PortUart16550 Com1{0x3F8};
  host::PortUart16550 Com2{0x2F8};

  // Stride is the distance between neighbouring UART registers: 1 for the I/O build, 4 for the
  // memory build.
  explicit PciBoard (UINT32 Stride) : Pci (Stride)
  {
    Pci.Machine.Attach (Cmos);
    Pci.Machine.Attach (Ports);
    Pci.Machine.Attach (Sio);
    Pci.Machine.Attach (Com1);
    Pci.Machine.Attach (Com2);
    Cmos.Set32 (0x7A, kCmosLevel);
  }
};

// The words of one refusal of each kind the walk makes.
using RefusalLines = std::map<std::string, std::string>;
// Keyed by the Name of a TopologyCase. A case without an entry is checked for the number of
// refusals but not for their words. A key that matches no case is never looked up, so renaming a
// case silently drops its wording check.
const RefusalLines kIoRefusalLines = {
    {"BridgeSecondaryBusZero", "  00:1C.4: secondary bus 0x00 is not below the bridge's own bus 0x00"},
    {"BridgeSecondaryAboveSubordinate", "  01:00.0: secondary bus 0x03 is above its subordinate bus 0x02"},
    {"BridgeSecondaryBeyondTheBridgeAbove",
     "  01:00.0: secondary bus 0x03 is outside the buses the bridge above forwards (to 0x02)"},
    {"IoWindowDisabled", "  00:1C.4: I/O window 0xF000-0xEFFF is off (its limit is below its base)"},
    {"IoWindowBelowParent", "  01:00.0: I/O window 0xD000-0xEFFF is not inside the I/O window 0xE000-0xEFFF above"},
    {"OnlyMemoryBars", "  02:02.1: no I/O BAR"},
    {"BarAddressOutsideTheWindow", "  02:02.1: base 0xD000 is outside the I/O window 0xE000-0xEFFF above"},
    {"UartsFunctionZeroAbsent", "  02:02.1: function 0 does not answer (vendor ID 0xFFFF): no function 1"},
    {"UartsFunctionZeroSingleFunction", "  02:02.1: function 0 is single-function (header type 0x00): no function 1"},
    {"BridgesFunctionZeroAbsent", "  00:1C.4: function 0 does not answer (vendor ID 0xFFFF): no function 4"},
};
// A table of its own, because one case name can call for different words:
// BarAddressOutsideTheWindow is about 0xD000 and an I/O window above, and about 0x90100000 and a
// memory window here.
const RefusalLines kMemoryRefusalLines = {
    {"MemoryWindowDisabled", "  01:00.0: memory window 0x90100000-0x900FFFFF is off (its limit is below its base)"},
    {"BarAddressOutsideTheWindow",
     "  02:02.1: base 0x90100000 is outside the memory window 0x90000000-0x900FFFFF above"},
    {"OnlyIoBars", "  02:02.1: no memory BAR"},
    {"SixtyFourBitBarAbove4G", "  02:02.1: BAR 0 is a 64-bit BAR above 4 GB (upper half 0x00000001)"},
    {"SixtyFourBitBarWithoutRoomForItsUpperHalf",
     "  02:02.1: BAR 5 is a 64-bit BAR in the last slot: no room for its upper half"},
    {"AbsentBridgeAtTheRoot", "  00:1C.4: secondary bus 0xFF: no function answers"},
};

// One case of a table: the walk's verdict (the same table's Expected) in
// the report: a refusal gives exactly one refusal line (its words where
// kRefusalLines has them) and the no-output exit; an accepted path gives
// its base. Configuration space is only read.
void ExpectReport (const TopologyCase &Case, UINT32 Stride, const char *Image, const RefusalLines &Lines)
{
  PciBoard B (Stride);
  Case.Change (B.Pci);
  // Read after Case.Change, which may set these registers itself, and before the run, so that the
  // comparisons at the end show the tool's doing alone.
  const UINT32 BridgeA = B.Pci.BridgeA.Command (), Uart = B.Pci.Uart.Command ();
  const int    UartPower = B.Pci.Uart.PowerState ();
  const Report R = RunReport (B.Uefi, Image);

  const std::vector<std::string> Refusals = R.Refusals ();
  if (Case.Expected == 0) {
    // ASSERT leaves the function when the count is not one, which keeps Refusals[0] below in
    // range.
    ASSERT_EQ (Refusals.size (), 1u) << R.Text;
    const auto Words = Lines.find (Case.Name);
    if (Words != Lines.end ()) {
      EXPECT_EQ (Refusals[0], Words->second) << R.Text;
    }
    EXPECT_TRUE (R.Contains ("  the walk refuses the path: GetSerialRegisterBase gives 0"));
    EXPECT_TRUE (R.Has ("Verdict: no serial output"));
    EXPECT_EQ (R.Status, kExitNoSerialOutput);
  } else {
    EXPECT_TRUE (Refusals.empty ()) << R.Text;
    // An empty BAR is shown with the configured base the driver writes:
    // what it decodes shows only in its read-back, which the report does
    // not make.
    const UINTN        Configured = Stride == 1 ? 0xE010 : 0x90000000;
    // Upper-case hex without padding, as the report prints it. Contains and not Has, because the
    // line goes on after the number, as in "0xE010 (I/O); the BAR is empty".
    std::ostringstream Base;
    Base << "  base the driver uses: 0x" << std::hex << std::uppercase << (Case.BarWritten ? Configured : Case.Expected);
    EXPECT_TRUE (R.Contains (Base.str ())) << Base.str () << "\n" << R.Text;
    // Checked both ways: the remark must appear when the driver would write the BAR and must be
    // absent otherwise.
    EXPECT_EQ (R.Contains ("the BAR is empty"), Case.BarWritten);
  }
  // The LCR lies 3 * Stride above the base: with stride 4 that is 0x3F8 + 12 = 0x404 and 0x2F8 +
  // 12 = 0x304, with stride 1 the same numbers as the I/O ports.
  ExpectOnlyTheReportsWrites (B.Pci.Machine, {0x3FB, 0x2FB}, {0x3F8 + 3 * Stride, 0x2F8 + 3 * Stride});
  EXPECT_EQ (B.Pci.BridgeA.Command (), BridgeA);
  EXPECT_EQ (B.Pci.Uart.Command (), Uart);
  EXPECT_EQ (B.Pci.Uart.PowerState (), UartPower) << "no power state changed";
}

class IoPathReport : public ::testing::TestWithParam<TopologyCase> {};
TEST_P (IoPathReport, TheWalksVerdictInTheReport)
{
  // Stride, image and refusal table belong together: 1 with the I/O build here, 4 with the memory
  // build below.
  ExpectReport (GetParam (), 1, "RedfishHostInfoSerialPciIo", kIoRefusalLines);
}
INSTANTIATE_TEST_SUITE_P (Topologies, IoPathReport, ::testing::ValuesIn (kIoTopologies),
                          [] (const ::testing::TestParamInfo<TopologyCase> &Info) {
                            // The case name becomes part of the test name, so googletest needs it
                            // to be unique within the table and made of letters, digits and
                            // underscores.
                            return std::string (Info.param.Name);
                          });

class MemoryPathReport : public ::testing::TestWithParam<TopologyCase> {};
TEST_P (MemoryPathReport, TheWalksVerdictInTheReport)
{
  ExpectReport (GetParam (), 4, "RedfishHostInfoSerialPciMmio", kMemoryRefusalLines);
}
INSTANTIATE_TEST_SUITE_P (Topologies, MemoryPathReport, ::testing::ValuesIn (kMemoryTopologies),
                          [] (const ::testing::TestParamInfo<TopologyCase> &Info) {
                            return std::string (Info.param.Name);
                          });

// The working path entry by entry: what each function holds, every check
// passed, the writes the driver would make and the base.
TEST (PciPathReport, TheWorkingPathShowsEachEntrysRegistersChecksAndTheDriversWrites)
{
  // The topology unchanged: both functions in D3 and the UART's BAR empty. The register numbers
  // below follow from it: PMCSR lies 4 bytes into the capability (0x40 + 4, 0x80 + 4), BAR 1 at
  // 0x10 + 4 = 0x014, and the FIFO control register at 0xE010 + 2.
  PciBoard     B (1);
  const Report R = RunReport (B.Uefi, "RedfishHostInfoSerialPciIo");
  // The power writes clear bits 0-1 and keep the others: 0x0003 becomes 0x0000, and 0x000B becomes
  // 0x0008, as No_Soft_Reset is bit 3. Has looks for one line at a time, so the order of the lines
  // is not checked.
  for (const char *Line : {
           "RedfishHostInfo 1.0, built for board SerialPciIo.dsc",
           "  bridge 00:1C.4 (table entry 0)",
           "    secondary bus 0x01, subordinate bus 0x02, I/O window 0xE000-0xEFFF",
           "    PMCSR at 0x44: 0x0003 (D3); capability at 0x40: ID 0x01 (power management)",
           "    ok: function 4, function 0 is a multi-function device",
           "    ok: secondary bus 0x01 below bus 0x00, within the buses forwarded above (to 0xFF) and its subordinate "
           "bus 0x02",
           "    ok: I/O window 0xE000-0xEFFF inside the I/O window 0x0-0xFFFF above",
           "  UART 02:02.1 (table entry 2)",
           "    BAR 1 0x00000001 (I/O)",
           "    PMCSR at 0x84: 0x000B (D3, No_Soft_Reset); capability at 0x80: ID 0x01 (power management)",
           "    ok: BAR 1 is the first I/O BAR",
           "    ok: base 0xE010 inside the I/O window 0xE000-0xEFFF above",
           "  the driver writes 02:02.1 register 0x014 <- 0x0000E010",
           "  the driver writes 02:02.1 register 0x004 <- 0x0001",
           "  the driver writes 02:02.1 register 0x084 <- 0x0008",
           "  the driver writes 0x01 to the UART at 0xE012 (FIFOs back on after D0)",
           "  the driver writes 00:1C.4 register 0x044 <- 0x0000",
       }) {
    EXPECT_TRUE (R.Has (Line)) << Line << "\n" << R.Text;
  }
  EXPECT_TRUE (R.Contains ("  base the driver uses: 0xE010 (I/O); the BAR is empty"));
  ExpectOnlyTheReportsWrites (B.Pci.Machine, {0x3FB, 0x2FB});
  // 0x1 is an I/O BAR with address 0, its value from before the run: the report lists the driver's
  // writes without making them.
  EXPECT_EQ (B.Pci.Uart.Bar (1), 0x1u) << "the BAR is left empty";
}

} // namespace
} // namespace serialtest
