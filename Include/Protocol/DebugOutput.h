/** @file
  The platform's debug-output protocol for the project's C++ code. The
  definitions are the package's C header, Package/Protocol/DebugOutput.h
  (shipped as Include/Protocol/DebugOutput.h of TolvexRedfishPkg), included
  here with C linkage for its GUID; firmware-tests/edk2/ProtocolLayout.cpp
  pins its layout.
**/
#ifndef PROTOCOL_DEBUG_OUTPUT_H_
#define PROTOCOL_DEBUG_OUTPUT_H_

#include <Uefi.h>

extern "C" {
#include <Package/Protocol/DebugOutput.h>
}

#endif
