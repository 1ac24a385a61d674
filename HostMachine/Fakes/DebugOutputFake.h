/** @file
  The debug-output protocol fake; its interface lives with the machine's
  public headers.
**/
#ifndef HOST_MACHINE_FAKES_DEBUG_OUTPUT_FAKE_H_
#define HOST_MACHINE_FAKES_DEBUG_OUTPUT_FAKE_H_

#include <HostMachine/DebugOutputFake.h>

#endif
