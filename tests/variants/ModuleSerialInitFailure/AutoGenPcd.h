/** @file
  Build settings of the ModuleSerialInitFailure test image: the shipped
  settings with no serial register base, so the serial library finds no
  UART and its initialisation fails during start-up.

  The shipped settings with only the values below changed.
**/
#ifndef VARIANT_AUTOGEN_PCD_H_
#define VARIANT_AUTOGEN_PCD_H_

#include "../../../RedfishInterfaceDxe/Settings/AutoGenPcd.h"

#undef  _PCD_GET_PcdSerialRegisterBase
#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0)

#endif
