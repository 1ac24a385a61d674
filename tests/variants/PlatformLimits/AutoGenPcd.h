/** @file
  Build settings of the PlatformLimits test build of the platform
  libraries: a 16-character limit on ASCII strings and print buffers, and a
  64 MB PCI Express window (buses 0-63) at 0xE0000000.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdMaximumAsciiStringLength
#define _PCD_GET_PcdMaximumAsciiStringLength  16U

#undef  _PCD_GET_PcdPciExpressBaseAddress
#define _PCD_GET_PcdPciExpressBaseAddress  0xE0000000ULL
#undef  _PCD_GET_PcdPciExpressBaseSize
#define _PCD_GET_PcdPciExpressBaseSize     0x04000000ULL

#endif
