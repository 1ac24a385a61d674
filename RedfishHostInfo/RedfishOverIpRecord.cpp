/** @file
  Decoder of Redfish-over-IP record data. Every field is read byte by byte
  from its offset, so the caller's buffer needs no alignment and the
  record's packing never depends on the compiler.
**/
#include "RedfishOverIpRecord.h"

namespace {

UINT16 ReadUint16 (CONST UINT8 *Data)
{
  return (UINT16)(Data[0] | (Data[1] << 8));
}

UINT32 ReadUint32 (CONST UINT8 *Data)
{
  return (UINT32)Data[0] | ((UINT32)Data[1] << 8) | ((UINT32)Data[2] << 16) | ((UINT32)Data[3] << 24);
}

VOID CopyBytes (UINT8 *Destination, CONST UINT8 *Source, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    Destination[Index] = Source[Index];
  }
}

BOOLEAN IsReservedAddressFormat (UINT8 Format)
{
  return Format > REDFISH_OVER_IP_ADDRESS_FORMAT_IPV6;
}

} // namespace

REDFISH_OVER_IP_CHECK DecodeRedfishOverIpRecord (IN CONST UINT8 *Data, IN UINTN Size,
                                                 OUT REDFISH_OVER_IP_RECORD *Record)
{
  *Record = REDFISH_OVER_IP_RECORD{};
  if (Data == NULL || Size < REDFISH_OVER_IP_FIXED_SIZE) {
    return REDFISH_OVER_IP_CHECK::TooShort;
  }

  CONST UINT8 *Uuid = Data + REDFISH_OVER_IP_SERVICE_UUID;
  Record->ServiceUuid.Data1 = ReadUint32 (Uuid);
  Record->ServiceUuid.Data2 = ReadUint16 (Uuid + 4);
  Record->ServiceUuid.Data3 = ReadUint16 (Uuid + 6);
  CopyBytes (Record->ServiceUuid.Data4, Uuid + 8, sizeof Record->ServiceUuid.Data4);

  Record->HostAssignmentType = Data[REDFISH_OVER_IP_HOST_ASSIGNMENT_TYPE];
  Record->HostAddressFormat = Data[REDFISH_OVER_IP_HOST_ADDRESS_FORMAT];
  CopyBytes (Record->HostAddress, Data + REDFISH_OVER_IP_HOST_ADDRESS, REDFISH_OVER_IP_ADDRESS_SIZE);
  CopyBytes (Record->HostMask, Data + REDFISH_OVER_IP_HOST_MASK, REDFISH_OVER_IP_ADDRESS_SIZE);
  Record->ServiceDiscoveryType = Data[REDFISH_OVER_IP_SERVICE_DISCOVERY_TYPE];
  Record->ServiceAddressFormat = Data[REDFISH_OVER_IP_SERVICE_ADDRESS_FORMAT];
  CopyBytes (Record->ServiceAddress, Data + REDFISH_OVER_IP_SERVICE_ADDRESS, REDFISH_OVER_IP_ADDRESS_SIZE);
  CopyBytes (Record->ServiceMask, Data + REDFISH_OVER_IP_SERVICE_MASK, REDFISH_OVER_IP_ADDRESS_SIZE);
  Record->ServicePort = ReadUint16 (Data + REDFISH_OVER_IP_SERVICE_PORT);
  Record->ServiceVlanId = ReadUint32 (Data + REDFISH_OVER_IP_SERVICE_VLAN_ID);
  Record->HostNameLength = Data[REDFISH_OVER_IP_HOST_NAME_LENGTH];

  if (Record->HostNameLength > Size - REDFISH_OVER_IP_FIXED_SIZE) {
    return REDFISH_OVER_IP_CHECK::HostNamePastEnd;
  }
  Record->HostName = Data + REDFISH_OVER_IP_FIXED_SIZE;
  Record->TrailingBytes = Size - REDFISH_OVER_IP_FIXED_SIZE - Record->HostNameLength;

  if (IsReservedAddressFormat (Record->HostAddressFormat)) {
    return REDFISH_OVER_IP_CHECK::ReservedHostAddressFormat;
  }
  if (IsReservedAddressFormat (Record->ServiceAddressFormat)) {
    return REDFISH_OVER_IP_CHECK::ReservedServiceAddressFormat;
  }
  return REDFISH_OVER_IP_CHECK::Valid;
}

CONST CHAR8 *RedfishOverIpAssignmentName (IN UINT8 Type)
{
  switch (Type) {
  case REDFISH_OVER_IP_ASSIGNMENT_UNKNOWN:
    return "Unknown";
  case REDFISH_OVER_IP_ASSIGNMENT_STATIC:
    return "Static";
  case REDFISH_OVER_IP_ASSIGNMENT_DHCP:
    return "DHCP";
  case REDFISH_OVER_IP_ASSIGNMENT_AUTO_CONFIGURE:
    return "AutoConfigure";
  case REDFISH_OVER_IP_ASSIGNMENT_HOST_SELECTED:
    return "HostSelected";
  default:
    return "reserved";
  }
}

CONST CHAR8 *RedfishOverIpAddressFormatName (IN UINT8 Format)
{
  switch (Format) {
  case REDFISH_OVER_IP_ADDRESS_FORMAT_UNKNOWN:
    return "Unknown";
  case REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4:
    return "IPv4";
  case REDFISH_OVER_IP_ADDRESS_FORMAT_IPV6:
    return "IPv6";
  default:
    return "reserved";
  }
}

BOOLEAN RedfishOverIpTypeGivesAddress (IN UINT8 Type)
{
  return Type == REDFISH_OVER_IP_ASSIGNMENT_STATIC || Type == REDFISH_OVER_IP_ASSIGNMENT_AUTO_CONFIGURE;
}

BOOLEAN RedfishOverIpFormatIsReadable (IN UINT8 Format)
{
  return Format == REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4 || Format == REDFISH_OVER_IP_ADDRESS_FORMAT_IPV6;
}
