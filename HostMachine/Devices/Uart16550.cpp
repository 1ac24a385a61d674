/** @file
  16550 UART model. DLAB (LCR bit 7) turns indices 0 and 1 into the divisor
  latch; FCR bit 0 switches the FIFOs, which IIR bits 6-7 report; the
  transmitter is idle unless a test says otherwise.
**/
#include <HostMachine/Uart16550.h>

namespace host {

UINT8 Uart16550::ReadRegister (UINT8 Index)
{
  const bool Dlab = (Lcr_ & kLcrDlab) != 0;
  switch (Index) {
  case kRbrThr:
    return Dlab ? Dll_ : 0x00; // nothing is ever received
  case kIer:
    return Dlab ? Dlm_ : Ier_;
  case kIirFcr:
    ++IirReads_;
    if (ForcedIir_) {
      return *ForcedIir_;
    }
    // No interrupt pending (bit 0); bits 6-7 show the FIFOs.
    return static_cast<UINT8> (0x01 | (FifoEnabled () ? 0xC0 : 0x00));
  case kLcr:
    return Lcr_;
  case kMcr:
    return Mcr_;
  case kLsr:
    ++LsrReads_;
    if (Stuck_) {
      return 0x00;
    }
    if (BusyReads_ > 0) {
      --BusyReads_;
      return BusyLsr_;
    }
    return kLsrThre | kLsrTemt;
  case kMsr:
    ++MsrReads_;
    return Msr_;
  case kScr:
    return Scr_;
  default:
    return 0xFF;
  }
}

void Uart16550::WriteRegister (UINT8 Index, UINT8 Value)
{
  const bool Dlab = (Lcr_ & kLcrDlab) != 0;
  switch (Index) {
  case kRbrThr:
    if (Dlab) {
      Dll_ = Value;
      return;
    }
    Transmitted_.push_back (static_cast<char> (Value));
    if (OnTransmit) {
      OnTransmit (Value);
    }
    return;
  case kIer:
    if (Dlab) {
      Dlm_ = Value;
    } else {
      Ier_ = Value & 0x0F;
    }
    return;
  case kIirFcr:
    Fcr_ = Value;
    if ((Value & 0x06) != 0) {
      ++FifoResets_;
    }
    return;
  case kLcr:
    Lcr_ = Value;
    return;
  case kMcr:
    Mcr_ = Value & 0x1F;
    return;
  case kScr:
    Scr_ = Value;
    return;
  default:
    return; // LSR and MSR are read-only
  }
}

std::string Uart16550::Format () const
{
  std::string Text;
  Text.push_back (static_cast<char> ('5' + (Lcr_ & 0x03)));
  if ((Lcr_ & 0x08) == 0) {
    Text.push_back ('N');
  } else if ((Lcr_ & 0x20) != 0) {
    Text.push_back ((Lcr_ & 0x10) != 0 ? 'S' : 'M');
  } else {
    Text.push_back ((Lcr_ & 0x10) != 0 ? 'E' : 'O');
  }
  if ((Lcr_ & 0x04) == 0) {
    Text.push_back ('1');
  } else {
    Text += (Lcr_ & 0x03) == 0 ? "1.5" : "2";
  }
  return Text;
}

void Uart16550::Preset (UINT8 Lcr, UINT16 Divisor, UINT8 Fcr)
{
  Lcr_ = Lcr;
  Dll_ = static_cast<UINT8> (Divisor);
  Dlm_ = static_cast<UINT8> (Divisor >> 8);
  Fcr_ = Fcr;
}

void Uart16550::Reset ()
{
  Dll_ = 0x0C;
  Dlm_ = 0x00;
  Ier_ = 0;
  Fcr_ = 0;
  Lcr_ = 0;
  Mcr_ = 0;
  Scr_ = 0;
}

void Uart16550::SetTransmitterBusy (unsigned Reads, UINT8 BusyLsr)
{
  BusyReads_ = Reads;
  BusyLsr_ = BusyLsr;
}

void Uart16550::SetModemLines (bool Cts, bool Dsr)
{
  Msr_ = static_cast<UINT8> ((Msr_ & ~(kMsrCts | kMsrDsr)) | (Cts ? kMsrCts : 0) | (Dsr ? kMsrDsr : 0));
}

std::optional<UINT8> UartRegisterAt (UINTN Offset, UINT32 Stride)
{
  if (Stride == 0 || Offset % Stride != 0 || Offset / Stride >= Uart16550::kRegisterCount) {
    return std::nullopt;
  }
  return static_cast<UINT8> (Offset / Stride);
}

bool PortUart16550::Claims (UINT16 Port) const
{
  return Port >= Base_ && Port < Base_ + Uart16550::kRegisterCount * Stride_;
}

UINT32 PortUart16550::Read (UINT16 Port, UINT8 Width)
{
  const auto Index = UartRegisterAt (Port - Base_, Stride_);
  return Index ? ReadRegister (*Index) : 0xFFFFFFFFu;
}

void PortUart16550::Write (UINT16 Port, UINT8 Width, UINT32 Value)
{
  if (const auto Index = UartRegisterAt (Port - Base_, Stride_)) {
    WriteRegister (*Index, static_cast<UINT8> (Value));
  }
}

bool MmioUart16550::Claims (UINTN Address) const
{
  return Address >= Base_ && Address < Base_ + Uart16550::kRegisterCount * static_cast<UINTN> (Stride_);
}

UINT32 MmioUart16550::Read (UINTN Address, UINT8 Width)
{
  const auto Index = UartRegisterAt (Address - Base_, Stride_);
  return Index ? ReadRegister (*Index) : 0u;
}

void MmioUart16550::Write (UINTN Address, UINT8 Width, UINT32 Value)
{
  if (const auto Index = UartRegisterAt (Address - Base_, Stride_)) {
    WriteRegister (*Index, static_cast<UINT8> (Value));
  }
}

} // namespace host
