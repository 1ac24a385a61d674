/** @file
  The real-time-clock CMOS: 128 bytes behind an index port (0x70) and a
  data port (0x71). Bit 7 of a byte written to the index port is the NMI
  mask, not part of the index; the index is the low 7 bits.
**/
#ifndef HOST_MACHINE_RTC_CMOS_H_
#define HOST_MACHINE_RTC_CMOS_H_

#include <HostMachine/Machine.h>

#include <array>
#include <vector>

namespace host {

class RtcCmos : public PortDevice {
public:
  static constexpr UINT16 kIndexPort = 0x70;
  static constexpr UINT16 kDataPort = 0x71;
  static constexpr UINT8  kNmiMask = 0x80;
  static constexpr UINT8  kIndexMask = 0x7F;
  static constexpr size_t kSize = 128;

  // Register side.
  bool   Claims (UINT16 Port) const override;
  UINT32 Read (UINT16 Port, UINT8 Width) override;
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override;

  // Test side. Index is taken modulo 128.
  void  Set (UINT8 Index, UINT8 Value) { Bytes_[Index & kIndexMask] = Value; }
  UINT8 Get (UINT8 Index) const { return Bytes_[Index & kIndexMask]; }
  // Little-endian convenience over consecutive bytes (e.g. a 32-bit value
  // at 0x7A..0x7D).
  void Set32 (UINT8 Index, UINT32 Value);
  // The index selected now (low 7 bits of the last index write), and the NMI
  // mask bit of that write.
  UINT8 SelectedIndex () const { return Index_; }
  bool  NmiMasked () const { return NmiMasked_; }
  // Every index selected through port 0x70, in order (low 7 bits).
  const std::vector<UINT8> &SelectedIndices () const { return Selected_; }

private:
  std::array<UINT8, kSize> Bytes_{};
  UINT8                    Index_ = 0;
  bool                     NmiMasked_ = false;
  std::vector<UINT8>       Selected_;
};

} // namespace host

#endif
