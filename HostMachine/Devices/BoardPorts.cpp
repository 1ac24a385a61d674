/** @file
  Board ports of the dead-loop path: 0x84 answers a settable byte to the
  delay reads, 0xCB0 takes a status byte, 0xE8..0xEB a 32-bit status word.
**/
#include <HostMachine/BoardPorts.h>

namespace host {

bool BoardPorts::Claims (UINT16 Port) const
{
  return Port == kDelayPort || Port == kStatusBytePort || (Port >= kStatusWordPort && Port <= kStatusWordLast);
}

UINT32 BoardPorts::Read (UINT16 Port, UINT8 Width)
{
  if (Port == kDelayPort) {
    ++DelayReads_;
    return DelayValue_;
  }
  if (Port >= kStatusWordPort && Port <= kStatusWordLast) {
    UINT32 Value = 0;
    for (UINT8 Offset = 0; Offset < Width && Port + Offset <= kStatusWordLast; ++Offset) {
      Value |= static_cast<UINT32> (WordBytes_[Port + Offset - kStatusWordPort]) << (8 * Offset);
    }
    return Value;
  }
  return 0xFFFFFFFFu;
}

void BoardPorts::Write (UINT16 Port, UINT8 Width, UINT32 Value)
{
  if (Port == kStatusBytePort) {
    StatusBytes_.push_back (static_cast<UINT8> (Value));
    return;
  }
  if (Port >= kStatusWordPort && Port <= kStatusWordLast) {
    // A wide port write lands on consecutive ports, lowest byte first.
    for (UINT8 Offset = 0; Offset < Width && Port + Offset <= kStatusWordLast; ++Offset) {
      WordBytes_[Port + Offset - kStatusWordPort] = static_cast<UINT8> (Value >> (8 * Offset));
    }
    if (Port == kStatusWordPort && Width == 4) {
      StatusWords_.push_back (Value);
    }
  }
}

} // namespace host
