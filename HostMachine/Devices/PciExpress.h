/** @file
  The PCI Express configuration models; their interface lives with the
  machine's public headers.
**/
#ifndef HOST_MACHINE_DEVICES_PCI_EXPRESS_H_
#define HOST_MACHINE_DEVICES_PCI_EXPRESS_H_

#include <HostMachine/PciExpress.h>

#endif
