// The bring-up tool's record report against a second decoder: Debian's
// dmidecode, which decodes the same bytes as the protocol record of an
// SMBIOS Type 42 structure (Management Controller Host Interface).
//
// Each generated record (edge cases, then random ones from a fixed seed)
// is wrapped in a Type 42 structure of SMBIOS 3.2 (dmidecode decodes
// protocol records from 3.2 on): Interface Type 40h (network), a PCI/PCIe
// device descriptor (03h), one protocol record of type 04h (Redfish over
// IP). The dump is a 64-bit "_SM3_" entry point and the structure table,
// as `dmidecode --from-dump FILE -t 42` reads it. Both outputs are brought
// to one set of fields (a value, "not shown" where the types leave the
// field without meaning, "unreadable" where the format or the length
// leaves it so) and compared field by field; every difference must be a
// listed policy difference, and every listed one must still occur.
#include "RecordBuilder.h"

#include "HostInfoReport.h"
#include "RedfishOverIpRecord.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

// ---------------------------------------------------------------------------
// The SMBIOS dump

constexpr UINT8  kType42 = 42;
constexpr UINT8  kEndOfTable = 127;
constexpr UINT8  kNetworkHostInterface = 0x40;
constexpr UINT8  kPciDeviceDescriptor = 0x03;
constexpr UINT8  kRedfishOverIp = 0x04;
// The entry point is 24 bytes long, so the 8 bytes between it and this offset are zero padding.
// The same constant goes into the entry point as the table address, which keeps the two in step.
constexpr size_t kTableOffset = 0x20; // where --from-dump finds the table
// A Type 42 structure's length is one byte: 4 header bytes, interface
// type and data length, the 9-byte descriptor, the record count, the
// record's type and length.
constexpr size_t kMaxRecordSize = 255 - (4 + 2 + 9 + 1 + 2);

// Appends V low byte first, the order SMBIOS words have in memory: 0x8086 goes out as 86h, 80h.
void Put16 (std::vector<UINT8> &B, UINT16 V)
{
  B.push_back (static_cast<UINT8> (V));
  B.push_back (static_cast<UINT8> (V >> 8));
}

// Builds the dump from the inside out, since the outer layers hold the lengths of the inner ones:
// descriptor, structure body, table, entry point. Record may have at most kMaxRecordSize bytes, or
// the one-byte lengths would wrap; the test asserts this before it calls.
std::vector<UINT8> SmbiosDump (const std::vector<UINT8> &Record)
{
  std::vector<UINT8> Descriptor = {kPciDeviceDescriptor};
  // One type byte and four 16-bit IDs make up the 9 descriptor bytes counted in kMaxRecordSize;
  // another ID here would have to go into that sum too.
  for (UINT16 Id : {0x8086, 0x1533, 0x8086, 0x0001}) { // vendor, device, subsystem vendor, subsystem
    Put16 (Descriptor, Id);
  }
  std::vector<UINT8> Body = {kNetworkHostInterface, static_cast<UINT8> (Descriptor.size ())};
  Body.insert (Body.end (), Descriptor.begin (), Descriptor.end ());
  Body.insert (Body.end (), {1, kRedfishOverIp, static_cast<UINT8> (Record.size ())});
  Body.insert (Body.end (), Record.begin (), Record.end ());

  // The length byte covers the 4-byte header and the body, not the string area behind them. For a
  // 10-byte record Body has 2 + 9 + 3 + 10 = 24 bytes and the length is 28; a record of 237 bytes
  // brings it to 255.
  std::vector<UINT8> Table = {kType42, static_cast<UINT8> (4 + Body.size ())};
  Put16 (Table, 0x002A);
  Table.insert (Table.end (), Body.begin (), Body.end ());
  // A structure without strings still ends in two zero bytes; without them a reader looking for
  // the end of the string area would run on into the next structure.
  Table.insert (Table.end (), {0, 0, kEndOfTable, 4, 0xFF, 0xFF, 0, 0}); // no strings; end of table

  // 64-bit entry point: anchor, checksum, length, SMBIOS 3.2.0, entry
  // point revision 1, reserved, table maximum size, table address.
  std::vector<UINT8> Dump = {'_', 'S', 'M', '3', '_', 0, 0x18, 3, 2, 0, 1, 0};
  // Four bytes of table size and eight of table address, low byte first, bring the entry point to
  // 12 + 4 + 8 = 24 bytes, the 18h in its length byte.
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Dump.push_back (static_cast<UINT8> (Table.size () >> Shift));
  }
  for (int Shift = 0; Shift < 64; Shift += 8) {
    Dump.push_back (static_cast<UINT8> (kTableOffset >> Shift));
  }
  // The sum is taken while Dump holds just the entry point and its checksum byte is still 0.
  // Storing the negated sum makes the 24 bytes add up to 0 modulo 256: a sum of 2Ch stores D4h.
  // Padding and table come afterwards, so that they stay out of it.
  UINT8 Sum = 0;
  for (UINT8 Byte : Dump) {
    Sum = static_cast<UINT8> (Sum + Byte);
  }
  Dump[5] = static_cast<UINT8> (-Sum);
  Dump.resize (kTableOffset, 0);
  Dump.insert (Dump.end (), Table.begin (), Table.end ());
  return Dump;
}

// ---------------------------------------------------------------------------
// The two decoders, brought to one set of fields

const std::string kNotShown = "<not shown>";
// The two markers replace each decoder's own wording, so that the test can compare plain strings.
const std::string kUnreadable = "<unreadable>";

using Fields = std::map<std::string, std::string>;

// The keys both parsers use, in the order differences are printed. Their wording matters:
// FromReport and the mask policy search them for "type", "format" and "mask", so a renamed or
// added key can land in another branch.
const std::vector<std::string> kCompared = {
    "uuid",           "host type",       "host format",  "host address", "host mask", "service type",
    "service format", "service address", "service mask", "port",         "vlan",      "hostname",
};

std::string Lower (std::string S)
{
  for (char &C : S) {
    // std::tolower is defined for unsigned char values and EOF; a plain char above 7Fh may be
    // negative, hence the inner cast.
    C = static_cast<char> (std::tolower (static_cast<unsigned char> (C)));
  }
  return S;
}

std::string WithoutSuffix (const std::string &Value, const std::string &Open)
{
  size_t At = Value.rfind (Open);
  return At == std::string::npos ? Value : Value.substr (0, At);
}

// The bytes of one quoted, \xNN-escaped text starting at Text[At] (the
// quote); At moves past the closing quote.
std::string Unquote (const std::string &Text, size_t &At)
{
  std::string Bytes;
  EXPECT_EQ (Text[At], '"') << Text;
  // A bare quote ends the text, so a quote that belongs to it has to arrive as \x22. The end of
  // Text stops the loop too.
  for (At++; At < Text.size () && Text[At] != '"'; At++) {
    // An escape takes four characters: three are skipped here, the fourth by the loop's own step.
    // In \x41 the two digits at At + 2 give 'A'. A backslash without an x behind it is kept as it
    // stands.
    if (Text[At] == '\\' && Text.compare (At, 2, "\\x") == 0) {
      Bytes += static_cast<char> (std::stoi (Text.substr (At + 2, 2), nullptr, 16));
      At += 3;
    } else {
      Bytes += Text[At];
    }
  }
  At++;
  return Bytes;
}

// The tool's report: its name of a type or format in dmidecode's words, a
// value in place of which the tool says why as "not shown" or
// "unreadable", and the host name as a reader of C strings takes it.
Fields FromReport (const std::vector<UINT8> &Record, std::vector<std::string> &Lines)
{
  // The lambda captures nothing and reaches Lines through Context. Lines belongs to the caller,
  // which prints the whole report when a record differs.
  HOST_INFO_OUTPUT Out = {
      [] (VOID *Context, CONST CHAR8 *Line) { static_cast<std::vector<std::string> *> (Context)->push_back (Line); },
      &Lines};
  ReportDescription (Out, "IPv4", EFI_SUCCESS, Record.size (), Record.data ());

  // A line whose label is missing here is skipped. Its field then stays out of F, and the test
  // reads it as an empty string.
  const std::map<std::string, std::string> Keys = {
      {"Service UUID", "uuid"},
      {"Host IP Assignment Type", "host type"},
      {"Host IP Address Format", "host format"},
      {"Host IP Address", "host address"},
      {"Host IP Mask", "host mask"},
      {"Redfish Service IP Discovery Type", "service type"},
      {"Redfish Service IP Address Format", "service format"},
      {"Redfish Service IP Address", "service address"},
      {"Redfish Service IP Mask", "service mask"},
      {"Redfish Service IP Port", "port"},
      {"Redfish Service VLAN ID", "vlan"},
      {"Redfish Service Hostname", "hostname"},
  };
  // "reserved" becomes dmidecode's "<OUT OF SPEC>", which FromDmidecode leaves alone for types and
  // formats, so that the two sides match.
  const std::map<std::string, std::string> Names = {
      {"AutoConfigure", "AutoConf"}, {"HostSelected", "Host Selected"}, {"reserved", "<OUT OF SPEC>"}};
  Fields F;
  for (const std::string &Line : Lines) {
    // A field line is four spaces, a label padded to 35 columns, then the value from column 39 on.
    // The length test also keeps the substr calls below in range.
    if (Line.compare (0, 4, "    ") != 0 || Line.size () < 4 + 35) {
      continue;
    }
    std::string Label = Line.substr (4, 35);
    // For a label of blanks alone find_last_not_of gives npos, and npos + 1 is 0: the label
    // becomes empty and is not found in Keys.
    Label.erase (Label.find_last_not_of (' ') + 1);
    std::string Value = Line.substr (4 + 35);
    auto        Key = Keys.find (Label);
    if (Key == Keys.end ()) {
      continue;
    }
    const std::string &K = Key->second;
    // The explanations are tested before the per-field forms because they replace the value
    // itself: a host name explained away has no opening quote for Unquote.
    if (Value.rfind ("(not used under ", 0) == 0) {
      Value = kNotShown;
    } else if (Value.rfind ("(not readable in ", 0) == 0 || Value == "(runs past the data)") {
      Value = kUnreadable;
    } else if (K == "uuid") {
      Value = Lower (Value);
    } else if (K.find ("type") != std::string::npos || K.find ("format") != std::string::npos) {
      // The suffix has to go before the lookup, as Names holds bare names: "HostSelected (...)" is
      // cut to "HostSelected" and then becomes "Host Selected". A name without an entry is used
      // unchanged.
      Value = WithoutSuffix (Value, " (");
      auto Name = Names.find (Value);
      Value = Name == Names.end () ? Value : Name->second;
    } else if (K.find ("mask") != std::string::npos) {
      Value = WithoutSuffix (Value, " (/");
    } else if (K == "hostname") {
      size_t      At = 0;
      std::string Name = Unquote (Value, At);
      // If this phrase follows the closing quote, the text quoted after it replaces the first one.
      // sizeof counts the array's terminating NUL, hence the - 1.
      const char  CString[] = " (as a C string: ";
      if (Value.compare (At, sizeof CString - 1, CString) == 0) {
        At += sizeof CString - 1;
        Name = Unquote (Value, At);
      }
      Value = Name;
    }
    F[K] = Value;
  }
  return F;
}

// dmidecode's decode of the protocol record; a field it leaves out is
// "not shown", its "<OUT OF SPEC>" in place of an address or host name is
// "unreadable".
Fields FromDmidecode (const std::string &Output)
{
  Fields F;
  for (const std::string &K : kCompared) {
    // dmidecode prints no line for a field it leaves out, so what the loop below does not
    // overwrite keeps this value.
    F[K] = kNotShown;
  }
  size_t Start = Output.find ("\tProtocol ID: 04 (Redfish over IP)\n");
  if (Start == std::string::npos) {
    // An empty map, unlike one full of "not shown", tells the test that dmidecode decoded no such
    // record.
    return {};
  }
  std::istringstream In (Output.substr (Start));
  bool               Any = false;
  for (std::string Line; std::getline (In, Line);) {
    // The record's fields are indented by two tabs; the protocol line itself has one and is passed
    // over here.
    if (Line.compare (0, 2, "\t\t") != 0) {
      continue;
    }
    // The first ": " divides the line, so a host name that contains ": " stays whole in the value.
    size_t Colon = Line.find (": ");
    if (Colon == std::string::npos) {
      continue;
    }
    std::string Label = Line.substr (2, Colon - 2);
    std::string Value = Line.substr (Colon + 2);
    auto        EndsWith = [&] (const std::string &Tail) {
      return Label.size () >= Tail.size () && Label.compare (Label.size () - Tail.size (), Tail.size (), Tail) == 0;
    };
    std::string K;
    if (Label == "Service UUID") {
      K = "uuid";
      // A value starting with "Not " keeps its capitals, because the policy differences look for
      // "Not Settable" and "Not Present" literally.
      Value = Value.rfind ("Not ", 0) == 0 ? Value : Lower (Value);
    } else if (Label == "Host IP Assignment Type") {
      K = "host type";
    } else if (Label == "Host IP Address Format") {
      K = "host format";
    } else if (Label == "Redfish Service IP Discovery Type") {
      K = "service type";
    } else if (Label == "Redfish Service IP Address Format") {
      K = "service format";
    } else if (EndsWith (" Redfish Service Address")) {
      K = "service address";
    } else if (EndsWith (" Redfish Service Mask")) {
      K = "service mask";
    } else if (EndsWith (" Address")) {
      K = "host address";
    } else if (EndsWith (" Mask")) {
      K = "host mask";
    } else if (Label == "Redfish Service Port") {
      K = "port";
    } else if (Label == "Redfish Service Vlan") {
      K = "vlan";
    } else if (Label == "Redfish Service Hostname") {
      K = "hostname";
    } else {
      // An unknown label fails the test instead of being dropped; otherwise a field printed under
      // a changed label would pass for "not shown".
      ADD_FAILURE () << "a dmidecode line the check does not know: " << Line;
      continue;
    }
    if (Value == "<OUT OF SPEC>" && K != "host type" && K != "service type" && K != "host format" &&
        K != "service format") {
      Value = kUnreadable;
    }
    F[K] = Value;
    Any = true;
  }
  // Without Any, a protocol line with no fields below it would return twelve "not shown" values
  // and count as decoded.
  return Any ? F : Fields{};
}

std::string RunDmidecode (const std::string &Program, const std::string &Arguments)
{
  std::string Output;
  // 2>&1 brings error messages, the shell's included, into the returned text. The exit status is
  // not looked at: the test judges by the text, and the empty string of a failed popen fails its
  // searches.
  FILE       *Pipe = popen ((Program + " " + Arguments + " 2>&1").c_str (), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  std::array<char, 4096> Chunk;
  for (size_t Got; (Got = std::fread (Chunk.data (), 1, Chunk.size (), Pipe)) != 0;) {
    Output.append (Chunk.data (), Got);
  }
  pclose (Pipe);
  return Output;
}

// The dmidecode binary: Debian puts it in /usr/sbin, which a user's PATH
// may lack.
std::string FindDmidecode ()
{
  for (const char *Candidate : {"/usr/sbin/dmidecode", "/sbin/dmidecode"}) {
    if (access (Candidate, X_OK) == 0) {
      return Candidate;
    }
  }
  // popen runs a shell, so a bare name is looked up in PATH.
  return "dmidecode";
}

// ---------------------------------------------------------------------------
// Known policy differences: where the tool, by decision, shows a field
// otherwise than dmidecode. Each applies to one field and says when.

bool SameIpv6 (const std::string &A, const std::string &B)
{
  in6_addr X, Y;
  return inet_pton (AF_INET6, A.c_str (), &X) == 1 && inet_pton (AF_INET6, B.c_str (), &Y) == 1 &&
         std::memcmp (&X, &Y, sizeof X) == 0;
}

// One accepted disagreement. Applies gets the tool's value before dmidecode's and is asked only
// once the two differ; the narrower it is, the more real differences in the same field still fail.
// Name is also the key of the test's count, so two entries must not share one.
struct PolicyDifference {
  const char                                                                                        *Name;
  const char                                                                                        *Reason;
  std::function<bool (const std::string &Field, const std::string &Ours, const std::string &Theirs)> Applies;
};

const std::vector<PolicyDifference> kPolicyDifferences = {
    {"all-00h Service UUID",
     "dmidecode reads it as the SMBIOS system UUID's \"Not Settable\"; DSP0270 gives the Service UUID no such "
     "value, so the tool shows the bytes",
     [] (const std::string &Field, const std::string &Ours, const std::string &Theirs) {
       // Both values are checked literally, so "Not Settable" beside a UUID with a single nonzero
       // byte is still a failure.
       return Field == "uuid" && Theirs == "Not Settable" && Ours == "00000000-0000-0000-0000-000000000000";
     }},
    {"all-FFh Service UUID",
     "dmidecode reads it as the SMBIOS system UUID's \"Not Present\"; DSP0270 gives the Service UUID no such "
     "value, so the tool shows the bytes",
     [] (const std::string &Field, const std::string &Ours, const std::string &Theirs) {
       return Field == "uuid" && Theirs == "Not Present" && Ours == "ffffffff-ffff-ffff-ffff-ffffffffffff";
     }},
    {"IPv6 mask in mixed notation",
     "a mask is a bit pattern, not an address that embeds an IPv4 one: the tool writes every IPv6 mask in hex, "
     "dmidecode a mask of the IPv4-mapped or -compatible pattern in mixed notation (the same 16 bytes)",
     [] (const std::string &Field, const std::string &Ours, const std::string &Theirs) {
       // A dot in dmidecode's text and none in the tool's marks the two notations. SameIpv6 then
       // demands equal bytes, so a wrong mask is not excused.
       return Field.find ("mask") != std::string::npos && Theirs.find ('.') != std::string::npos &&
              Ours.find ('.') == std::string::npos && SameIpv6 (Ours, Theirs);
     }},
};

// ---------------------------------------------------------------------------
// The records

struct GeneratedRecord {
  std::string        Name;
  std::vector<UINT8> Bytes;
};

Address V6Tail (std::initializer_list<UINT8> Tail)
{
  Address A{};
  std::copy (Tail.begin (), Tail.end (), A.end () - Tail.size ());
  return A;
}

std::vector<GeneratedRecord> EdgeCases ()
{
  std::vector<GeneratedRecord> Records;
  // The bytes are built at the call, so a builder may be changed and added again, as R and
  // Extremes are below.
  auto Add = [&] (std::string Name, const RecordBuilder &R) { Records.push_back ({std::move (Name), R.Bytes ()}); };
  for (UINT8 Type : {0, 1, 2, 3, 4, 5, 0x7F, 0xFF}) {
    RecordBuilder R;
    R.HostAssignment = Type;
    // XOR with 1 gives the two fields unequal neighbouring values (2 with 3, 4 with 5), so a
    // decoder that swapped them would be noticed. The IPv6 record has the pair the other way
    // round.
    R.ServiceDiscovery = static_cast<UINT8> (Type ^ 1);
    Add ("types " + std::to_string (Type), R);
    RecordBuilder V6 = Ipv6Record ();
    V6.HostAssignment = static_cast<UINT8> (Type ^ 1);
    V6.ServiceDiscovery = Type;
    Add ("IPv6 types " + std::to_string (Type), V6);
  }
  for (UINT8 Format : {0, 3, 0x80, 0xFF}) {
    for (UINT8 Type : {1, 2, 3}) {
      RecordBuilder R = Ipv6Record ();
      R.HostAssignment = Type;
      R.ServiceDiscovery = Type;
      R.HostFormat = Format;
      Add ("host format " + std::to_string (Format) + " type " + std::to_string (Type), R);
      // Back to 2, so that the second record is odd in its service format alone.
      R.HostFormat = 2;
      R.ServiceFormat = Format;
      Add ("service format " + std::to_string (Format) + " type " + std::to_string (Type), R);
    }
  }
  const std::vector<std::pair<const char *, Address>> Addresses = {
      {"mapped", V6Tail ({0xFF, 0xFF, 192, 0, 2, 1})},
      {"mapped zero", V6Tail ({0xFF, 0xFF, 0, 0, 0, 0})},
      {"compatible", V6Tail ({192, 0, 2, 1})},
      {"compatible low edge", V6Tail ({0, 1, 0, 0})},
      {"one group ffff", V6Tail ({0xFF, 0xFF})},
      {"one group 2", V6Tail ({2})},
      {"loopback", V6Tail ({1})},
      {"unspecified", V6Tail ({})},
      {"translated", V6Tail ({0xFF, 0xFF, 0, 0, 1, 2, 3, 4})},
      {"fffe prefix", V6Tail ({0xFF, 0xFE, 1, 2, 3, 4})},
      {"well-known NAT64 prefix", {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1}},
      {"two equal zero runs", {0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"no zero group", {0x20, 0x01, 0x0D, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const auto &[Name, A] : Addresses) {
    RecordBuilder R = Ipv6Record ();
    R.HostAddress = A;
    R.ServiceAddress = A;
    R.ServiceMask = A; // a mask of that pattern too
    Add (std::string ("IPv6 ") + Name, R);
  }
  // The explicit lengths keep the NUL bytes; a std::string made from the bare literal would end at
  // the first one. The last name fills the record up to kMaxRecordSize.
  const std::vector<std::pair<const char *, std::string>> Names = {
      {"empty", ""},
      {"trailing NUL counted", std::string ("bmc\0", 4)},
      {"NULs inside", std::string ("ab\0c\0d", 6)},
      {"leading NUL", std::string ("\0bmc", 4)},
      {"quotes and backslashes", "a\"b\\c"},
      {"control and high bytes", "\x01\x1f\x7f\x80\xc3\xa9\xff"},
      {"longest that fits", std::string (kMaxRecordSize - REDFISH_OVER_IP_FIXED_SIZE, 'h')},
  };
  for (const auto &[Name, HostName] : Names) {
    RecordBuilder R;
    R.ServiceDiscovery = 1;
    R.HostName = HostName;
    Add (std::string ("host name ") + Name, R);
  }
  RecordBuilder PastByOne;
  // Claims one byte more than the name has, the smallest overrun. The next record claims 255, the
  // largest value a one-byte length can hold, with no name at all.
  PastByOne.HostNameLengthOverride = static_cast<int> (PastByOne.HostName.size () + 1);
  Add ("host name one byte past the data", PastByOne);
  RecordBuilder PastAll = Ipv6Record ();
  PastAll.HostName.clear ();
  PastAll.HostNameLengthOverride = 255;
  Add ("host name length 255, no name", PastAll);
  RecordBuilder Trailing;
  Trailing.Trailing = {0, 'x', 0xFF};
  Add ("bytes after the host name", Trailing);
  // These two records produce the two UUID policy differences. A random UUID will hardly ever
  // repeat one byte sixteen times, so without them the check for stale list entries would fail.
  for (UINT8 Fill : {0x00, 0xFF}) {
    RecordBuilder R;
    R.Uuid.fill (Fill);
    Add ("UUID all " + std::to_string (Fill), R);
  }
  RecordBuilder Extremes;
  Extremes.ServiceDiscovery = 3;
  Extremes.Port = 0xFFFF;
  Extremes.Vlan = 0xFFFFFFFF;
  Add ("port and VLAN at their maximum", Extremes);
  Extremes.Port = 0;
  Extremes.Vlan = 0;
  Add ("port and VLAN zero", Extremes);
  // The protocol's fixed fields take 16 + 1 + 1 + 16 + 16 + 1 + 1 + 16 + 16 + 2 + 4 + 1 = 91
  // bytes. So 50 ends after the host mask, 90 lacks just the host name length, and 91 ends right
  // behind it.
  for (size_t Size : {0, 1, 50, 90, 91}) {
    RecordBuilder      R;
    std::vector<UINT8> Bytes = R.Bytes ();
    Bytes.resize (Size);
    Records.push_back ({"cut to " + std::to_string (Size) + " bytes", Bytes});
  }
  return Records;
}

// Random records from a fixed seed (mt19937's raw output is the same on
// every library). Values lean towards the meaningful ones, with reserved
// values, zero runs and embedded IPv4 addresses mixed in.
std::vector<GeneratedRecord> RandomRecords (size_t Count)
{
  std::mt19937 Random (20250425u);
  // A plain remainder is used because the standard's distribution classes may give other values on
  // another library. The draws form one sequence: adding, removing or moving one changes the
  // records after it, and "random 17" then names another record.
  auto         Below = [&] (UINT32 Limit) { return static_cast<UINT32> (Random () % Limit); };
  auto         PickType = [&] () -> UINT8 {
    // One time in eight 5 + (0 to 250), that is 5 to 255; otherwise 0 to 4.
    return Below (8) == 0 ? static_cast<UINT8> (5 + Below (251)) : static_cast<UINT8> (Below (5));
  };
  auto PickFormat = [&] () -> UINT8 {
    UINT32 Roll = Below (10);
    // Of ten rolls, 0 gives format 0, 1 gives 3 to 255, and 2 to 9 give format 1 (even) or 2
    // (odd), four rolls each.
    return Roll == 0 ? 0 : Roll == 1 ? static_cast<UINT8> (3 + Below (253)) : static_cast<UINT8> (1 + Roll % 2);
  };
  auto PickAddress = [&] () {
    Address A{};
    switch (Below (4)) {
    case 0: // IPv4-mapped or -compatible
      // Bytes 0 to 9 stay zero, so FFh FFh here makes ::ffff:a.b.c.d, and zeros make ::a.b.c.d.
      A[10] = A[11] = Below (2) ? 0xFF : 0;
      for (size_t I = 12; I < 16; I++) {
        A[I] = static_cast<UINT8> (Below (2) ? Below (256) : 0);
      }
      break;
    default: // groups, each zero half the time
      for (size_t G = 0; G < 8; G++) {
        if (Below (2)) {
          A[2 * G] = static_cast<UINT8> (Below (256));
          A[2 * G + 1] = static_cast<UINT8> (Below (256));
        }
      }
      break;
    }
    return A;
  };
  auto PickMask = [&] () {
    Address M{};
    if (Below (4) == 0) {
      for (UINT8 &Byte : M) {
        Byte = static_cast<UINT8> (Below (256));
      }
      return M;
    }
    // 0 to 128, both ends included. A prefix of 20 sets bits 0 to 19, highest bit of each byte
    // first: FFh FFh F0h, then zeros.
    UINT32 Prefix = Below (129);
    for (UINT32 Bit = 0; Bit < Prefix; Bit++) {
      M[Bit / 8] |= static_cast<UINT8> (0x80 >> (Bit % 8));
    }
    return M;
  };

  std::vector<GeneratedRecord> Records;
  for (size_t Index = 0; Index < Count; Index++) {
    RecordBuilder R;
    for (UINT8 &Byte : R.Uuid) {
      Byte = static_cast<UINT8> (Below (256));
    }
    R.HostAssignment = PickType ();
    R.HostFormat = PickFormat ();
    R.HostAddress = PickAddress ();
    R.HostMask = PickMask ();
    R.ServiceDiscovery = PickType ();
    R.ServiceFormat = PickFormat ();
    R.ServiceAddress = PickAddress ();
    R.ServiceMask = PickMask ();
    R.Port = static_cast<UINT16> (Below (65536));
    R.Vlan = static_cast<UINT32> (Random ());
    R.HostName.clear ();
    for (UINT32 Length = Below (41); Length != 0; Length--) {
      // Any byte but a line feed, which would end dmidecode's line;
      // mostly host name characters, a NUL now and then.
      UINT32 Roll = Below (20);
      // The literal has 22 characters, and the limit given to Below has to follow its length.
      char   C = Roll == 0   ? '\0'
                 : Roll == 1 ? static_cast<char> (1 + Below (255))
                             : "abcdefghij-.0123456789"[Below (22)];
      R.HostName += C == '\n' ? '_' : C;
    }
    if (Below (16) == 0) {
      // Claims 1 to 20 bytes more than the name has. If trailing bytes are added below, a small
      // excess can still end inside the record, and those bytes then count as name.
      R.HostNameLengthOverride = static_cast<int> (R.HostName.size () + 1 + Below (20));
    }
    if (Below (8) == 0) {
      R.Trailing.assign (1 + Below (4), static_cast<UINT8> (Below (256)));
    }
    std::vector<UINT8> Bytes = R.Bytes ();
    if (Below (32) == 0) {
      // The new size is at most one less than the fixed part, so the cut falls within the fixed
      // fields and resize can only shorten.
      Bytes.resize (Below (REDFISH_OVER_IP_FIXED_SIZE));
    }
    Records.push_back ({"random " + std::to_string (Index), Bytes});
  }
  return Records;
}

std::string Hex (const std::vector<UINT8> &Bytes)
{
  std::string Text;
  char        Two[3];
  for (UINT8 Byte : Bytes) {
    std::snprintf (Two, sizeof Two, "%02x", Byte);
    Text += Two;
  }
  return Text;
}

class ScratchFolder {
public:
  ScratchFolder ()
  {
    std::string       Template = ::testing::TempDir () + "dmidecode-XXXXXX";
    // mkdtemp writes the chosen name over the six X, so it gets a writable, NUL-terminated copy.
    // If it fails, Folder_ is empty and Ok () stops the test.
    std::vector<char> Path (Template.begin (), Template.end ());
    Path.push_back ('\0');
    Folder_ = mkdtemp (Path.data ()) != nullptr ? Path.data () : "";
  }
  ~ScratchFolder ()
  {
    // rmdir takes only an empty folder, so the dump has to go first.
    std::remove ((Folder_ + "/dump.bin").c_str ());
    rmdir (Folder_.c_str ());
  }
  std::string File () const { return Folder_ + "/dump.bin"; }
  bool        Ok () const { return !Folder_.empty (); }

private:
  std::string Folder_;
};

TEST (RedfishOverIpDifferential, EveryFieldAgreesWithDmidecodeOrIsAListedPolicyDifference)
{
  const std::string Dmidecode = FindDmidecode ();
  ScratchFolder     Scratch;
  ASSERT_TRUE (Scratch.Ok ());
  std::string Version = RunDmidecode (Dmidecode, "--version");
  ASSERT_NE (Version.find ("3."), std::string::npos)
      << Dmidecode << " does not run (" << Version << "): scripts/ensure-packages installs dmidecode";

  std::vector<GeneratedRecord> Records = EdgeCases ();
  std::vector<GeneratedRecord> Random = RandomRecords (320);
  Records.insert (Records.end (), Random.begin (), Random.end ());

  size_t                        Agreed = 0, OnlyListed = 0, FieldsCompared = 0, Decoded = 0;
  std::map<std::string, size_t> Seen; // policy difference -> records
  for (const GeneratedRecord &Record : Records) {
    ASSERT_LE (Record.Bytes.size (), kMaxRecordSize) << Record.Name;
    std::vector<UINT8> Dump = SmbiosDump (Record.Bytes);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before dmidecode opens it. Opening also truncates, so nothing of a longer earlier dump
    // is left behind.
    std::ofstream (Scratch.File (), std::ios::binary)
        .write (reinterpret_cast<const char *> (Dump.data ()), static_cast<std::streamsize> (Dump.size ()));
    std::string Output = RunDmidecode (Dmidecode, "--from-dump " + Scratch.File () + " -t 42");
    // Shows that dmidecode took the entry point; a bad dump would otherwise look like a record
    // that decodes to nothing.
    ASSERT_NE (Output.find ("SMBIOS 3.2.0 present."), std::string::npos) << Output;

    std::vector<std::string> Lines;
    Fields                   Ours = FromReport (Record.Bytes, Lines);
    Fields                   Theirs = FromDmidecode (Output);

    std::ostringstream Why;
    bool               Differs = false, Listed = false;
    // Two empty maps are agreement: a record neither side decodes counts as Agreed but not as
    // Decoded.
    if (Ours.empty () != Theirs.empty ()) {
      Why << "  one decoder shows fields, the other none\n";
      Differs = true;
    }
    if (!Ours.empty () && !Theirs.empty ()) {
      Decoded++;
      for (const std::string &Field : kCompared) {
        FieldsCompared++;
        const std::string &A = Ours[Field];
        const std::string &B = Theirs[Field];
        if (A == B) {
          continue;
        }
        const PolicyDifference *Known = nullptr;
        for (const PolicyDifference &P : kPolicyDifferences) {
          if (P.Applies (Field, A, B)) {
            Known = &P;
          }
        }
        if (Known != nullptr) {
          // Counts fields: a record whose host and service masks both differ adds two.
          Seen[Known->Name]++;
          Listed = true;
          continue;
        }
        Why << "  " << Field << ": tool '" << A << "', dmidecode '" << B << "'\n";
        Differs = true;
      }
    }
    if (Differs) {
      std::ostringstream Report;
      for (const std::string &Line : Lines) {
        Report << "    " << Line << "\n";
      }
      ADD_FAILURE () << Record.Name << " (" << Hex (Record.Bytes) << "):\n"
                     << Why.str () << "  the tool:\n"
                     << Report.str () << "  dmidecode:\n"
                     << Output;
    } else if (Listed) {
      OnlyListed++;
    } else {
      Agreed++;
    }
  }

  // Each listed difference must still occur, or the list has gone stale.
  for (const PolicyDifference &P : kPolicyDifferences) {
    EXPECT_GT (Seen[P.Name], 0u) << "no record showed the listed difference '" << P.Name << "'";
  }
  // Most records must be decoded by both, or the dump is at fault.
  EXPECT_GT (Decoded, Records.size () * 9 / 10);

  std::cout << Records.size () << " records (" << Decoded << " decoded by both, " << FieldsCompared
            << " fields compared): " << Agreed << " agree on every field, " << OnlyListed << " differ only as listed\n";
  for (const PolicyDifference &P : kPolicyDifferences) {
    std::cout << "  known difference, " << P.Name << ": " << Seen[P.Name] << " fields (" << P.Reason << ")\n";
  }
  EXPECT_EQ (Agreed + OnlyListed, Records.size ());
}

} // namespace
} // namespace tolvex::test
