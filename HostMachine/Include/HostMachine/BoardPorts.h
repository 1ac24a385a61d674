/** @file
  The board's miscellaneous ports that a failed assertion's dead loop
  touches: port 0x84 (a read of it is a bus delay; it answers a settable
  byte), port 0xCB0 (a board status byte) and ports 0xE8..0xEB (a 32-bit
  board status word written at 0xE8). The model records what was written;
  the machine's port log records the accesses as always.
**/
#ifndef HOST_MACHINE_BOARD_PORTS_H_
#define HOST_MACHINE_BOARD_PORTS_H_

#include <HostMachine/Machine.h>

#include <vector>

namespace host {

class BoardPorts : public PortDevice {
public:
  static constexpr UINT16 kDelayPort = 0x84;
  static constexpr UINT16 kStatusBytePort = 0xCB0;
  static constexpr UINT16 kStatusWordPort = 0xE8; // through 0xEB
  static constexpr UINT16 kStatusWordLast = 0xEB;

  // Register side.
  bool   Claims (UINT16 Port) const override;
  UINT32 Read (UINT16 Port, UINT8 Width) override;
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override;

  // Test side.
  void   SetDelayPortValue (UINT8 Value) { DelayValue_ = Value; }
  UINT64 DelayPortReads () const { return DelayReads_; }
  // Bytes written to 0xCB0, in order.
  const std::vector<UINT8> &StatusBytes () const { return StatusBytes_; }
  // 32-bit values written to 0xE8 in one access, in order.
  const std::vector<UINT32> &StatusWords () const { return StatusWords_; }
  // The current contents of ports 0xE8..0xEB, lowest port first, whatever
  // width wrote them.
  UINT8 StatusWordByte (UINT16 Port) const { return WordBytes_[Port - kStatusWordPort]; }

private:
  UINT8               DelayValue_ = 0x00;
  UINT64              DelayReads_ = 0;
  std::vector<UINT8>  StatusBytes_;
  std::vector<UINT32> StatusWords_;
  UINT8               WordBytes_[4] = {};
};

} // namespace host

#endif
