/** @file
  The platform's OEM IPMI transport protocol for the project's C++ code. The
  definitions are the package's C header,
  Package/Protocol/OemIpmiTransport.h (shipped as
  Include/Protocol/OemIpmiTransport.h of TolvexRedfishPkg), included here
  with C linkage for its GUID; firmware-tests/edk2/ProtocolLayout.cpp pins
  its layout.
**/
#ifndef PROTOCOL_OEM_IPMI_TRANSPORT_H_
#define PROTOCOL_OEM_IPMI_TRANSPORT_H_

#include <Uefi.h>

extern "C" {
#include <Package/Protocol/OemIpmiTransport.h>
}

#endif
