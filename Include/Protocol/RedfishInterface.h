/** @file
  The Redfish interface protocol for the project's C++ code. The definitions
  are the package's C header, Package/Protocol/RedfishInterface.h (shipped
  as Include/Protocol/RedfishInterface.h of TolvexRedfishPkg), included here
  with C linkage for its GUID; firmware-tests/edk2/ProtocolLayout.cpp pins
  its layout.
**/
#ifndef PROTOCOL_REDFISH_INTERFACE_H_
#define PROTOCOL_REDFISH_INTERFACE_H_

#include <Uefi.h>

extern "C" {
#include <Package/Protocol/RedfishInterface.h>
}

#endif
