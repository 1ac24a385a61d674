/** @file
  A 16550-compatible UART: the registers a driver sees (RBR/THR, IER,
  IIR/FCR, LCR, MCR, LSR, MSR, SCR, and the divisor latch behind LCR.DLAB)
  and a test side that sets line conditions and reads back what the driver
  programmed and sent.

  The transmitter is idle (LSR THRE and TEMT set) unless a test makes it
  busy for a number of LSR reads or wedges it; bytes written to THR are
  captured in order. The model reaches the bus through one of its faces:
  PortUart16550 at I/O ports, MmioUart16550 in memory space (8- or 32-bit
  accesses, registers Stride bytes apart).
**/
#ifndef HOST_MACHINE_UART16550_H_
#define HOST_MACHINE_UART16550_H_

#include <HostMachine/Machine.h>

#include <functional>
#include <optional>
#include <string>

namespace host {

class Uart16550 {
public:
  // Register indices.
  static constexpr UINT8 kRbrThr = 0; // DLL with DLAB
  static constexpr UINT8 kIer = 1;    // DLM with DLAB
  static constexpr UINT8 kIirFcr = 2;
  static constexpr UINT8 kLcr = 3;
  static constexpr UINT8 kMcr = 4;
  static constexpr UINT8 kLsr = 5;
  static constexpr UINT8 kMsr = 6;
  static constexpr UINT8 kScr = 7;
  static constexpr UINT8 kRegisterCount = 8;

  static constexpr UINT8  kLcrDlab = 0x80;
  static constexpr UINT8  kFcrFifoe = 0x01;
  static constexpr UINT8  kFcrFifo64 = 0x20;
  static constexpr UINT8  kLsrThre = 0x20;
  static constexpr UINT8  kLsrTemt = 0x40;
  static constexpr UINT8  kMsrCts = 0x10;
  static constexpr UINT8  kMsrDsr = 0x20;
  static constexpr UINT32 kInputBaud = 115200; // divisor 1

  // Register side: one access to register Index (0..7).
  UINT8 ReadRegister (UINT8 Index);
  void  WriteRegister (UINT8 Index, UINT8 Value);

  // --- Test side ---

  // Bytes written to THR, in order.
  const std::string &Transmitted () const { return Transmitted_; }
  void               ClearTransmitted () { Transmitted_.clear (); }
  // Called after each byte written to THR is captured.
  std::function<void (UINT8)> OnTransmit;

  // Power-on state of every register (what a function reset gives); the
  // captured bytes and the test's line conditions are kept.
  void Reset ();
  // State as earlier firmware left it (no register access is logged).
  void Preset (UINT8 Lcr, UINT16 Divisor, UINT8 Fcr = kFcrFifoe);

  UINT16 Divisor () const { return static_cast<UINT16> ((Dlm_ << 8) | Dll_); }
  UINT32 Baud () const { return Divisor () == 0 ? 0 : kInputBaud / Divisor (); }
  UINT8  Lcr () const { return Lcr_; }
  // "8N1" and the like: data bits, parity (N, O, E, M, S), stop bits.
  std::string Format () const;
  UINT8       Fcr () const { return Fcr_; } // last value written
  bool        FifoEnabled () const { return (Fcr_ & kFcrFifoe) != 0; }
  UINT8       Ier () const { return Ier_; }
  UINT8       Mcr () const { return Mcr_; }
  UINT8       Scr () const { return Scr_; }
  // How often the driver wrote FCR with a FIFO reset bit (1 or 2) set.
  unsigned FifoResets () const { return FifoResets_; }

  // The next Reads LSR reads report BusyLsr (by default neither THRE nor
  // TEMT); then the transmitter is idle again.
  void SetTransmitterBusy (unsigned Reads, UINT8 BusyLsr = 0x00);
  // Fault mode: LSR reads 0x00 for ever (a wedged transmitter).
  void SetStuck (bool Stuck) { Stuck_ = Stuck; }
  // IIR reads this value instead of the one the FIFO state gives
  // (0xC1 with FIFOs on, 0x01 off); nullopt returns to the modelled value.
  void ForceIir (std::optional<UINT8> Iir) { ForcedIir_ = Iir; }
  // Modem-status inputs.
  void SetModemLines (bool Cts, bool Dsr);
  // The whole modem-status register (delta bits, RI and DCD as well).
  void SetModemStatus (UINT8 Msr) { Msr_ = Msr; }

  // Reads of the status registers made so far.
  UINT64 LsrReads () const { return LsrReads_; }
  UINT64 MsrReads () const { return MsrReads_; }
  UINT64 IirReads () const { return IirReads_; }

private:
  std::string          Transmitted_;
  UINT8                Dll_ = 0x0C; // 9600 baud after reset, as on many boards
  UINT8                Dlm_ = 0x00;
  UINT8                Ier_ = 0;
  UINT8                Fcr_ = 0;
  UINT8                Lcr_ = 0;
  UINT8                Mcr_ = 0;
  UINT8                Msr_ = 0;
  UINT8                Scr_ = 0;
  unsigned             FifoResets_ = 0;
  unsigned             BusyReads_ = 0;
  UINT8                BusyLsr_ = 0;
  bool                 Stuck_ = false;
  std::optional<UINT8> ForcedIir_;
  UINT64               LsrReads_ = 0;
  UINT64               MsrReads_ = 0;
  UINT64               IirReads_ = 0;
};

// A UART at I/O ports Base + Index * Stride.
class PortUart16550 : public Uart16550, public PortDevice {
public:
  explicit PortUart16550 (UINT16 Base, UINT32 Stride = 1) : Base_ (Base), Stride_ (Stride) {}

  bool   Claims (UINT16 Port) const override;
  UINT32 Read (UINT16 Port, UINT8 Width) override;
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override;

private:
  UINT16 Base_;
  UINT32 Stride_;
};

// A UART in memory space at Base + Index * Stride. A 32-bit access reaches
// the register in its low byte; the upper bytes read 0 and are ignored on a
// write. Addresses between registers read 0.
class MmioUart16550 : public Uart16550, public MmioDevice {
public:
  MmioUart16550 (UINTN Base, UINT32 Stride) : Base_ (Base), Stride_ (Stride) {}

  bool   Claims (UINTN Address) const override;
  UINT32 Read (UINTN Address, UINT8 Width) override;
  void   Write (UINTN Address, UINT8 Width, UINT32 Value) override;

private:
  UINTN  Base_;
  UINT32 Stride_;
};

// Register index of Offset bytes past a UART's base with registers Stride
// apart, or nullopt between registers or past the last one.
std::optional<UINT8> UartRegisterAt (UINTN Offset, UINT32 Stride);

} // namespace host

#endif
