/** @file
  Super I/O configuration registers: the index port selects a register, the
  data port reads or writes it. Registers from 0x30 up belong to the logical
  device that register 0x07 selects.
**/
#include <HostMachine/SuperIo.h>

namespace host {

bool SuperIo::Claims (UINT16 Port) const
{
  return Present_ && (Port == kIndexPort || Port == kDataPort);
}

UINT8 &SuperIo::Selected (UINT8 Register)
{
  if (Register < kFirstDeviceRegister) {
    return Global_[Register];
  }
  return Devices_[Global_[kLogicalDevice] % kDeviceCount][Register];
}

UINT32 SuperIo::Read (UINT16 Port, UINT8 Width)
{
  if (Port == kIndexPort) {
    return Index_;
  }
  return Selected (Index_);
}

void SuperIo::Write (UINT16 Port, UINT8 Width, UINT32 Value)
{
  const UINT8 Byte = static_cast<UINT8> (Value);
  if (Port == kIndexPort) {
    Index_ = Byte;
    return;
  }
  Selected (Index_) = Byte;
}

UINT16 SuperIo::IoBase (UINT8 Device) const
{
  const auto &Registers = Devices_[Device % kDeviceCount];
  return static_cast<UINT16> ((Registers[kBaseHigh] << 8) | Registers[kBaseLow]);
}

} // namespace host
