// The Redfish-over-IP record decoder of the bring-up tool, over one table
// of records: well-formed IPv4 and IPv6 records with and without a host
// name, and every malformed kind the decoder refuses; then the report's
// policy, one row per decision: what it shows for each assignment and
// discovery type, format Unknown and the reserved formats, embedded IPv4
// addresses, NULs in a host name, and the fields of a faulty record.
#include "RecordBuilder.h"

#include "HostInfoReport.h"
#include "RedfishOverIpRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

using Check = REDFISH_OVER_IP_CHECK;

struct RecordCase {
  const char        *Name;
  RecordBuilder      Fields;
  std::vector<UINT8> Bytes; // the record bytes: Fields.Bytes (), or a cut of them
  Check              Expected;
};

void PrintTo (const RecordCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

RecordCase Built (const char *Name, RecordBuilder Fields, Check Expected)
{
  std::vector<UINT8> Bytes = Fields.Bytes ();
  return {Name, std::move (Fields), std::move (Bytes), Expected};
}

RecordCase Cut (const char *Name, size_t Size)
{
  RecordBuilder      Fields;
  std::vector<UINT8> Bytes = Fields.Bytes ();
  Bytes.resize (Size);
  return {Name, Fields, Bytes, Check::TooShort};
}

RecordBuilder WithoutHostName (RecordBuilder R)
{
  R.HostName.clear ();
  return R;
}

RecordBuilder With (RecordBuilder R, void (*Change) (RecordBuilder &))
{
  Change (R);
  return R;
}

std::vector<RecordCase> Cases ()
{
  return {
      Built ("Ipv4WithHostName", RecordBuilder{}, Check::Valid),
      Built ("Ipv4WithoutHostName", WithoutHostName (RecordBuilder{}), Check::Valid),
      Built ("Ipv6WithHostName", Ipv6Record (), Check::Valid),
      Built ("Ipv6WithoutHostName", WithoutHostName (Ipv6Record ()), Check::Valid),
      Built ("Ipv4HostIpv6Service", With (RecordBuilder{}, [] (RecordBuilder &R) { R.ServiceFormat = 2; }),
             Check::Valid),
      Built ("LongestHostName", With (RecordBuilder{}, [] (RecordBuilder &R) { R.HostName.assign (255, 'h'); }),
             Check::Valid),
      Built ("BytesAfterTheHostName",
             With (RecordBuilder{},
                   [] (RecordBuilder &R) {
                     R.Trailing = {0xAA, 0xBB, 0xCC};
                   }),
             Check::Valid),
      Cut ("Empty", 0),
      Cut ("OneByteShortOfTheFixedFields", 90),
      Cut ("HostNameLengthMissing", 0x5A),
      Built ("HostNameOneBytePastTheData",
             With (RecordBuilder{}, [] (RecordBuilder &R) { R.HostNameLengthOverride = 10; }), Check::HostNamePastEnd),
      Built ("HostNameLength255WithNoName",
             With (RecordBuilder{},
                   [] (RecordBuilder &R) {
                     R.HostName.clear ();
                     R.HostNameLengthOverride = 255;
                   }),
             Check::HostNamePastEnd),
      // Format 0 is DSP0270's "Unknown": a valid record.
      Built ("BothAddressFormatsUnknown",
             With (RecordBuilder{},
                   [] (RecordBuilder &R) {
                     R.HostFormat = 0;
                     R.ServiceFormat = 0;
                   }),
             Check::Valid),
      Built ("HostAddressFormatReserved", With (RecordBuilder{}, [] (RecordBuilder &R) { R.HostFormat = 3; }),
             Check::ReservedHostAddressFormat),
      Built ("ServiceAddressFormatReserved", With (Ipv6Record (), [] (RecordBuilder &R) { R.ServiceFormat = 0xFF; }),
             Check::ReservedServiceAddressFormat),
      Built ("BothAddressFormatsReservedHostNamed",
             With (Ipv6Record (),
                   [] (RecordBuilder &R) {
                     R.HostFormat = 0x80;
                     R.ServiceFormat = 3;
                   }),
             Check::ReservedHostAddressFormat),
      // The length is checked before the formats: both faults, one reason.
      Built ("HostNamePastTheDataAndFormatReserved",
             With (RecordBuilder{},
                   [] (RecordBuilder &R) {
                     R.HostFormat = 7;
                     R.HostNameLengthOverride = 100;
                   }),
             Check::HostNamePastEnd),
  };
}

class RedfishOverIpRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P (RedfishOverIpRecordTest, DecodesEveryFieldOrNamesTheFirstFault)
{
  const RecordCase &Case = GetParam ();
  // A copy of exactly Size bytes on the heap: a read past the end shows
  // under the sanitizers.
  std::vector<UINT8>     Bytes = Case.Bytes;
  REDFISH_OVER_IP_RECORD Record;
  std::memset (&Record, 0xA5, sizeof Record);

  Check Result = DecodeRedfishOverIpRecord (Bytes.empty () ? nullptr : Bytes.data (), Bytes.size (), &Record);

  ASSERT_EQ (static_cast<int> (Result), static_cast<int> (Case.Expected));
  const RecordBuilder &F = Case.Fields;
  if (Case.Expected == Check::TooShort) {
    EXPECT_EQ (Record.HostNameLength, 0);
    EXPECT_EQ (Record.HostName, nullptr);
    return;
  }
  // Every fixed field is decoded once the bytes hold them.
  EXPECT_EQ (Record.ServiceUuid.Data1, 0x403A1F6Eu);
  EXPECT_EQ (Record.ServiceUuid.Data2, 0x2C95);
  EXPECT_EQ (Record.ServiceUuid.Data3, 0x114D);
  EXPECT_EQ (0, std::memcmp (Record.ServiceUuid.Data4, F.Uuid.data () + 8, 8));
  EXPECT_EQ (Record.HostAssignmentType, F.HostAssignment);
  EXPECT_EQ (Record.HostAddressFormat, F.HostFormat);
  EXPECT_EQ (0, std::memcmp (Record.HostAddress, F.HostAddress.data (), 16));
  EXPECT_EQ (0, std::memcmp (Record.HostMask, F.HostMask.data (), 16));
  EXPECT_EQ (Record.ServiceDiscoveryType, F.ServiceDiscovery);
  EXPECT_EQ (Record.ServiceAddressFormat, F.ServiceFormat);
  EXPECT_EQ (0, std::memcmp (Record.ServiceAddress, F.ServiceAddress.data (), 16));
  EXPECT_EQ (0, std::memcmp (Record.ServiceMask, F.ServiceMask.data (), 16));
  EXPECT_EQ (Record.ServicePort, F.Port);
  EXPECT_EQ (Record.ServiceVlanId, F.Vlan);
  EXPECT_EQ (Record.HostNameLength,
             F.HostNameLengthOverride >= 0 ? F.HostNameLengthOverride : static_cast<int> (F.HostName.size ()));

  if (Case.Expected == Check::HostNamePastEnd) {
    EXPECT_EQ (Record.HostName, nullptr);
    return;
  }
  // A reserved format leaves the host name within the data readable.
  ASSERT_NE (Record.HostName, nullptr);
  EXPECT_EQ (std::string (reinterpret_cast<const char *> (Record.HostName), Record.HostNameLength), F.HostName);
  EXPECT_EQ (Record.HostName, Bytes.data () + 91);
  EXPECT_EQ (Record.TrailingBytes, F.Trailing.size ());
}

INSTANTIATE_TEST_SUITE_P (Records, RedfishOverIpRecordTest, ::testing::ValuesIn (Cases ()),
                          [] (const ::testing::TestParamInfo<RecordCase> &Info) { return Info.param.Name; });

TEST (RedfishOverIpNames, TypesAndFormatsByTheStandardsNames)
{
  const std::vector<std::pair<UINT8, std::string>> Assignments = {
      {0, "Unknown"},      {1, "Static"},   {2, "DHCP"},       {3, "AutoConfigure"},
      {4, "HostSelected"}, {5, "reserved"}, {0xFF, "reserved"}};
  for (const auto &[Value, Name] : Assignments) {
    EXPECT_EQ (RedfishOverIpAssignmentName (Value), Name) << int (Value);
  }
  const std::vector<std::pair<UINT8, std::string>> Formats = {
      {0, "Unknown"}, {1, "IPv4"}, {2, "IPv6"}, {3, "reserved"}, {0xFF, "reserved"}};
  for (const auto &[Value, Name] : Formats) {
    EXPECT_EQ (RedfishOverIpAddressFormatName (Value), Name) << int (Value);
  }
}

// ---------------------------------------------------------------------------
// The report's policy. Each row is a record and what the report must say:
// its verdict line, and the value of each field the row is about (the
// others are only checked to be there, in order).

const std::vector<std::string> kFieldLabels = {
    "Service UUID",
    "Host IP Assignment Type",
    "Host IP Address Format",
    "Host IP Address",
    "Host IP Mask",
    "Redfish Service IP Discovery Type",
    "Redfish Service IP Address Format",
    "Redfish Service IP Address",
    "Redfish Service IP Mask",
    "Redfish Service IP Port",
    "Redfish Service VLAN ID",
    "Redfish Service Hostname Length",
    "Redfish Service Hostname",
};

constexpr char kRecordHeading[] = "  Redfish-over-IP record:";
constexpr char kFaultyFieldsHeading[] = "  its fields, as far as they can be read:";

struct ReportCase {
  const char                        *Name;
  RecordBuilder                      Fields;
  std::string                        Verdict; // the line after the dump
  std::map<std::string, std::string> Values;  // label -> the value shown
};

void PrintTo (const ReportCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

// What the report writes after the heading and the hex dump.
std::vector<std::string> ReportAfterDump (const std::vector<UINT8> &Bytes)
{
  std::vector<std::string> Lines;
  HOST_INFO_OUTPUT         Out = {
              [] (VOID *Context, CONST CHAR8 *Line) { static_cast<std::vector<std::string> *> (Context)->push_back (Line); },
              &Lines};
  ReportDescription (Out, "IPv6", EFI_SUCCESS, Bytes.size (), Bytes.data ());
  Lines.erase (Lines.begin (), Lines.begin () + 1 + static_cast<long> ((Bytes.size () + 15) / 16));
  return Lines;
}

const std::string kNotUsedDhcp = "(not used under DHCP)";
const std::string kVerdictPrefix = "  not a Redfish-over-IP record: ";

RecordBuilder Types (UINT8 Host, UINT8 Service)
{
  RecordBuilder R;
  R.HostAssignment = Host;
  R.ServiceDiscovery = Service;
  return R;
}

Address V6 (std::initializer_list<UINT8> Tail)
{
  Address A{};
  std::copy (Tail.begin (), Tail.end (), A.end () - Tail.size ());
  return A;
}

std::vector<ReportCase> ReportCases ()
{
  RecordBuilder V6Static = Ipv6Record ();
  auto          Ipv6With = [&] (Address Host, Address Service, Address Mask) {
    RecordBuilder R = V6Static;
    R.HostAddress = Host;
    R.ServiceAddress = Service;
    R.ServiceMask = Mask;
    return R;
  };
  auto Named = [] (std::string Name) {
    RecordBuilder R;
    R.HostName = std::move (Name);
    return R;
  };
  return {
      // Assignment and discovery types: DSP0270 uses the addresses and
      // masks (and the service's port and VLAN ID) for Static and
      // AutoConfigure only; under any other type their bytes are no
      // address, so none is shown.
      {"StaticAndAutoConfigureShowEverything",
       Types (1, 3),
       kRecordHeading,
       {{"Host IP Address", "169.254.0.2"},
        {"Host IP Mask", "255.255.0.0 (/16)"},
        {"Redfish Service IP Discovery Type", "AutoConfigure (3)"},
        {"Redfish Service IP Address", "169.254.0.17"},
        {"Redfish Service IP Mask", "255.255.255.0 (/24)"},
        {"Redfish Service IP Port", "8080"},
        {"Redfish Service VLAN ID", "305419896"}}},
      {"ServiceByDhcpShowsNoAddressPortOrVlan",
       Types (1, 2),
       kRecordHeading,
       {{"Host IP Address", "169.254.0.2"},
        {"Redfish Service IP Address Format", "IPv4 (1)"},
        {"Redfish Service IP Address", kNotUsedDhcp},
        {"Redfish Service IP Mask", kNotUsedDhcp},
        {"Redfish Service IP Port", kNotUsedDhcp},
        {"Redfish Service VLAN ID", kNotUsedDhcp},
        {"Redfish Service Hostname", "\"bmc.local\""}}},
      {"HostByDhcpShowsNoAddress",
       Types (2, 1),
       kRecordHeading,
       {{"Host IP Address", kNotUsedDhcp},
        {"Host IP Mask", kNotUsedDhcp},
        {"Redfish Service IP Address", "169.254.0.17"},
        {"Redfish Service IP Port", "8080"}}},
      {"UnknownTypes",
       Types (0, 0),
       kRecordHeading,
       {{"Host IP Assignment Type", "Unknown (0)"},
        {"Host IP Address", "(not used under Unknown)"},
        {"Redfish Service IP Mask", "(not used under Unknown)"},
        {"Redfish Service VLAN ID", "(not used under Unknown)"}}},
      {"HostSelectedTypes",
       Types (4, 4),
       kRecordHeading,
       {{"Host IP Mask", "(not used under HostSelected)"},
        {"Redfish Service IP Address", "(not used under HostSelected)"},
        {"Redfish Service IP Port", "(not used under HostSelected)"}}},
      {"ReservedTypes",
       Types (5, 0xFF),
       kRecordHeading,
       {{"Host IP Assignment Type", "reserved (5)"},
        {"Host IP Address", "(not used under a reserved type)"},
        {"Redfish Service IP Discovery Type", "reserved (255)"},
        {"Redfish Service IP Port", "(not used under a reserved type)"}}},

      // Format 0, "Unknown": the record is decoded; only that side's
      // address and mask cannot be read. Port and VLAN ID do not depend
      // on the format.
      {"HostFormatUnknownUnderStatic",
       With (Types (1, 1), [] (RecordBuilder &R) { R.HostFormat = 0; }),
       kRecordHeading,
       {{"Host IP Address Format", "Unknown (0)"},
        {"Host IP Address", "(not readable in format Unknown)"},
        {"Host IP Mask", "(not readable in format Unknown)"},
        {"Redfish Service IP Address", "169.254.0.17"},
        {"Redfish Service IP Port", "8080"},
        {"Redfish Service Hostname", "\"bmc.local\""}}},
      {"ServiceFormatUnknownUnderStaticKeepsPortAndVlan",
       With (Types (1, 1), [] (RecordBuilder &R) { R.ServiceFormat = 0; }),
       kRecordHeading,
       {{"Host IP Address", "169.254.0.2"},
        {"Redfish Service IP Address", "(not readable in format Unknown)"},
        {"Redfish Service IP Port", "8080"},
        {"Redfish Service VLAN ID", "305419896"}}},
      {"DhcpWithFormatUnknown",
       With (Types (2, 2),
             [] (RecordBuilder &R) {
               R.HostFormat = 0;
               R.ServiceFormat = 0;
             }),
       kRecordHeading,
       {{"Host IP Address", kNotUsedDhcp}, {"Redfish Service IP Mask", kNotUsedDhcp}}},

      // Embedded IPv4 addresses in RFC 5952 section 5 mixed notation;
      // the compatible form from 0.1.0.0 up only, and never for a mask.
      {"MappedAndCompatibleAddressesMixed",
       Ipv6With (V6 ({0xFF, 0xFF, 192, 0, 2, 1}), V6 ({192, 0, 2, 1}), V6 ({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
       kRecordHeading,
       {{"Host IP Address", "::ffff:192.0.2.1"},
        {"Redfish Service IP Address", "::192.0.2.1"},
        {"Redfish Service IP Mask", "::ffff:ffff:ffff"}}},
      {"MixedFormsAtTheirEdges",
       Ipv6With (V6 ({0xFF, 0xFF, 0, 0, 0, 0}), V6 ({0, 1, 0, 0}), V6 ({0, 1, 0, 0})),
       kRecordHeading,
       {{"Host IP Address", "::ffff:0.0.0.0"},
        {"Redfish Service IP Address", "::0.1.0.0"},
        {"Redfish Service IP Mask", "::1:0"}}},
      {"OneGroupAndOtherPrefixesStayHex",
       Ipv6With (V6 ({0xFF, 0xFF, 0, 0, 1, 2, 3, 4}), V6 ({0xFF, 0xFF}),
                 {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}),
       kRecordHeading,
       {{"Host IP Address", "::ffff:0:102:304"},
        {"Redfish Service IP Address", "::ffff"},
        {"Redfish Service IP Mask", "64:ff9b::102:304"}}},
      {"LoopbackStaysHex",
       Ipv6With (V6 ({1}), V6 ({}), V6 ({})),
       kRecordHeading,
       {{"Host IP Address", "::1"}, {"Redfish Service IP Address", "::"}}},

      // NULs the length counts are shown, then the name a C-string reader
      // takes from it.
      {"HostNameWithItsTerminatorCounted",
       Named (std::string ("bmc\0", 4)),
       kRecordHeading,
       {{"Redfish Service Hostname Length", "4"},
        {"Redfish Service Hostname", "\"bmc\\x00\" (as a C string: \"bmc\")"}}},
      {"HostNameWithNulsInside",
       Named (std::string ("ab\0c\0", 5)),
       kRecordHeading,
       {{"Redfish Service Hostname", "\"ab\\x00c\\x00\" (as a C string: \"ab\")"}}},
      {"HostNameStartingWithNul",
       Named (std::string ("\0bmc", 4)),
       kRecordHeading,
       {{"Redfish Service Hostname", "\"\\x00bmc\" (as a C string: \"\")"}}},

      // Faults past the fixed fields: the fault first, then every field
      // that can be read.
      {"ReservedHostFormat",
       With (Types (1, 1), [] (RecordBuilder &R) { R.HostFormat = 3; }),
       kVerdictPrefix + "reserved Host IP Address Format 3 (0 = Unknown, 1 = IPv4, 2 = IPv6)",
       {{"Host IP Address Format", "reserved (3)"},
        {"Host IP Address", "(not readable in a reserved format)"},
        {"Host IP Mask", "(not readable in a reserved format)"},
        {"Redfish Service IP Address", "169.254.0.17"},
        {"Redfish Service Hostname", "\"bmc.local\""}}},
      {"ReservedServiceFormatUnderDhcp",
       With (Types (1, 2), [] (RecordBuilder &R) { R.ServiceFormat = 0xFF; }),
       kVerdictPrefix + "reserved Redfish Service IP Address Format 255 (0 = Unknown, 1 = IPv4, 2 = IPv6)",
       {{"Redfish Service IP Address Format", "reserved (255)"},
        {"Redfish Service IP Address", kNotUsedDhcp},
        {"Host IP Address", "169.254.0.2"}}},
      {"HostNamePastTheData",
       With (Types (1, 1), [] (RecordBuilder &R) { R.HostNameLengthOverride = 10; }),
       kVerdictPrefix + "host name length 10 runs past the data: 91 + 10 bytes needed, 100 given",
       {{"Service UUID", "403A1F6E-2C95-114D-8A0E-525400123456"},
        {"Redfish Service IP Address", "169.254.0.17"},
        {"Redfish Service IP Port", "8080"},
        {"Redfish Service Hostname Length", "10"},
        {"Redfish Service Hostname", "(runs past the data)"}}},
  };
}

class RedfishOverIpReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P (RedfishOverIpReportTest, ShowsEachFieldAsThePolicySays)
{
  const ReportCase        &Case = GetParam ();
  std::vector<std::string> Lines = ReportAfterDump (Case.Fields.Bytes ());

  ASSERT_GE (Lines.size (), 1u);
  EXPECT_EQ (Lines[0], Case.Verdict);
  size_t First = 1;
  if (Case.Verdict != kRecordHeading) {
    ASSERT_GE (Lines.size (), 2u);
    EXPECT_EQ (Lines[1], kFaultyFieldsHeading);
    First = 2;
  }
  ASSERT_EQ (Lines.size (), First + kFieldLabels.size ()) << ::testing::PrintToString (Lines);
  std::map<std::string, std::string> Shown;
  for (size_t Index = 0; Index < kFieldLabels.size (); Index++) {
    const std::string &Line = Lines[First + Index];
    std::string        Label = "    " + kFieldLabels[Index];
    ASSERT_EQ (Line.substr (0, Label.size ()), Label) << Line;
    ASSERT_GE (Line.size (), 4u + 35u) << Line;
    Shown[kFieldLabels[Index]] = Line.substr (4 + 35);
  }
  for (const auto &[Label, Value] : Case.Values) {
    EXPECT_EQ (Shown.at (Label), Value) << Label;
  }
}

INSTANTIATE_TEST_SUITE_P (Policy, RedfishOverIpReportTest, ::testing::ValuesIn (ReportCases ()),
                          [] (const ::testing::TestParamInfo<ReportCase> &Info) { return Info.param.Name; });

TEST (RedfishOverIpReport, TooShortIsRefusedWithNoFields)
{
  RecordBuilder      R;
  std::vector<UINT8> Bytes = R.Bytes ();
  Bytes.resize (90);
  EXPECT_EQ (ReportAfterDump (Bytes),
             std::vector<std::string>{kVerdictPrefix + "too short: 90 bytes, the fixed fields take 91"});
}

} // namespace
} // namespace tolvex::test
