/** @file
  Decoder of the protocol-specific record data of a "Redfish over IP"
  protocol record (DMTF DSP0270, the Redfish Host Interface standard),
  the bytes a management controller hands over to describe how the host
  reaches its Redfish service:

    offset  size  field
    0x00    16    Service UUID (SMBIOS byte order: the first three fields
                  little-endian, as an EFI_GUID in memory)
    0x10     1    Host IP Assignment Type
    0x11     1    Host IP Address Format
    0x12    16    Host IP Address (IPv4: the first 4 bytes)
    0x22    16    Host IP Mask
    0x32     1    Redfish Service IP Discovery Type
    0x33     1    Redfish Service IP Address Format
    0x34    16    Redfish Service IP Address
    0x44    16    Redfish Service IP Mask
    0x54     2    Redfish Service IP Port (little-endian)
    0x56     4    Redfish Service VLAN ID (little-endian)
    0x5A     1    Redfish Service Hostname Length
    0x5B     n    Redfish Service Hostname (n = the length above)

  Plain code: no UEFI service is called, so the same source is built into
  the bring-up tool and into its host tests.
**/
#ifndef REDFISH_OVER_IP_RECORD_H_
#define REDFISH_OVER_IP_RECORD_H_

#include <Uefi/UefiBaseType.h>

constexpr UINTN REDFISH_OVER_IP_ADDRESS_SIZE = 16;

//
// Field offsets; the host name starts right after the fixed fields.
//
constexpr UINTN REDFISH_OVER_IP_SERVICE_UUID = 0x00;
constexpr UINTN REDFISH_OVER_IP_HOST_ASSIGNMENT_TYPE = 0x10;
constexpr UINTN REDFISH_OVER_IP_HOST_ADDRESS_FORMAT = 0x11;
constexpr UINTN REDFISH_OVER_IP_HOST_ADDRESS = 0x12;
constexpr UINTN REDFISH_OVER_IP_HOST_MASK = 0x22;
constexpr UINTN REDFISH_OVER_IP_SERVICE_DISCOVERY_TYPE = 0x32;
constexpr UINTN REDFISH_OVER_IP_SERVICE_ADDRESS_FORMAT = 0x33;
constexpr UINTN REDFISH_OVER_IP_SERVICE_ADDRESS = 0x34;
constexpr UINTN REDFISH_OVER_IP_SERVICE_MASK = 0x44;
constexpr UINTN REDFISH_OVER_IP_SERVICE_PORT = 0x54;
constexpr UINTN REDFISH_OVER_IP_SERVICE_VLAN_ID = 0x56;
constexpr UINTN REDFISH_OVER_IP_HOST_NAME_LENGTH = 0x5A;
constexpr UINTN REDFISH_OVER_IP_FIXED_SIZE = 0x5B;

static_assert (REDFISH_OVER_IP_HOST_MASK == REDFISH_OVER_IP_HOST_ADDRESS + REDFISH_OVER_IP_ADDRESS_SIZE, "layout");
static_assert (REDFISH_OVER_IP_SERVICE_PORT == REDFISH_OVER_IP_SERVICE_MASK + REDFISH_OVER_IP_ADDRESS_SIZE, "layout");
static_assert (REDFISH_OVER_IP_FIXED_SIZE == 91, "the fixed fields take 91 bytes");

//
// Host IP Assignment Type and Redfish Service IP Discovery Type.
//
constexpr UINT8 REDFISH_OVER_IP_ASSIGNMENT_UNKNOWN = 0;
constexpr UINT8 REDFISH_OVER_IP_ASSIGNMENT_STATIC = 1;
constexpr UINT8 REDFISH_OVER_IP_ASSIGNMENT_DHCP = 2;
constexpr UINT8 REDFISH_OVER_IP_ASSIGNMENT_AUTO_CONFIGURE = 3;
constexpr UINT8 REDFISH_OVER_IP_ASSIGNMENT_HOST_SELECTED = 4;

//
// Host IP Address Format and Redfish Service IP Address Format; 3 to 0xFF
// are reserved. A record of format Unknown is valid: only its address and
// mask on that side cannot be read.
//
constexpr UINT8 REDFISH_OVER_IP_ADDRESS_FORMAT_UNKNOWN = 0;
constexpr UINT8 REDFISH_OVER_IP_ADDRESS_FORMAT_IPV4 = 1;
constexpr UINT8 REDFISH_OVER_IP_ADDRESS_FORMAT_IPV6 = 2;

///
/// Why a description is not a Redfish-over-IP record, in the order the
/// decoder checks. Past TooShort every fixed field is still decoded: each
/// sits at its own offset, whatever the faulty byte holds.
///
enum class REDFISH_OVER_IP_CHECK : UINT8 {
  Valid,
  TooShort,                     // fewer bytes than the fixed fields take
  HostNamePastEnd,              // the host name length runs past the data
  ReservedHostAddressFormat,    // host IP address format 3 to 0xFF
  ReservedServiceAddressFormat, // service IP address format 3 to 0xFF
};

///
/// One decoded record. HostName points into the caller's bytes (not
/// NUL-terminated; a NUL the length counts is part of it) and is NULL when
/// the name is not within the data; TrailingBytes counts the bytes after
/// the host name.
///
struct REDFISH_OVER_IP_RECORD {
  EFI_GUID     ServiceUuid;
  UINT8        HostAssignmentType;
  UINT8        HostAddressFormat;
  UINT8        HostAddress[REDFISH_OVER_IP_ADDRESS_SIZE];
  UINT8        HostMask[REDFISH_OVER_IP_ADDRESS_SIZE];
  UINT8        ServiceDiscoveryType;
  UINT8        ServiceAddressFormat;
  UINT8        ServiceAddress[REDFISH_OVER_IP_ADDRESS_SIZE];
  UINT8        ServiceMask[REDFISH_OVER_IP_ADDRESS_SIZE];
  UINT16       ServicePort;
  UINT32       ServiceVlanId;
  UINT8        HostNameLength;
  CONST UINT8 *HostName;
  UINTN        TrailingBytes;
};

/**
  Decodes Size bytes at Data as Redfish-over-IP record data.

  @param[in]   Data    The description bytes; may be NULL when Size is 0.
  @param[in]   Size    Their count.
  @param[out]  Record  Zeroed, then filled: every fixed field unless the
                       result is TooShort, HostName and TrailingBytes unless
                       it is TooShort or HostNamePastEnd.

  @return  Valid, or the first check the bytes fail.
**/
REDFISH_OVER_IP_CHECK DecodeRedfishOverIpRecord (IN CONST UINT8 *Data, IN UINTN Size,
                                                 OUT REDFISH_OVER_IP_RECORD *Record);

/**
  The standard's name of an assignment or discovery type: "Unknown",
  "Static", "DHCP", "AutoConfigure", "HostSelected", or "reserved".
**/
CONST CHAR8 *RedfishOverIpAssignmentName (IN UINT8 Type);

/**
  The standard's name of an address format: "Unknown", "IPv4", "IPv6", or
  "reserved".
**/
CONST CHAR8 *RedfishOverIpAddressFormatName (IN UINT8 Format);

/**
  Whether an assignment or discovery type gives the address and mask on its
  side (and, for the service, its port and VLAN ID) a meaning: DSP0270 uses
  them for Static and AutoConfigure only. Under Unknown, DHCP, HostSelected
  and the reserved types their bytes are no address, whatever they hold.
**/
BOOLEAN RedfishOverIpTypeGivesAddress (IN UINT8 Type);

/**
  Whether an address of this format can be read: IPv4 or IPv6.
**/
BOOLEAN RedfishOverIpFormatIsReadable (IN UINT8 Format);

#endif
