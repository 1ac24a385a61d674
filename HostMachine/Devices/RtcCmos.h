/** @file
  The RTC CMOS model; its interface lives with the machine's public headers.
**/
#ifndef HOST_MACHINE_DEVICES_RTC_CMOS_H_
#define HOST_MACHINE_DEVICES_RTC_CMOS_H_

#include <HostMachine/RtcCmos.h>

#endif
