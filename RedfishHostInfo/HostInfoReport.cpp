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
  An address in its format: IPv4 dotted decimal from the first 4 bytes;
  IPv6 as RFC 5952 writes it (lowercase, no leading zeros, the longest run
  of two or more zero groups as "::").
**/
VOID AppendAddress (LINE_BUILDER &Line, UINT8 Format, CONST UINT8 *Address)
{
  if (Format == REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4) {
    for (UINTN Index = 0; Index < IPV4_ADDRESS_SIZE; Index++) {
      if (Index != 0) {
        Line.Char ('.');
      }
      Line.Decimal (Address[Index]);
    }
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
  AppendAddress (Line, Format, Mask);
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
  Host name bytes between quotes; a byte that is not printable ASCII, a
  quote or a backslash is shown as \xNN.
**/
VOID AppendHostName (LINE_BUILDER &Line, CONST UINT8 *Name, UINTN Length)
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

VOID ReportRecord (CONST HOST_INFO_OUTPUT &Out, CONST REDFISH_OVER_IP_RECORD &Record)
{
  LINE_BUILDER Value;
  CHAR8        Uuid[40];

  HostInfoPrint (Out, "  Redfish-over-IP record:");
  AsciiSPrint (Uuid, sizeof Uuid, "%g", &Record.ServiceUuid);
  Value.Text (Uuid);
  ReportField (Out, "Service UUID", Value);

  ReportTypeField (Out, Value, "Host IP Assignment Type", RedfishOverIpAssignmentName (Record.HostAssignmentType),
                   Record.HostAssignmentType);
  ReportTypeField (Out, Value, "Host IP Address Format", RedfishOverIpAddressFormatName (Record.HostAddressFormat),
                   Record.HostAddressFormat);
  AppendAddress (Value, Record.HostAddressFormat, Record.HostAddress);
  ReportField (Out, "Host IP Address", Value);
  AppendMask (Value, Record.HostAddressFormat, Record.HostMask);
  ReportField (Out, "Host IP Mask", Value);

  ReportTypeField (Out, Value, "Redfish Service IP Discovery Type",
                   RedfishOverIpAssignmentName (Record.ServiceDiscoveryType), Record.ServiceDiscoveryType);
  ReportTypeField (Out, Value, "Redfish Service IP Address Format",
                   RedfishOverIpAddressFormatName (Record.ServiceAddressFormat), Record.ServiceAddressFormat);
  AppendAddress (Value, Record.ServiceAddressFormat, Record.ServiceAddress);
  ReportField (Out, "Redfish Service IP Address", Value);
  AppendMask (Value, Record.ServiceAddressFormat, Record.ServiceMask);
  ReportField (Out, "Redfish Service IP Mask", Value);

  Value.Decimal (Record.ServicePort);
  ReportField (Out, "Redfish Service IP Port", Value);
  Value.Decimal (Record.ServiceVlanId);
  ReportField (Out, "Redfish Service VLAN ID", Value);
  Value.Decimal (Record.HostNameLength);
  ReportField (Out, "Redfish Service Hostname Length", Value);
  AppendHostName (Value, Record.HostName, Record.HostNameLength);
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
  case REDFISH_OVER_IP_CHECK::UnknownHostAddressFormat:
    HostInfoPrint (Out, "%aunknown Host IP Address Format %u (1 = IPv4, 2 = IPv6)", mNotARecord,
                   (UINT32)Record.HostAddressFormat);
    break;
  case REDFISH_OVER_IP_CHECK::UnknownServiceAddressFormat:
    HostInfoPrint (Out, "%aunknown Redfish Service IP Address Format %u (1 = IPv4, 2 = IPv6)", mNotARecord,
                   (UINT32)Record.ServiceAddressFormat);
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
    ReportRecord (Out, Record);
  } else {
    ReportNotARecord (Out, Check, Size, Record);
  }
}
