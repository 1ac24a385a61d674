/** @file
  PCI Express configuration space: the memory-mapped window (ECAM) at
  0x60000000, 256 MB long, where the function at (bus, device, function)
  has its 4 KB of configuration registers at
  Bus << 20 | Device << 15 | Function << 12. A function nobody placed reads
  all ones and ignores writes.

  Function models, each with a register side (configuration reads and
  writes with per-bit write masks) and a test side (build a topology, read
  back command, BAR and power state):
  - PciBridge: a PCI-to-PCI bridge with bus numbers, I/O window (16- or
    32-bit form), memory window, command register, optional PMCSR.
  - PciUart: a UART function with six BARs (bit 0 marks an I/O BAR; the
    address bits above the BAR's size are writable), command register,
    optional PMCSR, and a 16550 behind its first I/O BAR (IoSpace, a port
    device) or its first memory BAR (MemorySpace, an MMIO device). The UART
    answers only while its command register enables that space and the
    function is in D0; leaving D3 resets it, as a function reset would.

  Power management follows the PCI Power Management specification: a
  function leaving D3hot for D0 without No_Soft_Reset (PMCSR bit 3) loses
  its configuration (BAR addresses, command register), and after leaving
  D2 or D3hot it does not answer (configuration reads all ones, writes and
  register accesses lost) until its recovery time (200 us, 10 ms) has
  passed on the machine's clock.
**/
#ifndef HOST_MACHINE_PCI_EXPRESS_H_
#define HOST_MACHINE_PCI_EXPRESS_H_

#include <HostMachine/Machine.h>
#include <HostMachine/Uart16550.h>

#include <array>
#include <map>
#include <optional>

namespace host {

class PciFunction {
public:
  static constexpr UINT16 kConfigSize = 4096;
  static constexpr UINT16 kCommand = 0x04;
  static constexpr UINT16 kStatus = 0x06;
  static constexpr UINT16 kHeaderType = 0x0E;
  static constexpr UINT16 kCapabilityPointer = 0x34;
  static constexpr UINT16 kCommandIoSpace = 0x0001;
  static constexpr UINT16 kCommandMemorySpace = 0x0002;

  PciFunction (UINT16 VendorId, UINT16 DeviceId, UINT32 ClassCode, UINT8 HeaderType);
  virtual ~PciFunction () = default;
  PciFunction (const PciFunction &) = delete;
  PciFunction &operator= (const PciFunction &) = delete;

  // Register side: Offset within the function's 4 KB, Width 1, 2 or 4.
  UINT32 ReadConfig (UINT16 Offset, UINT8 Width) const;
  void   WriteConfig (UINT16 Offset, UINT8 Width, UINT32 Value);

  // Test side: raw configuration bytes, past the write masks.
  UINT32 Config (UINT16 Offset, UINT8 Width) const { return ReadConfig (Offset, Width); }
  void   SetConfig (UINT16 Offset, UINT8 Width, UINT32 Value);
  UINT16 Command () const { return static_cast<UINT16> (Config (kCommand, 2)); }
  void   SetCommand (UINT16 Value) { SetConfig (kCommand, 2, Value); }

  // A power-management capability whose PMCSR lies at PmcsrOffset (0x44 or
  // above: the capability header sits 4 bytes before it); bits 0-1 hold the
  // power state (0 = D0, 3 = D3hot).
  void AddPowerManagement (UINT16 PmcsrOffset, UINT8 PowerState = 0, bool NoSoftReset = false);
  // 0 (D0) for a function without the capability.
  UINT8 PowerState () const;
  // FALSE while the function recovers from a low-power state.
  bool Ready () const;
  // The microseconds a driver write to PMCSR that ends in D0 had to wait.
  static constexpr UINT64 RecoveryMicroseconds (UINT8 From) { return From == 3 ? 10000 : From == 2 ? 200 : 0; }

protected:
  void SetWritable (UINT16 Offset, UINT8 Width, UINT32 Mask);
  // Sets the writable bits of a register to 0, as a reset does.
  void ClearWritable (UINT16 Offset, UINT8 Width);
  // Called after a driver write that changed the power state; NoSoftReset
  // is the PMCSR's bit 3.
  virtual void PowerStateChanged (UINT8 From, UINT8 To, bool NoSoftReset) {}

private:
  std::array<UINT8, kConfigSize> Config_{};
  std::array<UINT8, kConfigSize> Writable_{};
  std::optional<UINT16>          PmcsrOffset_;
  UINT64                         ReadyAt_ = 0; // on the machine's clock
};

class PciBridge : public PciFunction {
public:
  static constexpr UINT16 kPrimaryBus = 0x18;
  static constexpr UINT16 kSecondaryBus = 0x19;
  static constexpr UINT16 kSubordinateBus = 0x1A;
  static constexpr UINT16 kIoBase = 0x1C;
  static constexpr UINT16 kIoLimit = 0x1D;
  static constexpr UINT16 kMemoryBase = 0x20;
  static constexpr UINT16 kMemoryLimit = 0x22;
  static constexpr UINT16 kIoBaseUpper16 = 0x30;
  static constexpr UINT16 kIoLimitUpper16 = 0x32;

  // Io32: the I/O window uses the 32-bit form (bit 0 of the base and limit
  // registers reads 1, and the upper-16 registers are implemented).
  explicit PciBridge (bool Io32 = false);

  // Test side.
  void SetBusNumbers (UINT8 Primary, UINT8 Secondary, UINT8 Subordinate);
  // Windows by first and last address; the registers keep address bits
  // 31-12 (I/O) and 31-20 (memory). Last below First is a disabled window.
  void SetIoWindow (UINT32 First, UINT32 Last);
  void SetMemoryWindow (UINT32 First, UINT32 Last);

private:
  bool Io32_;
};

// Memory64: a 64-bit prefetchable memory BAR (type bits 0xC) whose upper
// address half is the next BAR.
enum class PciBarKind { Unimplemented, Io, Memory, Memory64 };

class PciUart : public PciFunction {
public:
  static constexpr UINT16   kBar0 = 0x10;
  static constexpr unsigned kBarCount = 6;

  // The UART's registers lie Stride bytes apart in either space.
  explicit PciUart (UINT32 Stride = 1);

  // Test side. Size is a power of two (at least 8 for I/O, 16 for memory);
  // Address is the BAR's value before the driver runs (0 = empty). A
  // Memory64 BAR also takes BAR Index + 1 (its upper half, 0 here).
  void   SetBar (unsigned Index, PciBarKind Kind, UINT32 Size, UINT32 Address = 0);
  UINT32 Bar (unsigned Index) const { return Config (static_cast<UINT16> (kBar0 + 4 * Index), 4); }

  // The UART behind the BARs.
  Uart16550   Uart;
  PortDevice &IoSpace () { return IoFace_; }
  MmioDevice &MemorySpace () { return MemoryFace_; }

protected:
  void PowerStateChanged (UINT8 From, UINT8 To, bool NoSoftReset) override;

private:
  // Address range the UART decodes in the given space now, if any.
  std::optional<UINT32> DecodedBase (PciBarKind Kind) const;

  class IoFace : public PortDevice {
  public:
    explicit IoFace (PciUart &Owner) : Owner_ (Owner) {}
    bool   Claims (UINT16 Port) const override;
    UINT32 Read (UINT16 Port, UINT8 Width) override;
    void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override;

  private:
    PciUart &Owner_;
  };

  class MemoryFace : public MmioDevice {
  public:
    explicit MemoryFace (PciUart &Owner) : Owner_ (Owner) {}
    bool   Claims (UINTN Address) const override;
    UINT32 Read (UINTN Address, UINT8 Width) override;
    void   Write (UINTN Address, UINT8 Width, UINT32 Value) override;

  private:
    PciUart &Owner_;
  };

  UINT32                            Stride_;
  std::array<PciBarKind, kBarCount> Kinds_{};
  IoFace                            IoFace_{*this};
  MemoryFace                        MemoryFace_{*this};
};

// The ECAM window.
class PciExpressConfigSpace : public MmioDevice {
public:
  static constexpr UINTN kBase = 0x60000000;
  static constexpr UINTN kSize = 0x10000000;

  static constexpr UINTN Address (UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register)
  {
    return kBase + ((UINTN)Bus << 20) + ((UINTN)(Device & 0x1F) << 15) + ((UINTN)(Function & 0x07) << 12) +
           (Register & 0xFFF);
  }

  // Test side: place a function (kept by reference), or take it out again
  // (the address then reads all ones, as an empty slot does).
  void Add (UINT8 Bus, UINT8 Device, UINT8 Function, PciFunction &Model);
  void Remove (UINT8 Bus, UINT8 Device, UINT8 Function);

  // Register side.
  bool   Claims (UINTN Address) const override;
  UINT32 Read (UINTN Address, UINT8 Width) override;
  void   Write (UINTN Address, UINT8 Width, UINT32 Value) override;

private:
  PciFunction *Find (UINTN Offset) const;

  std::map<UINT32, PciFunction *> Functions_;
};

} // namespace host

#endif
