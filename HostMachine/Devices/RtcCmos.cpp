/** @file
  RTC CMOS: a write to the index port selects a byte (bit 7 masks NMI and
  is not part of the index); the data port reads and writes the selected
  byte. The index stays selected until the next index write.
**/
#include <HostMachine/RtcCmos.h>

namespace host {

bool RtcCmos::Claims (UINT16 Port) const
{
  return Port == kIndexPort || Port == kDataPort;
}

UINT32 RtcCmos::Read (UINT16 Port, UINT8 Width)
{
  if (Port == kDataPort) {
    return Bytes_[Index_];
  }
  // The index port is write-only on the PC; its reads float.
  return 0xFFFFFFFFu;
}

void RtcCmos::Write (UINT16 Port, UINT8 Width, UINT32 Value)
{
  const UINT8 Byte = static_cast<UINT8> (Value);
  if (Port == kIndexPort) {
    Index_ = Byte & kIndexMask;
    NmiMasked_ = (Byte & kNmiMask) != 0;
    Selected_.push_back (Index_);
    return;
  }
  Bytes_[Index_] = Byte;
}

void RtcCmos::Set32 (UINT8 Index, UINT32 Value)
{
  for (UINT8 Offset = 0; Offset < 4; ++Offset) {
    Set (static_cast<UINT8> (Index + Offset), static_cast<UINT8> (Value >> (8 * Offset)));
  }
}

} // namespace host
