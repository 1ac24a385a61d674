/** @file
  The IPMI transport fake; its interface lives with the machine's public
  headers.
**/
#ifndef HOST_MACHINE_FAKES_IPMI_TRANSPORT_FAKE_H_
#define HOST_MACHINE_FAKES_IPMI_TRANSPORT_FAKE_H_

#include <HostMachine/IpmiTransportFake.h>

#endif
