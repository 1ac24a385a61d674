/** @file
  The board ports model; its interface lives with the machine's public headers.
**/
#ifndef HOST_MACHINE_DEVICES_BOARD_PORTS_H_
#define HOST_MACHINE_DEVICES_BOARD_PORTS_H_

#include <HostMachine/BoardPorts.h>

#endif
