/** @file
  Build settings of the SerialFlowControl test image: hardware flow
  control on, no cable detection.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialUseHardwareFlowControl
#define _PCD_GET_PcdSerialUseHardwareFlowControl  ((BOOLEAN)1)

#endif
