/** @file
  A Super I/O controller at configuration ports 0x4E (index) and 0x4F
  (data) with the ISA Plug and Play register layout: register 0x07 selects
  a logical device, whose registers 0x30 and up (0x30 activate, 0x60/0x61
  I/O base, 0x70 IRQ) are then reached; registers below 0x30 are global.
  Logical devices 2 and 3 are its serial ports.

  Test side: set each device's activate register, read back the base and
  IRQ the driver programmed, or make the controller absent, so that nothing
  claims the ports and the machine's reads float to 0xFF.
**/
#ifndef HOST_MACHINE_SUPER_IO_H_
#define HOST_MACHINE_SUPER_IO_H_

#include <HostMachine/Machine.h>

#include <array>

namespace host {

class SuperIo : public PortDevice {
public:
  static constexpr UINT16 kIndexPort = 0x4E;
  static constexpr UINT16 kDataPort = 0x4F;
  static constexpr UINT8  kLogicalDevice = 0x07;
  static constexpr UINT8  kActivate = 0x30;
  static constexpr UINT8  kBaseHigh = 0x60;
  static constexpr UINT8  kBaseLow = 0x61;
  static constexpr UINT8  kIrq = 0x70;
  static constexpr UINT8  kFirstDeviceRegister = 0x30;
  static constexpr size_t kDeviceCount = 16;

  // Register side.
  bool   Claims (UINT16 Port) const override;
  UINT32 Read (UINT16 Port, UINT8 Width) override;
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override;

  // Test side.
  void   SetPresent (bool Present) { Present_ = Present; }
  void   SetActivation (UINT8 Device, UINT8 Value) { Devices_[Device % kDeviceCount][kActivate] = Value; }
  UINT8  Activation (UINT8 Device) const { return Devices_[Device % kDeviceCount][kActivate]; }
  UINT16 IoBase (UINT8 Device) const;
  UINT8  Irq (UINT8 Device) const { return Devices_[Device % kDeviceCount][kIrq]; }
  UINT8  SelectedDevice () const { return Global_[kLogicalDevice]; }

private:
  UINT8 &Selected (UINT8 Register);

  bool                                             Present_ = true;
  UINT8                                            Index_ = 0;
  std::array<UINT8, 256>                           Global_{};
  std::array<std::array<UINT8, 256>, kDeviceCount> Devices_{};
};

} // namespace host

#endif
