/** @file
  PCI Express configuration space models. Each function keeps its 4 KB of
  configuration bytes and a write mask per bit; read-only bits keep what the
  test set up. Configuration registers are little-endian.
**/
#include <HostMachine/PciExpress.h>

namespace host {

namespace {

constexpr UINT8  kCapabilityIdPowerManagement = 0x01;
constexpr UINT16 kStatusCapabilityList = 0x0010;
constexpr UINT16 kPmcsrPowerState = 0x0003;
constexpr UINT16 kPmcsrNoSoftReset = 0x0008;
constexpr UINT8  kPowerStateD3 = 3;
// Command bits a function implements: I/O, memory, bus master, INTx disable.
constexpr UINT16 kCommandWritable = 0x0407;

constexpr UINT32 AllOnes (UINT8 Width)
{
  return Width == 1 ? 0xFFu : Width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

} // namespace

//
// PciFunction
//

PciFunction::PciFunction (UINT16 VendorId, UINT16 DeviceId, UINT32 ClassCode, UINT8 HeaderType)
{
  SetConfig (0x00, 2, VendorId);
  SetConfig (0x02, 2, DeviceId);
  SetConfig (0x08, 4, ClassCode << 8);
  SetConfig (kHeaderType, 1, HeaderType);
  SetWritable (kCommand, 2, kCommandWritable);
}

UINT32 PciFunction::ReadConfig (UINT16 Offset, UINT8 Width) const
{
  UINT32 Value = 0;
  for (UINT8 Byte = 0; Byte < Width; ++Byte) {
    const UINT32 At = Offset + Byte;
    const UINT8  Data = At < kConfigSize ? Config_[At] : 0xFF;
    Value |= static_cast<UINT32> (Data) << (8 * Byte);
  }
  return Value;
}

void PciFunction::WriteConfig (UINT16 Offset, UINT8 Width, UINT32 Value)
{
  if (!Ready ()) {
    return;
  }
  const UINT8 Before = PowerState ();
  for (UINT8 Byte = 0; Byte < Width; ++Byte) {
    const UINT32 At = Offset + Byte;
    if (At >= kConfigSize) {
      break;
    }
    const UINT8 Data = static_cast<UINT8> (Value >> (8 * Byte));
    Config_[At] = static_cast<UINT8> ((Config_[At] & ~Writable_[At]) | (Data & Writable_[At]));
  }
  const UINT8 After = PowerState ();
  if (After != Before) {
    if (After == 0 && Machine::HasCurrent ()) {
      ReadyAt_ = Machine::Current ().Microseconds () + RecoveryMicroseconds (Before);
    }
    PowerStateChanged (Before, After, (Config (*PmcsrOffset_, 2) & kPmcsrNoSoftReset) != 0);
  }
}

void PciFunction::SetConfig (UINT16 Offset, UINT8 Width, UINT32 Value)
{
  for (UINT8 Byte = 0; Byte < Width && Offset + Byte < kConfigSize; ++Byte) {
    Config_[Offset + Byte] = static_cast<UINT8> (Value >> (8 * Byte));
  }
}

void PciFunction::SetWritable (UINT16 Offset, UINT8 Width, UINT32 Mask)
{
  for (UINT8 Byte = 0; Byte < Width && Offset + Byte < kConfigSize; ++Byte) {
    Writable_[Offset + Byte] = static_cast<UINT8> (Mask >> (8 * Byte));
  }
}

bool PciFunction::Ready () const
{
  return !Machine::HasCurrent () || Machine::Current ().Microseconds () >= ReadyAt_;
}

void PciFunction::ClearWritable (UINT16 Offset, UINT8 Width)
{
  for (UINT8 Byte = 0; Byte < Width && Offset + Byte < kConfigSize; ++Byte) {
    Config_[Offset + Byte] &= static_cast<UINT8> (~Writable_[Offset + Byte]);
  }
}

void PciFunction::AddPowerManagement (UINT16 PmcsrOffset, UINT8 PowerState, bool NoSoftReset)
{
  const UINT16 Capability = static_cast<UINT16> (PmcsrOffset - 4);
  PmcsrOffset_ = PmcsrOffset;
  SetConfig (kStatus, 2, Config (kStatus, 2) | kStatusCapabilityList);
  SetConfig (kCapabilityPointer, 1, Capability);
  SetConfig (Capability, 1, kCapabilityIdPowerManagement);
  SetConfig (static_cast<UINT16> (Capability + 1), 1, 0x00);   // last capability
  SetConfig (static_cast<UINT16> (Capability + 2), 2, 0x0003); // PM version 1.2
  SetConfig (PmcsrOffset, 2, (PowerState & kPmcsrPowerState) | (NoSoftReset ? kPmcsrNoSoftReset : 0));
  SetWritable (PmcsrOffset, 2, kPmcsrPowerState);
}

UINT8 PciFunction::PowerState () const
{
  if (!PmcsrOffset_) {
    return 0;
  }
  return static_cast<UINT8> (Config (*PmcsrOffset_, 2) & kPmcsrPowerState);
}

//
// PciBridge
//

PciBridge::PciBridge (bool Io32) : PciFunction (0x8086, 0x1234, 0x060400, 0x01), Io32_ (Io32)
{
  SetWritable (kPrimaryBus, 1, 0xFF);
  SetWritable (kSecondaryBus, 1, 0xFF);
  SetWritable (kSubordinateBus, 1, 0xFF);
  // I/O base and limit: address bits 15-12 writable, bits 3-0 say the form.
  SetConfig (kIoBase, 1, Io32 ? 0x01 : 0x00);
  SetConfig (kIoLimit, 1, Io32 ? 0x01 : 0x00);
  SetWritable (kIoBase, 1, 0xF0);
  SetWritable (kIoLimit, 1, 0xF0);
  SetWritable (kMemoryBase, 2, 0xFFF0);
  SetWritable (kMemoryLimit, 2, 0xFFF0);
  if (Io32) {
    SetWritable (kIoBaseUpper16, 2, 0xFFFF);
    SetWritable (kIoLimitUpper16, 2, 0xFFFF);
  }
}

void PciBridge::SetBusNumbers (UINT8 Primary, UINT8 Secondary, UINT8 Subordinate)
{
  SetConfig (kPrimaryBus, 1, Primary);
  SetConfig (kSecondaryBus, 1, Secondary);
  SetConfig (kSubordinateBus, 1, Subordinate);
}

void PciBridge::SetIoWindow (UINT32 First, UINT32 Last)
{
  const UINT8 Form = Io32_ ? 0x01 : 0x00;
  SetConfig (kIoBase, 1, ((First >> 8) & 0xF0) | Form);
  SetConfig (kIoLimit, 1, ((Last >> 8) & 0xF0) | Form);
  if (Io32_) {
    SetConfig (kIoBaseUpper16, 2, First >> 16);
    SetConfig (kIoLimitUpper16, 2, Last >> 16);
  }
}

void PciBridge::SetMemoryWindow (UINT32 First, UINT32 Last)
{
  SetConfig (kMemoryBase, 2, (First >> 16) & 0xFFF0);
  SetConfig (kMemoryLimit, 2, (Last >> 16) & 0xFFF0);
}

//
// PciUart
//

PciUart::PciUart (UINT32 Stride) : PciFunction (0x8086, 0x5678, 0x070002, 0x00), Stride_ (Stride) {}

void PciUart::SetBar (unsigned Index, PciBarKind Kind, UINT32 Size, UINT32 Address)
{
  const UINT16 Offset = static_cast<UINT16> (kBar0 + 4 * Index);
  Kinds_[Index] = Kind;
  switch (Kind) {
  case PciBarKind::Unimplemented:
    SetConfig (Offset, 4, 0);
    SetWritable (Offset, 4, 0);
    return;
  case PciBarKind::Io:
    SetConfig (Offset, 4, (Address & ~(Size - 1)) | 0x1);
    SetWritable (Offset, 4, ~(Size - 1) & ~0x3u);
    return;
  case PciBarKind::Memory:
    SetConfig (Offset, 4, Address & ~(Size - 1));
    SetWritable (Offset, 4, ~(Size - 1) & ~0xFu);
    return;
  case PciBarKind::Memory64:
    SetConfig (Offset, 4, (Address & ~(Size - 1)) | 0xC);
    SetWritable (Offset, 4, ~(Size - 1) & ~0xFu);
    if (Index + 1 < kBarCount) {
      Kinds_[Index + 1] = PciBarKind::Unimplemented;
      SetConfig (static_cast<UINT16> (Offset + 4), 4, 0);
      SetWritable (static_cast<UINT16> (Offset + 4), 4, 0xFFFFFFFFu);
    }
    return;
  }
}

std::optional<UINT32> PciUart::DecodedBase (PciBarKind Kind) const
{
  const UINT16 Enable = Kind == PciBarKind::Io ? kCommandIoSpace : kCommandMemorySpace;
  if ((Command () & Enable) == 0 || PowerState () != 0 || !Ready ()) {
    return std::nullopt;
  }
  for (unsigned Index = 0; Index < kBarCount; ++Index) {
    if (Kinds_[Index] == Kind || (Kind == PciBarKind::Memory && Kinds_[Index] == PciBarKind::Memory64)) {
      const UINT32 Base = Bar (Index) & (Kind == PciBarKind::Io ? ~0x3u : ~0xFu);
      return Base == 0 ? std::nullopt : std::optional<UINT32> (Base);
    }
  }
  return std::nullopt;
}

void PciUart::PowerStateChanged (UINT8 From, UINT8 To, bool NoSoftReset)
{
  if (From != kPowerStateD3 || To != 0) {
    return;
  }
  // Leaving D3hot the UART itself starts afresh; without No_Soft_Reset the
  // function's configuration does too.
  Uart.Reset ();
  if (!NoSoftReset) {
    ClearWritable (kCommand, 2);
    for (unsigned Index = 0; Index < kBarCount; ++Index) {
      ClearWritable (static_cast<UINT16> (kBar0 + 4 * Index), 4);
    }
  }
}

bool PciUart::IoFace::Claims (UINT16 Port) const
{
  const auto Base = Owner_.DecodedBase (PciBarKind::Io);
  return Base && Port >= *Base && Port < *Base + Uart16550::kRegisterCount * Owner_.Stride_;
}

UINT32 PciUart::IoFace::Read (UINT16 Port, UINT8 Width)
{
  const auto Index = UartRegisterAt (Port - *Owner_.DecodedBase (PciBarKind::Io), Owner_.Stride_);
  return Index ? Owner_.Uart.ReadRegister (*Index) : 0xFFFFFFFFu;
}

void PciUart::IoFace::Write (UINT16 Port, UINT8 Width, UINT32 Value)
{
  if (const auto Index = UartRegisterAt (Port - *Owner_.DecodedBase (PciBarKind::Io), Owner_.Stride_)) {
    Owner_.Uart.WriteRegister (*Index, static_cast<UINT8> (Value));
  }
}

bool PciUart::MemoryFace::Claims (UINTN Address) const
{
  const auto Base = Owner_.DecodedBase (PciBarKind::Memory);
  return Base && Address >= *Base && Address < *Base + Uart16550::kRegisterCount * static_cast<UINTN> (Owner_.Stride_);
}

UINT32 PciUart::MemoryFace::Read (UINTN Address, UINT8 Width)
{
  const auto Index = UartRegisterAt (Address - *Owner_.DecodedBase (PciBarKind::Memory), Owner_.Stride_);
  return Index ? Owner_.Uart.ReadRegister (*Index) : 0u;
}

void PciUart::MemoryFace::Write (UINTN Address, UINT8 Width, UINT32 Value)
{
  if (const auto Index = UartRegisterAt (Address - *Owner_.DecodedBase (PciBarKind::Memory), Owner_.Stride_)) {
    Owner_.Uart.WriteRegister (*Index, static_cast<UINT8> (Value));
  }
}

//
// PciExpressConfigSpace
//

void PciExpressConfigSpace::Add (UINT8 Bus, UINT8 Device, UINT8 Function, PciFunction &Model)
{
  Functions_[(static_cast<UINT32> (Bus) << 8) | ((Device & 0x1Fu) << 3) | (Function & 0x07u)] = &Model;
}

void PciExpressConfigSpace::Remove (UINT8 Bus, UINT8 Device, UINT8 Function)
{
  Functions_.erase ((static_cast<UINT32> (Bus) << 8) | ((Device & 0x1Fu) << 3) | (Function & 0x07u));
}

bool PciExpressConfigSpace::Claims (UINTN Address) const
{
  return Address >= kBase && Address < kBase + kSize;
}

PciFunction *PciExpressConfigSpace::Find (UINTN Offset) const
{
  const auto Found = Functions_.find (static_cast<UINT32> (Offset >> 12));
  return Found == Functions_.end () ? nullptr : Found->second;
}

UINT32 PciExpressConfigSpace::Read (UINTN Address, UINT8 Width)
{
  const UINTN Offset = Address - kBase;
  if (PciFunction *Model = Find (Offset); Model != nullptr && Model->Ready ()) {
    return Model->ReadConfig (static_cast<UINT16> (Offset & 0xFFF), Width);
  }
  return AllOnes (Width);
}

void PciExpressConfigSpace::Write (UINTN Address, UINT8 Width, UINT32 Value)
{
  const UINTN Offset = Address - kBase;
  if (PciFunction *Model = Find (Offset)) {
    Model->WriteConfig (static_cast<UINT16> (Offset & 0xFFF), Width, Value);
  }
}

} // namespace host
