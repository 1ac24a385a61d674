// The bring-up tool as a board engineer runs it: its image started on the
// simulated machine with shell arguments, after a real start of the driver
// image, with a BMC transport that answers each OEM command on its own.
// What the tool prints on the console, its exit status, the commands that
// reached the BMC and the pool it leaves behind are checked.
#include "RecordBuilder.h"

#include <Board.h>
#include <HostMachine/IpmiTransportFake.h>
#include <HostMachine/ProtocolInstallation.h>
#include <Protocol/DebugMask.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/RedfishInterface.h>
#include <Protocol/ShellParameters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

constexpr const char *kToolImage = "RedfishHostInfo";
constexpr EFI_GUID    kShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
constexpr EFI_GUID    kTransportGuid = OEM_IPMI_TRANSPORT_PROTOCOL_GUID;
constexpr EFI_GUID    kDebugMaskGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
constexpr UINT8       kIpv4Command = 0x9B;
constexpr UINT8       kIpv6Command = 0x08;
constexpr UINT32      kBothLevels = 0x80000040u;

// The tool's exit statuses.
constexpr EFI_STATUS kExitProtocolNotFound = EFI_NOT_FOUND;
constexpr EFI_STATUS kExitCallFailed = EFI_DEVICE_ERROR;
constexpr EFI_STATUS kExitBadArguments = EFI_INVALID_PARAMETER;

const std::string kIpv6ExitLine =
    "IPv6GetDescription: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status=Device Error\r\n";
const std::string kIpv6TransportLine =
    "Error !!! OXA Get Redfish Data (0x0108) returns an error. Status=Device Error\r\n";

// The console: everything the tool writes through ConOut, as ASCII.
class ConsoleFake {
public:
  ConsoleFake ()
  {
    sCurrent = this;
    Protocol.OutputString = OutputString;
  }
  ~ConsoleFake () { sCurrent = nullptr; }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  std::string                     Text;

private:
  static EFI_STATUS EFIAPI OutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
  {
    for (; *String != 0; String++) {
      sCurrent->Text += *String < 0x80 ? static_cast<char> (*String) : '?';
    }
    return EFI_SUCCESS;
  }
  static inline ConsoleFake *sCurrent = nullptr;
};

// A BMC behind the OEM IPMI transport that answers each of the two
// commands (told apart by the request's first byte) on its own.
class BmcTransport {
public:
  explicit BmcTransport (host::UefiSim &Uefi) : Installation_ (Uefi, kTransportGuid, "BmcTransport")
  {
    sCurrent = this;
    Protocol_.SendOemCommand = Send;
    Installation_.Install (&Protocol_);
  }
  ~BmcTransport () { sCurrent = nullptr; }

  // The description the BMC serves for a command.
  void Serve (UINT8 Command, const std::vector<UINT8> &Description)
  {
    Answers_[Command] = {EFI_SUCCESS, host::IpmiTransportFake::RedfishDataResponse (
                                          static_cast<UINT16> (Description.size ()), 0, Description)};
  }
  // The transport fails the command with Status.
  void Fail (UINT8 Command, EFI_STATUS Status) { Answers_[Command] = {Status, {}}; }

  // The first request byte of every call, in order.
  std::vector<UINT8> Commands;

private:
  struct Answer {
    EFI_STATUS         Status;
    std::vector<UINT8> Response;
  };

  static EFI_STATUS EFIAPI Send (OEM_IPMI_TRANSPORT_PROTOCOL *This, UINT8 *Request, UINTN RequestSize, UINT8 *Response,
                                 UINT16 *ResponseSize)
  {
    sCurrent->Commands.push_back (Request[0]);
    const Answer &A = sCurrent->Answers_.at (Request[0]);
    for (size_t Index = 0; Index < A.Response.size () && Index < *ResponseSize; Index++) {
      Response[Index] = A.Response[Index];
    }
    return A.Status;
  }

  OEM_IPMI_TRANSPORT_PROTOCOL Protocol_{};
  host::ProtocolInstallation  Installation_;
  std::map<UINT8, Answer>     Answers_;
  static inline BmcTransport *sCurrent = nullptr;
};

// The 60-byte IPv4 description the QEMU scenarios' BMC serves: text, not
// a Redfish-over-IP record.
std::vector<UINT8> TextDescription ()
{
  const std::string Text = "{\"Host\":\"169.254.0.2\",\"Bmc\":\"169.254.0.17\",\"Port\":443,\"V\":1}";
  return {Text.begin (), Text.end ()};
}

std::vector<std::string> Split (const std::string &Line)
{
  std::vector<std::string> Words;
  std::istringstream       In (Line);
  for (std::string Word; In >> Word;) {
    Words.push_back (Word);
  }
  return Words;
}

// The driver started on a board whose CMOS level passes DEBUG_ERROR and
// DEBUG_INFO, the BMC serving the text description for IPv4 and a record
// for IPv6; the tool is run against it by Run.
class RedfishHostInfoTest : public ::testing::Test {
protected:
  Board                         B;
  ConsoleFake                   Console;
  std::unique_ptr<BmcTransport> Bmc;
  EFI_STATUS                    ExitStatus = EFI_SUCCESS;
  size_t                        PoolBefore = 0;

  void SetUp () override
  {
    B.Uefi.SystemTable ()->ConOut = &Console.Protocol;
    B.SetCmosDebugLevel (kBothLevels);
    Bmc = std::make_unique<BmcTransport> (B.Uefi);
    Bmc->Serve (kIpv4Command, TextDescription ());
    Bmc->Serve (kIpv6Command, Ipv6Record ().Bytes ());
  }

  void StartDriver ()
  {
    ASSERT_EQ (B.Start (), EFI_SUCCESS);
    B.ClearSerial ();
  }

  // Starts a fresh copy of the tool as the shell does for "RedfishHostInfo
  // <Arguments>" and returns what it printed. Without shell parameters the
  // tool is started as from a boot option.
  std::string Run (const std::string &Arguments, bool WithShellParameters = true)
  {
    std::vector<std::u16string> Words = {u"RedfishHostInfo"};
    for (const std::string &Word : Split (Arguments)) {
      Words.emplace_back (Word.begin (), Word.end ());
    }
    std::vector<CHAR16 *> Argv;
    for (std::u16string &Word : Words) {
      Argv.push_back (Word.data ());
    }
    EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {Argv.data (), Argv.size (), nullptr, nullptr, nullptr};
    EFI_HANDLE                    Image = B.Uefi.ImageHandle ();
    if (WithShellParameters) {
      EXPECT_EQ (B.Uefi.InstallProtocol (&Image, kShellParametersGuid, &Parameters), EFI_SUCCESS);
    }

    Console.Text.clear ();
    Bmc->Commands.clear ();
    PoolBefore = B.Uefi.OutstandingCount ();
    {
      host::LoadedImage Tool (host::ImagePath (kToolImage));
      ExitStatus = Tool.Start (B.Uefi);
    }
    if (WithShellParameters) {
      EXPECT_EQ (B.Uefi.UninstallProtocol (Image, kShellParametersGuid, &Parameters), EFI_SUCCESS);
    }
    return Console.Text;
  }

  // Every description buffer the driver handed over was freed.
  void ExpectPoolAsBefore () { EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBefore); }

  UINTN DriverMask ()
  {
    auto *Mask = B.Locate<EFI_DEBUG_MASK_PROTOCOL> (kDebugMaskGuid);
    UINTN Value = 0;
    EXPECT_EQ (Mask->GetDebugMask (Mask, &Value), EFI_SUCCESS);
    return Value;
  }
};

const char *const kNoOptionReport = "Redfish interface version: 0x01000000\r\n"
                                    "IPv4 description: Success, 60 bytes\r\n"
                                    "  0000  7b 22 48 6f 73 74 22 3a 22 31 36 39 2e 32 35 34  {\"Host\":\"169.254\r\n"
                                    "  0010  2e 30 2e 32 22 2c 22 42 6d 63 22 3a 22 31 36 39  .0.2\",\"Bmc\":\"169\r\n"
                                    "  0020  2e 32 35 34 2e 30 2e 31 37 22 2c 22 50 6f 72 74  .254.0.17\",\"Port\r\n"
                                    "  0030  22 3a 34 34 33 2c 22 56 22 3a 31 7d              \":443,\"V\":1}\r\n"
                                    "  not a Redfish-over-IP record: too short: 60 bytes, the fixed fields take 91\r\n"
                                    "IPv6 description: Success, 100 bytes\r\n"
                                    "  0000  6e 1f 3a 40 95 2c 4d 11 8a 0e 52 54 00 12 34 56  n.:@.,M...RT..4V\r\n"
                                    "  0010  01 02 fe 80 00 00 00 00 00 00 02 11 22 ff fe 33  ............\"..3\r\n"
                                    "  0020  44 55 ff ff ff ff ff ff ff ff 00 00 00 00 00 00  DU..............\r\n"
                                    "  0030  00 00 01 02 fe 80 00 00 00 00 00 00 02 11 22 ff  ..............\".\r\n"
                                    "  0040  fe 33 44 66 ff ff ff ff ff ff ff ff 00 00 00 00  .3Df............\r\n"
                                    "  0050  00 00 00 00 bb 01 00 00 00 00 09 62 6d 63 2e 6c  ...........bmc.l\r\n"
                                    "  0060  6f 63 61 6c                                      ocal\r\n"
                                    "  Redfish-over-IP record:\r\n"
                                    "    Service UUID                       403A1F6E-2C95-114D-8A0E-525400123456\r\n"
                                    "    Host IP Assignment Type            Static (1)\r\n"
                                    "    Host IP Address Format             IPv6 (2)\r\n"
                                    "    Host IP Address                    fe80::211:22ff:fe33:4455\r\n"
                                    "    Host IP Mask                       ffff:ffff:ffff:ffff:: (/64)\r\n"
                                    "    Redfish Service IP Discovery Type  Static (1)\r\n"
                                    "    Redfish Service IP Address Format  IPv6 (2)\r\n"
                                    "    Redfish Service IP Address         fe80::211:22ff:fe33:4466\r\n"
                                    "    Redfish Service IP Mask            ffff:ffff:ffff:ffff:: (/64)\r\n"
                                    "    Redfish Service IP Port            443\r\n"
                                    "    Redfish Service VLAN ID            0\r\n"
                                    "    Redfish Service Hostname Length    9\r\n"
                                    "    Redfish Service Hostname           \"bmc.local\"\r\n";

TEST_F (RedfishHostInfoTest, NoOptionPrintsTheVersionAndBothDescriptionsAndFreesThem)
{
  StartDriver ();
  EXPECT_EQ (Run (""), kNoOptionReport);
  EXPECT_EQ (ExitStatus, EFI_SUCCESS);
  EXPECT_EQ (Bmc->Commands, (std::vector<UINT8>{kIpv4Command, kIpv6Command}));
  ExpectPoolAsBefore ();
}

TEST_F (RedfishHostInfoTest, StartedWithoutShellParametersRunsAsWithNoOption)
{
  StartDriver ();
  // The words reach no one: the shell parameters protocol carries them.
  EXPECT_EQ (Run ("-m", false), kNoOptionReport);
  EXPECT_EQ (ExitStatus, EFI_SUCCESS);
}

TEST_F (RedfishHostInfoTest, AnIpv4RecordDecodesWithDottedAddressesAndPrefixLengths)
{
  StartDriver ();
  RecordBuilder Record; // IPv4 throughout
  Record.ServiceDiscovery = 3;
  Record.HostName = "r\"1\\\x01";
  Record.Trailing = {0, 0};
  Bmc->Serve (kIpv4Command, Record.Bytes ());

  std::string Text = Run ("-4");
  std::string Fields = Text.substr (Text.find ("  Redfish-over-IP record:"));
  EXPECT_EQ (Fields, "  Redfish-over-IP record:\r\n"
                     "    Service UUID                       403A1F6E-2C95-114D-8A0E-525400123456\r\n"
                     "    Host IP Assignment Type            Static (1)\r\n"
                     "    Host IP Address Format             IPv4 (1)\r\n"
                     "    Host IP Address                    169.254.0.2\r\n"
                     "    Host IP Mask                       255.255.0.0 (/16)\r\n"
                     "    Redfish Service IP Discovery Type  AutoConfigure (3)\r\n"
                     "    Redfish Service IP Address Format  IPv4 (1)\r\n"
                     "    Redfish Service IP Address         169.254.0.17\r\n"
                     "    Redfish Service IP Mask            255.255.255.0 (/24)\r\n"
                     "    Redfish Service IP Port            8080\r\n"
                     "    Redfish Service VLAN ID            305419896\r\n"
                     "    Redfish Service Hostname Length    5\r\n"
                     "    Redfish Service Hostname           \"r\\x221\\x5c\\x01\"\r\n"
                     "  (2 bytes after the host name are not part of the record)\r\n");
  EXPECT_EQ (ExitStatus, EFI_SUCCESS);
}

TEST_F (RedfishHostInfoTest, Ipv6AddressesAreWrittenShortAndOddMasksWithoutAPrefix)
{
  StartDriver ();
  RecordBuilder Record = Ipv6Record ();
  Record.HostAddress = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};    // longest zero run first
  Record.HostMask = {0xFF, 0x00, 0xFF};                                                 // not contiguous
  Record.ServiceAddress = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}; // a single zero group
  Record.ServiceMask = {};
  Record.ServiceMask.fill (0xFF);
  Bmc->Serve (kIpv6Command, Record.Bytes ());

  std::string Text = Run ("-6");
  EXPECT_NE (Text.find ("    Host IP Address                    2001:db8::1:0:0:1\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("    Host IP Mask                       ff00:ff00::\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("    Redfish Service IP Address         2001:db8:0:1:1:1:1:1\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("    Redfish Service IP Mask            ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff (/128)\r\n"),
             std::string::npos)
      << Text;
}

struct FamilyCase {
  const char        *Arguments;
  std::vector<UINT8> Commands;
};

TEST_F (RedfishHostInfoTest, FamilyOptionsAskOnlyForTheirDescriptions)
{
  StartDriver ();
  const FamilyCase Cases[] = {
      {"-4", {kIpv4Command}},
      {"-6", {kIpv6Command}},
      {"-6 -4", {kIpv4Command, kIpv6Command}},
  };
  for (const FamilyCase &Case : Cases) {
    SCOPED_TRACE (Case.Arguments);
    std::string Text = Run (Case.Arguments);
    EXPECT_EQ (Bmc->Commands, Case.Commands);
    EXPECT_EQ (Text.rfind ("Redfish interface version: 0x01000000\r\n", 0), 0u) << Text;
    bool Ipv4 = Case.Commands.front () == kIpv4Command;
    bool Ipv6 = Case.Commands.back () == kIpv6Command;
    EXPECT_EQ (Text.find ("IPv4 description: Success, 60 bytes\r\n") != std::string::npos, Ipv4) << Text;
    EXPECT_EQ (Text.find ("IPv6 description: Success, 100 bytes\r\n") != std::string::npos, Ipv6) << Text;
    EXPECT_EQ (ExitStatus, EFI_SUCCESS);
    ExpectPoolAsBefore ();
  }
}

struct ReasonCase {
  const char        *Name;
  std::vector<UINT8> Description;
  std::string        Reason;
  bool               FieldsFollow; // the fixed fields are there to show
};

TEST_F (RedfishHostInfoTest, BytesThatAreNoRecordAreDumpedWithTheReason)
{
  StartDriver ();
  RecordBuilder PastEnd = Ipv6Record ();
  PastEnd.HostNameLengthOverride = 200;
  RecordBuilder HostFormat = Ipv6Record ();
  HostFormat.HostFormat = 3;
  RecordBuilder ServiceFormat = Ipv6Record ();
  ServiceFormat.ServiceFormat = 9;
  const ReasonCase Cases[] = {
      {"empty", {}, "too short: 0 bytes, the fixed fields take 91", false},
      {"90 bytes", std::vector<UINT8> (90, 0x01), "too short: 90 bytes, the fixed fields take 91", false},
      {"host name past the end", PastEnd.Bytes (),
       "host name length 200 runs past the data: 91 + 200 bytes needed, 100 given", true},
      {"host format 3", HostFormat.Bytes (), "reserved Host IP Address Format 3 (0 = Unknown, 1 = IPv4, 2 = IPv6)",
       true},
      {"service format 9", ServiceFormat.Bytes (),
       "reserved Redfish Service IP Address Format 9 (0 = Unknown, 1 = IPv4, 2 = IPv6)", true},
  };
  for (const ReasonCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Bmc->Serve (kIpv6Command, Case.Description);
    std::string Text = Run ("-6");
    std::string Heading = "IPv6 description: Success, " + std::to_string (Case.Description.size ()) + " bytes\r\n";
    size_t      DumpStart = Text.find (Heading);
    ASSERT_NE (DumpStart, std::string::npos) << Text;
    DumpStart += Heading.size ();
    // The heading, one dump row per 16 bytes, then the reason; never the
    // heading of a good record.
    std::string Reason = "  not a Redfish-over-IP record: " + Case.Reason + "\r\n";
    size_t      ReasonAt = Text.find (Reason);
    ASSERT_NE (ReasonAt, std::string::npos) << Text;
    std::string Dump = Text.substr (DumpStart, ReasonAt - DumpStart);
    EXPECT_EQ (std::count (Dump.begin (), Dump.end (), '\n'), (Case.Description.size () + 15) / 16) << Dump;
    EXPECT_EQ (Text.find ("\n  Redfish-over-IP record:"), std::string::npos) << Text;
    // After the reason, the fixed fields when they are there, else nothing.
    std::string After = Text.substr (ReasonAt + Reason.size ());
    if (Case.FieldsFollow) {
      EXPECT_EQ (After.rfind ("  its fields, as far as they can be read:\r\n"
                              "    Service UUID                       403A1F6E-2C95-114D-8A0E-525400123456\r\n",
                              0),
                 0u)
          << After;
      EXPECT_EQ (std::count (After.begin (), After.end (), '\n'), 14) << After;
    } else {
      EXPECT_EQ (After, "");
    }
    EXPECT_EQ (ExitStatus, EFI_SUCCESS);
    ExpectPoolAsBefore ();
  }
}

TEST_F (RedfishHostInfoTest, AFailedCallIsReportedAndGivesTheCallFailedStatus)
{
  StartDriver ();
  Bmc->Fail (kIpv4Command, EFI_TIMEOUT);

  std::string Text = Run ("");
  EXPECT_EQ (Text.substr (0, Text.find ("IPv6 description")),
             "Redfish interface version: 0x01000000\r\n"
             "IPv4 description: Not Ready, no data\r\n"
             "  the driver got no description from the BMC; its lines on COM1/COM2 say why\r\n");
  // The other family is still asked for and decoded.
  EXPECT_NE (Text.find ("    Redfish Service Hostname           \"bmc.local\"\r\n"), std::string::npos) << Text;
  EXPECT_EQ (ExitStatus, kExitCallFailed);
  ExpectPoolAsBefore ();
}

struct AbsentCase {
  const char *Arguments;
  const char *Protocol;
};

TEST_F (RedfishHostInfoTest, WithoutTheDriverItSaysWhichProtocolIsMissing)
{
  const AbsentCase Cases[] = {
      {"", "Redfish interface"},
      {"-6", "Redfish interface"},
      {"-m", "Debug Mask"},
      {"-m 0x40 -4", "Debug Mask"},
  };
  for (const AbsentCase &Case : Cases) {
    SCOPED_TRACE (Case.Arguments);
    EXPECT_EQ (Run (Case.Arguments), std::string ("RedfishHostInfo: the ") + Case.Protocol +
                                         " protocol is not installed (Not Found): is the driver loaded?\r\n");
    EXPECT_EQ (ExitStatus, kExitProtocolNotFound);
    EXPECT_TRUE (Bmc->Commands.empty ());
  }
}

TEST_F (RedfishHostInfoTest, MaskOptionAloneReadsTheDriversMaskAndNothingElse)
{
  StartDriver ();
  EXPECT_EQ (Run ("-m"), "Debug mask: 0x80000040\r\n");
  EXPECT_EQ (ExitStatus, EFI_SUCCESS);
  EXPECT_TRUE (Bmc->Commands.empty ());
  EXPECT_EQ (DriverMask (), kBothLevels);
}

TEST_F (RedfishHostInfoTest, SettingTheMaskChangesWhatReachesBothSerialLinesFromTheNextMessageOn)
{
  StartDriver ();
  Bmc->Fail (kIpv6Command, EFI_DEVICE_ERROR);

  // At the CMOS level both of the IPv6 failure lines go out.
  Run ("-6");
  EXPECT_EQ (B.Com1Text (), kIpv6TransportLine + kIpv6ExitLine);
  EXPECT_EQ (B.Com2Text (), kIpv6TransportLine + kIpv6ExitLine);

  // Errors only: the DEBUG_INFO exit line is held back.
  B.ClearSerial ();
  std::string Text = Run ("-m 0x80000000 -6");
  EXPECT_EQ (Text.substr (0, Text.find ("\r\n") + 2), "Debug mask: old 0x80000040, new 0x80000000\r\n");
  EXPECT_EQ (DriverMask (), 0x80000000u);
  EXPECT_EQ (B.Com1Text (), kIpv6TransportLine);
  EXPECT_EQ (B.Com2Text (), kIpv6TransportLine);
  EXPECT_EQ (ExitStatus, kExitCallFailed);
}

struct MaskCase {
  const char *Value;
  UINT32      Mask;
};

TEST_F (RedfishHostInfoTest, MaskValuesAreHexadecimalWithOrWithoutThePrefix)
{
  StartDriver ();
  const MaskCase Cases[] = {{"80000040", 0x80000040u}, {"0XfF", 0xFF}, {"0x0", 0}, {"0xFFFFFFFF", 0xFFFFFFFFu}};
  UINT32         Old = kBothLevels;
  for (const MaskCase &Case : Cases) {
    SCOPED_TRACE (Case.Value);
    char Expected[64];
    std::snprintf (Expected, sizeof Expected, "Debug mask: old 0x%08X, new 0x%08X\r\n", Old, Case.Mask);
    EXPECT_EQ (Run (std::string ("-m ") + Case.Value), Expected);
    EXPECT_EQ (ExitStatus, EFI_SUCCESS);
    EXPECT_EQ (DriverMask (), Case.Mask);
    Old = Case.Mask;
  }
}

struct BadArgumentsCase {
  const char *Arguments;
  const char *Complaint; // the line before the usage text, if any
};

TEST_F (RedfishHostInfoTest, HelpAndBadArgumentsPrintTheUsageAndChangeNothing)
{
  StartDriver ();
  const BadArgumentsCase Cases[] = {
      {"-h", ""},
      {"-4 -h", ""},
      {"-x", "RedfishHostInfo: unknown option '-x'\r\n"},
      {"4", "RedfishHostInfo: unknown option '4'\r\n"},
      {"-m zz", "RedfishHostInfo: the mask must be 1 to 8 hexadecimal digits, not 'zz'\r\n"},
      {"-m 0x", "RedfishHostInfo: the mask must be 1 to 8 hexadecimal digits, not '0x'\r\n"},
      {"-m 0x100000040", "RedfishHostInfo: the mask must be 1 to 8 hexadecimal digits, not '0x100000040'\r\n"},
      {"-m 0x40 -m", "RedfishHostInfo: -m given twice\r\n"},
  };
  for (const BadArgumentsCase &Case : Cases) {
    SCOPED_TRACE (Case.Arguments);
    std::string Text = Run (Case.Arguments);
    std::string Usage = std::string (Case.Complaint) + "Usage: RedfishHostInfo [-4] [-6] [-m [MASK]] [-p] [-v] [-h]\r\n";
    EXPECT_EQ (Text.substr (0, Usage.size ()), Usage);
    EXPECT_NE (Text.find ("  0x2  bad arguments, or -h "), std::string::npos) << Text;
    EXPECT_EQ (ExitStatus, kExitBadArguments);
    EXPECT_TRUE (Bmc->Commands.empty ());
    EXPECT_EQ (DriverMask (), kBothLevels);
  }
}

} // namespace
} // namespace tolvex::test
