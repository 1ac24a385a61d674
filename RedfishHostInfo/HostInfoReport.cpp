/** @file
  Text of the bring-up tool's description report. The layout is what
  docs/BRINGUP.md explains line by line; change both together.
**/
#include "HostInfoReport.h"
#include "RedfishOverIpRecord.h"

#include <Library/PrintLib.h>

namespace {

constexpr UINTN HEX_DUMP_BYTES_PER_LINE = 16;
constexpr UINTN IPV4_ADDRESS_SIZE = 4;
constexpr UINTN IPV6_GROUPS = 8;
constexpr CHAR8 mHexDigits[] = "0123456789abcdef";
constexpr CHAR8 mNotARecord[] = "  not a Redfish-over-IP record: ";
constexpr CHAR8 mFieldFormat[] = "    %-35a%a";
constexpr CHAR8 mFormatValues[] = "(0 = Unknown, 1 = IPv4, 2 = IPv6)";

///
/// One output line, built up piece by piece; text beyond its room is cut.
///
class LINE_BUILDER {
public:
  VOID Char (CHAR8 C)
  {
    if (mLength + 1 < HOST_INFO_LINE_SIZE) {
      mText[mLength++] = C;
      mText[mLength] = '\0';
    }
  }

  VOID Text (CONST CHAR8 *String)
  {
    while (*String != '\0') {
      Char (*String++);
    }
  }

  VOID Hex2 (UINT8 Byte)
  {
    Char (mHexDigits[Byte >> 4]);
    Char (mHexDigits[Byte & 0xF]);
  }

  // Value in lowercase hex without leading zeros.
  VOID Hex (UINT32 Value) { Number (Value, 16); }

  VOID Decimal (UINT32 Value) { Number (Value, 10); }

  CONST CHAR8 *Get () const { return mText; }

  VOID Clear ()
  {
    mLength = 0;
    mText[0] = '\0';
  }

private:
  VOID Number (UINT32 Value, UINT32 Radix)
  {
    CHAR8 Digits[10];
    UINTN Count = 0;
    do {
      Digits[Count++] = mHexDigits[Value % Radix];
      Value /= Radix;
    } while (Value != 0);
    while (Count != 0) {
      Char (Digits[--Count]);
    }
  }

  CHAR8 mText[HOST_INFO_LINE_SIZE] = {};
  UINTN mLength = 0;
};

/**
  Hex dump, 16 bytes a line: offset, the bytes in hex, the printable ones
  as text (others as '.').
**/
VOID ReportHexDump (CONST HOST_INFO_OUTPUT &Out, CONST UINT8 *Data, UINTN Size)
{
  for (UINTN Start = 0; Start < Size; Start += HEX_DUMP_BYTES_PER_LINE) {
    LINE_BUILDER Line;
    Line.Text ("  ");
    Line.Hex2 ((UINT8)(Start >> 8));
    Line.Hex2 ((UINT8)Start);
    Line.Text (" ");
    for (UINTN Index = Start; Index < Start + HEX_DUMP_BYTES_PER_LINE; Index++) {
      Line.Text (" ");
      if (Index < Size) {
        Line.Hex2 (Data[Index]);
      } else {
        Line.Text ("  ");
      }
    }
    Line.Text ("  ");
    for (UINTN Index = Start; Index < Start + HEX_DUMP_BYTES_PER_LINE && Index < Size; Index++) {
      Line.Char (Data[Index] >= 0x20 && Data[Index] < 0x7F ? (CHAR8)Data[Index] : '.');
    }
    Out.WriteLine (Out.Context, Line.Get ());
  }
}

/**
  Dotted decimal of the 4 bytes at Address.
**/
VOID AppendIpv4 (LINE_BUILDER &Line, CONST UINT8 *Address)
{
  for (UINTN Index = 0; Index < IPV4_ADDRESS_SIZE; Index++) {
    if (Index != 0) {
      Line.Char ('.');
    }
    Line.Decimal (Address[Index]);
  }
}

BOOLEAN AllZero (CONST UINT8 *Bytes, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

/**
  An IPv6 address that carries an IPv4 address in its last 32 bits, in the
  mixed notation of RFC 5952 section 5: IPv4-mapped (::ffff:0:0/96) as
  "::ffff:192.0.2.1", IPv4-compatible (::/96) as "::192.0.2.1". The
  compatible form is taken only when the IPv4 part is 0.1.0.0 or above, so
  that "::", "::1" and the other one-group values keep their hex form.

  @return  TRUE if the address was written this way.
**/
BOOLEAN AppendMixedIpv6 (LINE_BUILDER &Line, CONST UINT8 *Address)
{
  constexpr UINTN IPV4_PART = REDFISH_OVER_IP_ADDRESS_SIZE - IPV4_ADDRESS_SIZE;
  if (AllZero (Address, IPV4_PART - 2) && Address[IPV4_PART - 2] == 0xFF && Address[IPV4_PART - 1] == 0xFF) {
    Line.Text ("::ffff:");
  } else if (AllZero (Address, IPV4_PART) && (Address[IPV4_PART] != 0 || Address[IPV4_PART + 1] != 0)) {
    Line.Text ("::");
  } else {
    return FALSE;
  }
  AppendIpv4 (Line, Address + IPV4_PART);
  return TRUE;
}

/**
  An address of a readable format: IPv4 dotted decimal from the first 4
  bytes; IPv6 as RFC 5952 writes it (lowercase, no leading zeros, the
  longest run of two or more zero groups as "::"), and with MixedNotation
  an embedded IPv4 address in dotted form. A mask is a bit pattern, not an
  address, so it is always written in hex.
**/
VOID AppendAddress (LINE_BUILDER &Line, UINT8 Format, CONST UINT8 *Address, BOOLEAN MixedNotation)
{
  if (Format == REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4) {
    AppendIpv4 (Line, Address);
    return;
  }
  if (MixedNotation && AppendMixedIpv6 (Line, Address)) {
    return;
  }

  UINT32 Groups[IPV6_GROUPS];
  for (UINTN Index = 0; Index < IPV6_GROUPS; Index++) {
    Groups[Index] = ((UINT32)Address[2 * Index] << 8) | Address[2 * Index + 1];
  }
  UINTN RunStart = IPV6_GROUPS;
  UINTN RunLength = 1; // a single zero group is written out, not shortened
  for (UINTN Start = 0; Start < IPV6_GROUPS; Start++) {
    UINTN Length = 0;
    while (Start + Length < IPV6_GROUPS && Groups[Start + Length] == 0) {
      Length++;
    }
    if (Length > RunLength) {
      RunStart = Start;
      RunLength = Length;
    }
  }
  for (UINTN Index = 0; Index < IPV6_GROUPS; Index++) {
    if (Index == RunStart) {
      Line.Text ("::");
      Index += RunLength - 1;
      continue;
    }
    if (Index != 0 && Index != RunStart + RunLength) {
      Line.Char (':');
    }
    Line.Hex (Groups[Index]);
  }
}

/**
  A mask in its address format, with the prefix length when its one bits
  are contiguous from the top: "255.255.0.0 (/16)".
**/
VOID AppendMask (LINE_BUILDER &Line, UINT8 Format, CONST UINT8 *Mask)
{
  AppendAddress (Line, Format, Mask, FALSE);
  UINTN   Bytes = Format == REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4 ? IPV4_ADDRESS_SIZE : REDFISH_OVER_IP_ADDRESS_SIZE;
  UINT32  Prefix = 0;
  BOOLEAN SeenZero = FALSE;
  for (UINTN Bit = 0; Bit < Bytes * 8; Bit++) {
    BOOLEAN One = (Mask[Bit / 8] & (0x80 >> (Bit % 8))) != 0;
    if (One && SeenZero) {
      return;
    }
    if (One) {
      Prefix++;
    } else {
      SeenZero = TRUE;
    }
  }
  Line.Text (" (/");
  Line.Decimal (Prefix);
  Line.Char (')');
}

/**
  Name bytes between quotes; a byte that is not printable ASCII, a quote or
  a backslash is shown as \xNN.
**/
VOID AppendQuoted (LINE_BUILDER &Line, CONST UINT8 *Name, UINTN Length)
{
  Line.Char ('"');
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT8 Byte = Name[Index];
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '"' && Byte != '\\') {
      Line.Char ((CHAR8)Byte);
    } else {
      Line.Text ("\\x");
      Line.Hex2 (Byte);
    }
  }
  Line.Char ('"');
}

/**
  The host name: every byte its length counts, NULs included (a consumer
  that takes the length gets them, so a terminator counted by mistake must
  show). When it holds a NUL, what a reader of C strings takes from it
  follows: "bmc\x00" (as a C string: "bmc").
**/
VOID AppendHostName (LINE_BUILDER &Line, CONST UINT8 *Name, UINTN Length)
{
  AppendQuoted (Line, Name, Length);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Name[Index] == 0) {
      Line.Text (" (as a C string: ");
      AppendQuoted (Line, Name, Index);
      Line.Char (')');
      return;
    }
  }
}

VOID ReportField (CONST HOST_INFO_OUTPUT &Out, CONST CHAR8 *Label, LINE_BUILDER &Value)
{
  HostInfoPrint (Out, mFieldFormat, Label, Value.Get ());
  Value.Clear ();
}

VOID ReportTypeField (CONST HOST_INFO_OUTPUT &Out, LINE_BUILDER &Value, CONST CHAR8 *Label, CONST CHAR8 *Name,
                      UINT8 Type)
{
  Value.Text (Name);
  Value.Text (" (");
  Value.Decimal (Type);
  Value.Char (')');
  ReportField (Out, Label, Value);
}

/**
  Whether a field that only Static and AutoConfigure use has a value under
  Type; if not, Value says so in its place: "(not used under DHCP)".
**/
BOOLEAN TypeGivesValue (LINE_BUILDER &Value, UINT8 Type)
{
  if (RedfishOverIpTypeGivesAddress (Type)) {
    return TRUE;
  }
  Value.Text ("(not used under ");
  Value.Text (Type > REDFISH_OVER_IP_ASSIGNMENT_HOST_SELECTED ? "a reserved type" : RedfishOverIpAssignmentName (Type));
  Value.Char (')');
  return FALSE;
}

/**
  Whether a side's address and mask can be shown: its type gives them a
  meaning and its format can be read. If not, Value says which is lacking.
**/
BOOLEAN AddressCanBeShown (LINE_BUILDER &Value, UINT8 Type, UINT8 Format)
{
  if (!TypeGivesValue (Value, Type)) {
    return FALSE;
  }
  if (RedfishOverIpFormatIsReadable (Format)) {
    return TRUE;
  }
  Value.Text (Format == REDFISH_OVER_IP_ADDRESS_FORMAT_UNKNOWN ? "(not readable in format Unknown)"
                                                               : "(not readable in a reserved format)");
  return FALSE;
}

struct ADDRESS_LABELS {
  CONST CHAR8 *Format;
  CONST CHAR8 *Address;
  CONST CHAR8 *Mask;
};

constexpr ADDRESS_LABELS mHostLabels = {"Host IP Address Format", "Host IP Address", "Host IP Mask"};
constexpr ADDRESS_LABELS mServiceLabels = {"Redfish Service IP Address Format", "Redfish Service IP Address",
                                           "Redfish Service IP Mask"};

VOID ReportAddressFields (CONST HOST_INFO_OUTPUT &Out, LINE_BUILDER &Value, CONST ADDRESS_LABELS &Labels, UINT8 Type,
                          UINT8 Format, CONST UINT8 *Address, CONST UINT8 *Mask)
{
  ReportTypeField (Out, Value, Labels.Format, RedfishOverIpAddressFormatName (Format), Format);
  if (AddressCanBeShown (Value, Type, Format)) {
    AppendAddress (Value, Format, Address, TRUE);
  }
  ReportField (Out, Labels.Address, Value);
  if (AddressCanBeShown (Value, Type, Format)) {
    AppendMask (Value, Format, Mask);
  }
  ReportField (Out, Labels.Mask, Value);
}

/**
  The record's fields, one a line. Fields the record's types leave without
  meaning, and a host name that runs past the data, say so in place of a
  value; the hex dump above holds their bytes.
**/
VOID ReportRecordFields (CONST HOST_INFO_OUTPUT &Out, CONST REDFISH_OVER_IP_RECORD &Record)
{
  LINE_BUILDER Value;
  CHAR8        Uuid[40];

  AsciiSPrint (Uuid, sizeof Uuid, "%g", &Record.ServiceUuid);
  Value.Text (Uuid);
  ReportField (Out, "Service UUID", Value);

  ReportTypeField (Out, Value, "Host IP Assignment Type", RedfishOverIpAssignmentName (Record.HostAssignmentType),
                   Record.HostAssignmentType);
  ReportAddressFields (Out, Value, mHostLabels, Record.HostAssignmentType, Record.HostAddressFormat, Record.HostAddress,
                       Record.HostMask);

  ReportTypeField (Out, Value, "Redfish Service IP Discovery Type",
                   RedfishOverIpAssignmentName (Record.ServiceDiscoveryType), Record.ServiceDiscoveryType);
  ReportAddressFields (Out, Value, mServiceLabels, Record.ServiceDiscoveryType, Record.ServiceAddressFormat,
                       Record.ServiceAddress, Record.ServiceMask);

  if (TypeGivesValue (Value, Record.ServiceDiscoveryType)) {
    Value.Decimal (Record.ServicePort);
  }
  ReportField (Out, "Redfish Service IP Port", Value);
  if (TypeGivesValue (Value, Record.ServiceDiscoveryType)) {
    Value.Decimal (Record.ServiceVlanId);
  }
  ReportField (Out, "Redfish Service VLAN ID", Value);

  Value.Decimal (Record.HostNameLength);
  ReportField (Out, "Redfish Service Hostname Length", Value);
  if (Record.HostName != NULL) {
    AppendHostName (Value, Record.HostName, Record.HostNameLength);
  } else {
    Value.Text ("(runs past the data)");
  }
  ReportField (Out, "Redfish Service Hostname", Value);

  if (Record.TrailingBytes != 0) {
    HostInfoPrint (Out, "  (%u bytes after the host name are not part of the record)", (UINT32)Record.TrailingBytes);
  }
}

VOID ReportNotARecord (CONST HOST_INFO_OUTPUT &Out, REDFISH_OVER_IP_CHECK Check, UINTN Size,
                       CONST REDFISH_OVER_IP_RECORD &Record)
{
  switch (Check) {
  case REDFISH_OVER_IP_CHECK::TooShort:
    HostInfoPrint (Out, "%atoo short: %u bytes, the fixed fields take %u", mNotARecord, (UINT32)Size,
                   (UINT32)REDFISH_OVER_IP_FIXED_SIZE);
    break;
  case REDFISH_OVER_IP_CHECK::HostNamePastEnd:
    HostInfoPrint (Out, "%ahost name length %u runs past the data: %u + %u bytes needed, %u given", mNotARecord,
                   (UINT32)Record.HostNameLength, (UINT32)REDFISH_OVER_IP_FIXED_SIZE, (UINT32)Record.HostNameLength,
                   (UINT32)Size);
    break;
  case REDFISH_OVER_IP_CHECK::ReservedHostAddressFormat:
    HostInfoPrint (Out, "%areserved Host IP Address Format %u %a", mNotARecord, (UINT32)Record.HostAddressFormat,
                   mFormatValues);
    break;
  case REDFISH_OVER_IP_CHECK::ReservedServiceAddressFormat:
    HostInfoPrint (Out, "%areserved Redfish Service IP Address Format %u %a", mNotARecord,
                   (UINT32)Record.ServiceAddressFormat, mFormatValues);
    break;
  case REDFISH_OVER_IP_CHECK::Valid:
    break;
  }
}

} // namespace

VOID EFIAPI HostInfoPrint (IN CONST HOST_INFO_OUTPUT &Out, IN CONST CHAR8 *Format, ...)
{
  CHAR8   Line[HOST_INFO_LINE_SIZE];
  VA_LIST Marker;
  VA_START (Marker, Format);
  AsciiVSPrint (Line, sizeof Line, Format, Marker);
  VA_END (Marker);
  Out.WriteLine (Out.Context, Line);
}

VOID ReportDescription (IN CONST HOST_INFO_OUTPUT &Out, IN CONST CHAR8 *Family, IN EFI_STATUS Status, IN UINTN Size,
                        IN CONST UINT8 *Data)
{
  if (EFI_ERROR (Status)) {
    HostInfoPrint (Out, "%a description: %r, no data", Family, Status);
    HostInfoPrint (Out, "  the driver got no description from the BMC; its lines on COM1/COM2 say why");
    return;
  }

  HostInfoPrint (Out, "%a description: %r, %u bytes", Family, Status, (UINT32)Size);
  ReportHexDump (Out, Data, Size);

  REDFISH_OVER_IP_RECORD Record;
  REDFISH_OVER_IP_CHECK  Check = DecodeRedfishOverIpRecord (Data, Size, &Record);
  if (Check == REDFISH_OVER_IP_CHECK::Valid) {
    HostInfoPrint (Out, "  Redfish-over-IP record:");
  } else {
    ReportNotARecord (Out, Check, Size, Record);
    if (Check == REDFISH_OVER_IP_CHECK::TooShort) {
      return;
    }
    // The fault is named first, so these cannot pass for a good record; a
    // BMC engineer then sees every other field to correct in one pass.
    HostInfoPrint (Out, "  its fields, as far as they can be read:");
  }
  ReportRecordFields (Out, Record);
}
