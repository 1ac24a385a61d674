/** @file
  Register access to the configured UART and the walk that reaches a UART
  on a PCI bus behind PCI-to-PCI bridges.

  The UART's registers are PcdSerialRegisterStride apart, in I/O space or
  (PcdSerialUseMmio) in memory space, where PcdSerialRegisterAccessWidth 32
  makes each access a 32-bit word. The walk keeps no state: every call
  checks the path again, and what an earlier call set up stays as it is.
**/
#include "SerialPortLibInternal.h"

#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PciLib.h>

namespace {

//
// The window a bus decodes behind its bridge, in the units of the bridge
// registers: memory in 1 MB units held in bits 15-4, I/O in 4 KB units.
//
struct DECODE_WINDOW {
  UINT32    Base;
  UINT32    Limit;
};

//
// The walk runs before boot services can be used (the serial constructor
// comes first), so its waits are reads of port 0x84, which answers without
// side effects in about a microsecond (one LPC/eSPI cycle).
//
constexpr UINTN  R_IO_DELAY_PORT = 0x84;

//
// Microseconds a function needs after leaving each power state for D0
// before it may be accessed (PCI Power Management specification): none
// from D0 or D1, 200 us from D2, 10 ms from D3hot.
//
constexpr UINT32  mPowerStateRecoveryUs[] = { 0, 0, 200, 10000 };

static_assert (sizeof (mPowerStateRecoveryUs) / sizeof (mPowerStateRecoveryUs[0]) == B_PCI_PMCSR_POWER_STATE + 1,
               "one recovery time per power state");

// The root bus decodes 0 to 4 GB of memory and 0 to 64 KB of I/O.
constexpr DECODE_WINDOW  mRootMemoryWindow = { 0x0000, 0xFFF0 };
constexpr DECODE_WINDOW  mRootIoWindow     = { 0x0, 0xF };

inline UINTN
RegisterAddress (
  UINTN  Base,
  UINTN  Offset
  )
{
  return Base + Offset * (UINTN)PcdGet32 (PcdSerialRegisterStride);
}

inline bool
UseMmio32 (
  VOID
  )
{
  return PcdGetBool (PcdSerialUseMmio) && PcdGet8 (PcdSerialRegisterAccessWidth) == 32;
}

inline const PCI_UART_DEVICE_INFO *
SerialPciDeviceTable (
  VOID
  )
{
  return (const PCI_UART_DEVICE_INFO *)PcdGetPtr (PcdSerialPciDeviceInfo);
}

inline UINTN
DeviceAddress (
  UINTN                       Bus,
  const PCI_UART_DEVICE_INFO  &Entry
  )
{
  return PCI_LIB_ADDRESS (Bus, Entry.Device, Entry.Function, 0);
}

// Command-register bit that turns on decoding of the selected address space.
inline UINT16
DecodeEnableBit (
  VOID
  )
{
  return PcdGetBool (PcdSerialUseMmio) ? B_PCI_COMMAND_MEMORY_SPACE : B_PCI_COMMAND_IO_SPACE;
}

// Bit 0 of a BAR gives its space: set for an I/O BAR, clear for memory.
inline bool
IsBarOfSelectedSpace (
  UINT32  Bar
  )
{
  const bool  IoBar = (Bar & B_PCI_BAR_IO_SPACE) != 0;

  return PcdGetBool (PcdSerialUseMmio) ? !IoBar : IoBar;
}

// A 64-bit memory BAR: the next slot is its upper half, not a BAR of its own.
inline bool
IsMemory64Bar (
  UINT32  Bar
  )
{
  return (Bar & (B_PCI_BAR_IO_SPACE | B_PCI_BAR_MEMORY_TYPE)) == V_PCI_BAR_MEMORY_TYPE_64;
}

/**
  Reads one end of a bridge's I/O window in 4 KB units; the upper-16
  register counts only in the 32-bit form.
**/
UINT32
ReadBridgeIoWindowEnd (
  UINTN  Bridge,
  UINTN  Register8,
  UINTN  RegisterUpper16
  )
{
  UINT8  Low;

  Low = PciRead8 (Bridge + Register8);
  if ((Low & B_PCI_BRIDGE_IO_32BIT) != 0) {
    return ((UINT32)PciRead16 (Bridge + RegisterUpper16) << 4) | (UINT32)(Low >> 4);
  }

  return (UINT32)(Low >> 4);
}

/**
  Reads the bridge's window of the selected address space.
**/
DECODE_WINDOW
ReadBridgeWindow (
  UINTN  Bridge
  )
{
  DECODE_WINDOW  Window;

  if (PcdGetBool (PcdSerialUseMmio)) {
    Window.Limit = PciRead16 (Bridge + R_PCI_BRIDGE_MEMORY_LIMIT) & B_PCI_BRIDGE_MEMORY_ADDRESS;
    Window.Base  = PciRead16 (Bridge + R_PCI_BRIDGE_MEMORY_BASE) & B_PCI_BRIDGE_MEMORY_ADDRESS;
  } else {
    Window.Limit = ReadBridgeIoWindowEnd (Bridge, R_PCI_BRIDGE_IO_LIMIT, R_PCI_BRIDGE_IO_LIMIT_UPPER16);
    Window.Base  = ReadBridgeIoWindowEnd (Bridge, R_PCI_BRIDGE_IO_BASE, R_PCI_BRIDGE_IO_BASE_UPPER16);
  }

  return Window;
}

/**
  A bridge window is usable when it is enabled (limit not below base) and
  lies inside the window of the bus above.
**/
bool
WindowFitsParent (
  const DECODE_WINDOW  &Window,
  const DECODE_WINDOW  &Parent
  )
{
  if (Window.Limit < Window.Base) {
    return false;
  }

  if ((Window.Base < Parent.Base) || (Window.Base > Parent.Limit)) {
    return false;
  }

  return Window.Limit <= Parent.Limit;
}

/**
  A function other than 0 exists only in a multi-function device: one whose
  function 0 answers and sets the multi-function bit of its header type.
  A single-function device may answer at every function number with
  function 0's registers.

  @return true when Entry may name a function at Bus.
**/
bool
FunctionMayExist (
  UINTN                       Bus,
  const PCI_UART_DEVICE_INFO  &Entry
  )
{
  UINTN  Function0;

  if ((Entry.Function & PCI_FUNCTION_MASK) == 0) {
    return true;
  }

  Function0 = PCI_LIB_ADDRESS (Bus, Entry.Device, 0, 0);
  if (PciRead16 (Function0 + R_PCI_VENDOR_ID) == V_PCI_VENDOR_ID_NONE) {
    return false;
  }

  return (PciRead8 (Function0 + R_PCI_HEADER_TYPE) & B_PCI_HEADER_MULTI_FUNCTION) != 0;
}

/**
  Brings a function whose table entry names a PMCSR to power state D0, and
  waits the recovery time of the state it left.

  The PMCSR is written only when the capability 4 bytes before it is a
  power-management capability: a table that names another register (a
  vendor-specific capability, a root port's PCI Express capability) is
  handled as one that names none.

  @param[in] Device       PCI address of the function.
  @param[in] Entry        Its table entry.
  @param[in] ResetsOnly   Switch only a function in D3hot without
                          No_Soft_Reset, which the switch resets.

  @return true when the function was in a low-power state and was switched.
**/
bool
SetPowerStateD0 (
  UINTN                       Device,
  const PCI_UART_DEVICE_INFO  &Entry,
  bool                        ResetsOnly
  )
{
  const UINTN  Offset = Entry.PowerManagementStatusAndControlRegister;
  UINT16       Control;
  UINT32       Wait;

  if (Offset == 0) {
    return false;
  }

  Control = PciRead16 (Device + Offset);
  if ((Control & B_PCI_PMCSR_POWER_STATE) == 0) {
    return false;
  }

  if (ResetsOnly &&
      (((Control & B_PCI_PMCSR_POWER_STATE) != V_PCI_PMCSR_D3HOT) || ((Control & B_PCI_PMCSR_NO_SOFT_RESET) != 0)))
  {
    return false;
  }

  if ((Offset < PCI_PMCSR_CAPABILITY_OFFSET) ||
      (PciRead8 (Device + Offset - PCI_PMCSR_CAPABILITY_OFFSET) != V_PCI_CAPABILITY_ID_POWER_MANAGEMENT))
  {
    return false;
  }

  PciAnd16 (Device + Offset, (UINT16)~B_PCI_PMCSR_POWER_STATE);
  for (Wait = 0; Wait < mPowerStateRecoveryUs[Control & B_PCI_PMCSR_POWER_STATE]; Wait++) {
    IoRead8 (R_IO_DELAY_PORT);
  }

  return true;
}

}  // namespace

extern "C" {

UINT8
EFIAPI
SerialPortReadRegister (
  IN UINTN  Base,
  IN UINTN  Offset
  )
{
  const UINTN  Address = RegisterAddress (Base, Offset);

  if (UseMmio32 ()) {
    return (UINT8)MmioRead32 (Address);
  }

  if (PcdGetBool (PcdSerialUseMmio)) {
    return MmioRead8 (Address);
  }

  return IoRead8 (Address);
}

UINT8
EFIAPI
SerialPortWriteRegister (
  IN UINTN  Base,
  IN UINTN  Offset,
  IN UINT8  Value
  )
{
  const UINTN  Address = RegisterAddress (Base, Offset);

  if (UseMmio32 ()) {
    MmioWrite32 (Address, (UINT32)Value);
    return Value;
  }

  if (PcdGetBool (PcdSerialUseMmio)) {
    return MmioWrite8 (Address, Value);
  }

  return IoWrite8 (Address, Value);
}

UINT32
EFIAPI
SerialPortLibUpdatePciRegister32 (
  IN UINTN   PciAddress,
  IN UINT32  Value,
  IN UINT32  Mask
  )
{
  UINT32  Current;

  Current = PciRead32 (PciAddress) & Mask;
  if (Current != 0) {
    return Current;
  }

  //
  // What the BAR decodes is what it reads back: its size bits are
  // hard-wired to 0.
  //
  PciWrite32 (PciAddress, Value & Mask);
  return PciRead32 (PciAddress) & Mask;
}

UINTN
EFIAPI
GetSerialRegisterBase (
  VOID
  )
{
  const PCI_UART_DEVICE_INFO  *DeviceInfo;
  DECODE_WINDOW               Parent;
  DECODE_WINDOW               Window;
  UINTN                       Bus;
  UINTN                       ParentBus;
  UINTN                       ParentSubordinate;
  UINTN                       Subordinate;
  UINTN                       Uart;
  UINTN                       Bridge;
  UINTN                       Entry;
  UINTN                       BarIndex;
  UINT32                      Bar;
  UINT32                      BarMask;
  UINT32                      UartBase;
  UINT32                      UartWindowUnit;
  bool                        UartSwitchedOn;

  DeviceInfo = SerialPciDeviceTable ();
  if (DeviceInfo[0].Device == PCI_UART_DEVICE_INFO_END) {
    return (UINTN)PcdGet64 (PcdSerialRegisterBase);
  }

  //
  // Down the bridges: each must forward a bus range and a window of the
  // selected address space that lie inside those of the bus above.
  // Only reads are made here.
  //
  Parent            = PcdGetBool (PcdSerialUseMmio) ? mRootMemoryWindow : mRootIoWindow;
  Bus               = 0;
  ParentSubordinate = PCI_MAX_BUS;
  for (Entry = 0; DeviceInfo[Entry + 1].Device != PCI_UART_DEVICE_INFO_END; Entry++) {
    Bridge    = DeviceAddress (Bus, DeviceInfo[Entry]);
    ParentBus = Bus;
    if (!FunctionMayExist (Bus, DeviceInfo[Entry])) {
      return 0;
    }

    Bus         = PciRead8 (Bridge + R_PCI_BRIDGE_SECONDARY_BUS);
    Subordinate = PciRead8 (Bridge + R_PCI_BRIDGE_SUBORDINATE_BUS);
    //
    // The secondary bus lies below the bus the bridge sits on and within
    // the range the bridge above forwards; a bus number outside it is some
    // other path's, whatever answers there.
    //
    if ((Bus <= ParentBus) || (Bus > ParentSubordinate) || (Bus > Subordinate)) {
      return 0;
    }

    //
    // A function that is not there reads all ones, which in memory mode
    // passes every check below. Bus 0xFF is the only secondary bus such a
    // function gives, so only then is the vendor ID asked.
    //
    if ((Bus == PCI_BUS_ALL_ONES) && (PciRead16 (Bridge + R_PCI_VENDOR_ID) == V_PCI_VENDOR_ID_NONE)) {
      return 0;
    }

    Window = ReadBridgeWindow (Bridge);
    if (!WindowFitsParent (Window, Parent)) {
      return 0;
    }

    Parent            = Window;
    ParentSubordinate = Subordinate;
  }

  //
  // The UART: the first BAR of the selected kind, given the configured
  // base when it is empty.
  //
  Uart = DeviceAddress (Bus, DeviceInfo[Entry]);
  if (!FunctionMayExist (Bus, DeviceInfo[Entry])) {
    return 0;
  }

  //
  // Leaving D3hot without No_Soft_Reset resets the UART's configuration:
  // do it before its BARs are read and programmed, so that nothing set
  // below is lost.
  //
  UartSwitchedOn = SetPowerStateD0 (Uart, DeviceInfo[Entry], true);

  BarMask = PcdGetBool (PcdSerialUseMmio) ? B_PCI_BAR_MEMORY_ADDRESS : B_PCI_BAR_IO_ADDRESS;
  for (BarIndex = 0; BarIndex < PCI_BAR_COUNT; BarIndex++) {
    Bar = PciRead32 (Uart + R_PCI_BAR0 + 4 * BarIndex);
    //
    // No BAR reads all ones (bit 1 of an I/O BAR and memory type 11b are
    // reserved): nothing answers at this address.
    //
    if (Bar == V_PCI_ALL_ONES_32) {
      return 0;
    }

    if (IsBarOfSelectedSpace (Bar)) {
      break;
    }

    if (IsMemory64Bar (Bar)) {
      BarIndex++;
    }
  }

  if (BarIndex >= PCI_BAR_COUNT) {
    return 0;
  }

  //
  // A 64-bit memory BAR is used only while it decodes below 4 GB: the
  // windows checked here all end there, and the base is a 32-bit value.
  // One above 4 GB, or one without room for its upper half, is refused
  // before anything is written.
  //
  if (IsMemory64Bar (Bar) &&
      ((BarIndex + 1 == PCI_BAR_COUNT) || (PciRead32 (Uart + R_PCI_BAR0 + 4 * (BarIndex + 1)) != 0)))
  {
    return 0;
  }

  UartBase = SerialPortLibUpdatePciRegister32 (
               Uart + R_PCI_BAR0 + 4 * BarIndex,
               (UINT32)PcdGet64 (PcdSerialRegisterBase),
               BarMask
               );

  if (PcdGetBool (PcdSerialUseMmio)) {
    UartWindowUnit = (UartBase >> 16) & B_PCI_BRIDGE_MEMORY_ADDRESS;
  } else {
    UartWindowUnit = UartBase >> 12;
  }

  //
  // A BAR that holds no address even after the write decodes nothing.
  //
  if ((UartBase == 0) || (UartWindowUnit < Parent.Base) || (UartWindowUnit > Parent.Limit)) {
    return 0;
  }

  PciOr16 (Uart + R_PCI_COMMAND, DecodeEnableBit ());
  if (SetPowerStateD0 (Uart, DeviceInfo[Entry], false) || UartSwitchedOn) {
    //
    // Leaving a low-power state may have cleared the FIFO control; turn the
    // FIFOs back on without resetting them.
    //
    SerialPortWriteRegister (UartBase, R_UART_FCR, (UINT8)(PcdGet8 (PcdSerialFifoControl) & B_UART_FCR_WRITABLE));
  }

  //
  // Then the bridges, from the root bus down.
  //
  Bus = 0;
  for (Entry = 0; DeviceInfo[Entry + 1].Device != PCI_UART_DEVICE_INFO_END; Entry++) {
    Bridge = DeviceAddress (Bus, DeviceInfo[Entry]);
    PciOr16 (Bridge + R_PCI_COMMAND, DecodeEnableBit ());
    SetPowerStateD0 (Bridge, DeviceInfo[Entry], false);
    Bus = PciRead8 (Bridge + R_PCI_BRIDGE_SECONDARY_BUS);
  }

  return (UINTN)UartBase;
}

}
