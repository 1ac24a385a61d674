/** @file
  The 16550 UART model; its interface lives with the machine's public headers.
**/
#ifndef HOST_MACHINE_DEVICES_UART16550_H_
#define HOST_MACHINE_DEVICES_UART16550_H_

#include <HostMachine/Uart16550.h>

#endif
