/** @file
  The layout the project's C++ code sees of the protocols whose C headers
  the package ships (Include/Package/Protocol, included through
  Include/Protocol with C linkage), pinned where the firmware compiler
  builds the product: the driver, its fixtures and a platform's C code
  must agree on every offset. The same pins in C: StandIn/HeaderCheck.c.
**/
#include <Uefi.h>
#include <Protocol/DebugOutput.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/RedfishInterface.h>

static_assert (OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, GetVersion) == 0, "GetVersion");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv4GetDescription) == 8, "IPv4GetDescription");
static_assert (OFFSET_OF (REDFISH_INTERFACE_PROTOCOL, IPv6GetDescription) == 16, "IPv6GetDescription");
static_assert (sizeof (REDFISH_INTERFACE_PROTOCOL) == 24, "REDFISH_INTERFACE_PROTOCOL size");

static_assert (OFFSET_OF (OEM_IPMI_TRANSPORT_PROTOCOL, SendOemCommand) == 40, "SendOemCommand");
static_assert (sizeof (OEM_IPMI_TRANSPORT_PROTOCOL) == 48, "OEM_IPMI_TRANSPORT_PROTOCOL size");

static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, WriteMessage) == 0, "WriteMessage");
static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, ReportCode) == 32, "ReportCode");
static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, GetLevelMask) == 40, "GetLevelMask");
static_assert (sizeof (DEBUG_OUTPUT_PROTOCOL) == 48, "DEBUG_OUTPUT_PROTOCOL size");
