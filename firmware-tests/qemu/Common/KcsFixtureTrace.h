/** @file
  The transport fixture's own protocol, installed beside its OEM IPMI
  transport: turns its trace line per KCS transfer off and on. The soak
  turns it off for its twenty thousand calls: each line is some sixty port
  writes to the debug console, which under software emulation cost more
  than the transfer they describe. Failed transfers are traced either way.
**/
#ifndef FIXTURE_KCS_FIXTURE_TRACE_H_
#define FIXTURE_KCS_FIXTURE_TRACE_H_

#include <Uefi.h>

#define KCS_FIXTURE_TRACE_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0x5d0c2a71, 0x8e3b, 0x4f6a,                                                                                        \
    {                                                                                                                  \
      0x9c, 0x21, 0x3e, 0x7b, 0x55, 0x0d, 0xa4, 0x18                                                                   \
    }                                                                                                                  \
  }

struct KCS_FIXTURE_TRACE_PROTOCOL {
  // On: one "KCS-FIXTURE ..." line per transfer (the state at load).
  VOID (EFIAPI *SetTransferTrace) (BOOLEAN On);
};

#endif
