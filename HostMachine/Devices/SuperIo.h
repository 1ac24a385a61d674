/** @file
  The Super I/O model; its interface lives with the machine's public headers.
**/
#ifndef HOST_MACHINE_DEVICES_SUPER_IO_H_
#define HOST_MACHINE_DEVICES_SUPER_IO_H_

#include <HostMachine/SuperIo.h>

#endif
