// The Redfish-over-IP record decoder of the bring-up tool, over one table
// of records: well-formed IPv4 and IPv6 records with and without a host
// name, and every malformed kind the decoder refuses.
#include "RecordBuilder.h"

#include "RedfishOverIpRecord.h"

#include <gtest/gtest.h>

#include <cstring>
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
      Built ("HostAddressFormatUnknown", With (RecordBuilder{}, [] (RecordBuilder &R) { R.HostFormat = 0; }),
             Check::UnknownHostAddressFormat),
      Built ("HostAddressFormatReserved", With (RecordBuilder{}, [] (RecordBuilder &R) { R.HostFormat = 3; }),
             Check::UnknownHostAddressFormat),
      Built ("ServiceAddressFormatUnknown", With (Ipv6Record (), [] (RecordBuilder &R) { R.ServiceFormat = 0; }),
             Check::UnknownServiceAddressFormat),
      Built ("ServiceAddressFormatReserved", With (Ipv6Record (), [] (RecordBuilder &R) { R.ServiceFormat = 0xFF; }),
             Check::UnknownServiceAddressFormat),
      // The length is checked before the formats: both faults, one reason.
      Built ("HostNamePastTheDataAndFormatUnknown",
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

  if (Case.Expected != Check::Valid) {
    EXPECT_EQ (Record.HostName, nullptr);
    return;
  }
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
  const std::vector<std::pair<UINT8, std::string>> Formats = {{0, "unknown"}, {1, "IPv4"}, {2, "IPv6"}, {3, "unknown"}};
  for (const auto &[Value, Name] : Formats) {
    EXPECT_EQ (RedfishOverIpAddressFormatName (Value), Name) << int (Value);
  }
}

} // namespace
} // namespace tolvex::test
