// Redfish-over-IP record data built field by field for the bring-up
// tool's tests. Every field has a distinct value, so a decoder reading a
// field from the wrong offset or in the wrong byte order is caught.
#ifndef TOLVEX_TESTS_HOSTINFO_RECORD_BUILDER_H_
#define TOLVEX_TESTS_HOSTINFO_RECORD_BUILDER_H_

#include <Uefi/UefiBaseType.h>

#include <array>
#include <string>
#include <vector>

namespace tolvex::test {

using Address = std::array<UINT8, 16>;

struct RecordBuilder {
  // SMBIOS byte order: 40 3A 1F 6E ... reads as 6E1F3A40-....
  std::array<UINT8, 16> Uuid = {0x6E, 0x1F, 0x3A, 0x40, 0x95, 0x2C, 0x4D, 0x11,
                                0x8A, 0x0E, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  UINT8                 HostAssignment = 1;
  UINT8                 HostFormat = 1;
  Address               HostAddress = {169, 254, 0, 2};
  Address               HostMask = {255, 255, 0, 0};
  UINT8                 ServiceDiscovery = 2;
  UINT8                 ServiceFormat = 1;
  Address               ServiceAddress = {169, 254, 0, 17};
  Address               ServiceMask = {255, 255, 255, 0};
  UINT16                Port = 0x1F90; // 8080
  UINT32                Vlan = 0x12345678;
  std::string           HostName = "bmc.local";
  // When set, written in place of HostName.size ().
  int                HostNameLengthOverride = -1;
  std::vector<UINT8> Trailing;

  std::vector<UINT8> Bytes () const
  {
    std::vector<UINT8> B (Uuid.begin (), Uuid.end ());
    B.push_back (HostAssignment);
    B.push_back (HostFormat);
    B.insert (B.end (), HostAddress.begin (), HostAddress.end ());
    B.insert (B.end (), HostMask.begin (), HostMask.end ());
    B.push_back (ServiceDiscovery);
    B.push_back (ServiceFormat);
    B.insert (B.end (), ServiceAddress.begin (), ServiceAddress.end ());
    B.insert (B.end (), ServiceMask.begin (), ServiceMask.end ());
    B.push_back (static_cast<UINT8> (Port));
    B.push_back (static_cast<UINT8> (Port >> 8));
    for (int Shift = 0; Shift < 32; Shift += 8) {
      B.push_back (static_cast<UINT8> (Vlan >> Shift));
    }
    B.push_back (static_cast<UINT8> (HostNameLengthOverride >= 0 ? HostNameLengthOverride : HostName.size ()));
    B.insert (B.end (), HostName.begin (), HostName.end ());
    B.insert (B.end (), Trailing.begin (), Trailing.end ());
    return B;
  }
};

// An IPv6 link-local record as the BMC simulator of the QEMU scenarios
// serves it: static addresses, a /64 mask, port 443, no VLAN.
inline RecordBuilder Ipv6Record ()
{
  RecordBuilder R;
  R.HostAssignment = 1;
  R.HostFormat = 2;
  R.HostAddress = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};
  R.HostMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  R.ServiceDiscovery = 1;
  R.ServiceFormat = 2;
  R.ServiceAddress = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x66};
  R.ServiceMask = R.HostMask;
  R.Port = 443;
  R.Vlan = 0;
  return R;
}

} // namespace tolvex::test

#endif
