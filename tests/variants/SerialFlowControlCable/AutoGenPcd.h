/** @file
  Build settings of the SerialFlowControlCable test image: hardware flow
  control on, with cable detection (DSR).

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseHardwareFlowControl
#define _PCD_GET_PcdSerialUseHardwareFlowControl  ((BOOLEAN)1)
#undef  _PCD_GET_PcdSerialDetectCable
#define _PCD_GET_PcdSerialDetectCable  ((BOOLEAN)1)

#endif
