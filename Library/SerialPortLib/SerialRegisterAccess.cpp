/** @file
  Register access to the configured UART and the walk that reaches a UART
  on a PCI bus behind PCI-to-PCI bridges.

  The UART's registers are PcdSerialRegisterStride apart, in I/O space or
  (PcdSerialUseMmio) in memory space, where PcdSerialRegisterAccessWidth 32
  makes each access a 32-bit word. The walk keeps no state: every call
  checks the path again, and what an earlier call set up stays as it is.
**/
#include "SerialPortLibInternal.h"
#include "SerialPortLibReport.h"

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
  The walk of GetSerialRegisterBase, written once for two callers: the
  driver (every write made, nothing recorded) and the bring-up tool's
  report (READ_ONLY: configuration reads only; each write and wait goes to
  the report, and each check's outcome with it).

  Members named as the library functions stand in for them, so the walk
  reads as the driver's code whichever caller runs it.
**/
template <bool READ_ONLY>
class PCI_UART_WALK {
public:
  explicit PCI_UART_WALK (
    const PCI_UART_WALK_REPORT  *Report
    ) : mReport (Report)
  {
  }

  UINTN
  Run (
    VOID
    );

private:
  VOID
  Reached (
    UINTN  Entry,
    UINTN  Bus,
    UINTN  Address
    )
  {
    if constexpr (READ_ONLY) {
      mReport->Reached (mReport->Context, Entry, Bus, Address);
    }
  }

  VOID
  Note (
    UINTN    Entry,
    UINT8    Check,
    BOOLEAN  Passed,
    UINT32   Value = 0,
    UINT32   Base = 0,
    UINT32   Limit = 0,
    UINT32   Extra = 0
    )
  {
    if constexpr (READ_ONLY) {
      const PCI_UART_CHECK_RESULT  Result = { Entry, Check, Passed, Value, Base, Limit, Extra };

      mReport->Checked (mReport->Context, &Result);
    }
  }

  // A check that refuses the path: the walk gives 0.
  UINTN
  Refuse (
    UINTN   Entry,
    UINT8   Check,
    UINT32  Value = 0,
    UINT32  Base = 0,
    UINT32  Limit = 0,
    UINT32  Extra = 0
    )
  {
    Note (Entry, Check, FALSE, Value, Base, Limit, Extra);
    return 0;
  }

  VOID
  Write (
    UINTN   Address,
    UINT8   Width,
    UINT32  Value
    )
  {
    mReport->Write (mReport->Context, Address, Width, Value);
  }

  UINT16
  PciOr16 (
    UINTN   Address,
    UINT16  OrData
    )
  {
    if constexpr (READ_ONLY) {
      const UINT16  Value = (UINT16)(PciRead16 (Address) | OrData);

      Write (Address, sizeof (UINT16), Value);
      return Value;
    } else {
      return ::PciOr16 (Address, OrData);
    }
  }

  UINT16
  PciAnd16 (
    UINTN   Address,
    UINT16  AndData
    )
  {
    if constexpr (READ_ONLY) {
      const UINT16  Value = (UINT16)(PciRead16 (Address) & AndData);

      Write (Address, sizeof (UINT16), Value);
      return Value;
    } else {
      return ::PciAnd16 (Address, AndData);
    }
  }

  // The report makes no wait: the driver's recovery reads of port 0x84.
  UINT8
  IoRead8 (
    UINTN  Port
    )
  {
    if constexpr (READ_ONLY) {
      return 0;
    } else {
      return ::IoRead8 (Port);
    }
  }

  // A BAR that is empty (or reset by leaving D3hot) would be written: the
  // report takes the value written as what it reads back.
  UINT32
  SerialPortLibUpdatePciRegister32 (
    UINTN   PciAddress,
    UINT32  Value,
    UINT32  Mask
    )
  {
    if constexpr (READ_ONLY) {
      const UINT32  Current = mUartReset ? 0 : (PciRead32 (PciAddress) & Mask);

      if (Current != 0) {
        return Current;
      }

      Write (PciAddress, sizeof (UINT32), Value & Mask);
      return Value & Mask;
    } else {
      return ::SerialPortLibUpdatePciRegister32 (PciAddress, Value, Mask);
    }
  }

  UINT8
  SerialPortWriteRegister (
    UINTN  Base,
    UINTN  Offset,
    UINT8  Value
    )
  {
    if constexpr (READ_ONLY) {
      Write (Base + Offset * (UINTN)PcdGet32 (PcdSerialRegisterStride), 0, Value);
      return Value;
    } else {
      return ::SerialPortWriteRegister (Base, Offset, Value);
    }
  }

  bool
  SetPowerStateD0 (
    UINTN                       Device,
    const PCI_UART_DEVICE_INFO  &Entry,
    bool                        ResetsOnly
    );

  const PCI_UART_WALK_REPORT  *mReport;
  // Read-only run: the UART would have left D3hot without No_Soft_Reset,
  // which clears its BARs; they are taken as empty.
  bool                        mUartReset = false;
  UINTN                       mSwitchedDevice = 0;
};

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
template <bool READ_ONLY>
bool
PCI_UART_WALK<READ_ONLY>::SetPowerStateD0 (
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

  if constexpr (READ_ONLY) {
    // Already switched in this run: the driver finds it in D0.
    if (!ResetsOnly && mUartReset && (Device == mSwitchedDevice)) {
      return false;
    }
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
  if constexpr (READ_ONLY) {
    mSwitchedDevice = Device;
  }
  for (Wait = 0; Wait < mPowerStateRecoveryUs[Control & B_PCI_PMCSR_POWER_STATE]; Wait++) {
    IoRead8 (R_IO_DELAY_PORT);
  }

  return true;
}

template <bool READ_ONLY>
UINTN
PCI_UART_WALK<READ_ONLY>::Run (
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
    Reached (Entry, Bus, Bridge);
    if (!FunctionMayExist (Bus, DeviceInfo[Entry])) {
      return Refuse (Entry, PciUartCheckFunction);
    }

    Note (Entry, PciUartCheckFunction, TRUE);

    Bus         = PciRead8 (Bridge + R_PCI_BRIDGE_SECONDARY_BUS);
    Subordinate = PciRead8 (Bridge + R_PCI_BRIDGE_SUBORDINATE_BUS);
    //
    // The secondary bus lies below the bus the bridge sits on and within
    // the range the bridge above forwards; a bus number outside it is some
    // other path's, whatever answers there.
    //
    if ((Bus <= ParentBus) || (Bus > ParentSubordinate) || (Bus > Subordinate)) {
      return Refuse (Entry, PciUartCheckBusRange, (UINT32)Bus, (UINT32)ParentBus, (UINT32)ParentSubordinate,
                     (UINT32)Subordinate);
    }

    Note (Entry, PciUartCheckBusRange, TRUE, (UINT32)Bus, (UINT32)ParentBus, (UINT32)ParentSubordinate,
          (UINT32)Subordinate);

    //
    // A function that is not there reads all ones, which in memory mode
    // passes every check below. Bus 0xFF is the only secondary bus such a
    // function gives, so only then is the vendor ID asked.
    //
    if ((Bus == PCI_BUS_ALL_ONES) && (PciRead16 (Bridge + R_PCI_VENDOR_ID) == V_PCI_VENDOR_ID_NONE)) {
      return Refuse (Entry, PciUartCheckBusAnswers, V_PCI_VENDOR_ID_NONE);
    }

    Window = ReadBridgeWindow (Bridge);
    if (!WindowFitsParent (Window, Parent)) {
      return Refuse (Entry, PciUartCheckWindow, Window.Base, Parent.Base, Parent.Limit, Window.Limit);
    }

    Note (Entry, PciUartCheckWindow, TRUE, Window.Base, Parent.Base, Parent.Limit, Window.Limit);

    Parent            = Window;
    ParentSubordinate = Subordinate;
  }

  //
  // The UART: the first BAR of the selected kind, given the configured
  // base when it is empty.
  //
  Uart = DeviceAddress (Bus, DeviceInfo[Entry]);
  Reached (Entry, Bus, Uart);
  if (!FunctionMayExist (Bus, DeviceInfo[Entry])) {
    return Refuse (Entry, PciUartCheckFunction);
  }

  Note (Entry, PciUartCheckFunction, TRUE);

  //
  // Leaving D3hot without No_Soft_Reset resets the UART's configuration:
  // do it before its BARs are read and programmed, so that nothing set
  // below is lost.
  //
  UartSwitchedOn = SetPowerStateD0 (Uart, DeviceInfo[Entry], true);
  if constexpr (READ_ONLY) {
    mUartReset = UartSwitchedOn;
  }

  BarMask = PcdGetBool (PcdSerialUseMmio) ? B_PCI_BAR_MEMORY_ADDRESS : B_PCI_BAR_IO_ADDRESS;
  for (BarIndex = 0; BarIndex < PCI_BAR_COUNT; BarIndex++) {
    Bar = PciRead32 (Uart + R_PCI_BAR0 + 4 * BarIndex);
    //
    // No BAR reads all ones (bit 1 of an I/O BAR and memory type 11b are
    // reserved): nothing answers at this address.
    //
    if (Bar == V_PCI_ALL_ONES_32) {
      return Refuse (Entry, PciUartCheckBarAnswers, (UINT32)BarIndex, 0, 0, Bar);
    }

    if (IsBarOfSelectedSpace (Bar)) {
      break;
    }

    if (IsMemory64Bar (Bar)) {
      BarIndex++;
    }
  }

  if (BarIndex >= PCI_BAR_COUNT) {
    return Refuse (Entry, PciUartCheckBarKind, (UINT32)BarIndex);
  }

  Note (Entry, PciUartCheckBarKind, TRUE, (UINT32)BarIndex, 0, 0, Bar);

  //
  // A 64-bit memory BAR is used only while it decodes below 4 GB: the
  // windows checked here all end there, and the base is a 32-bit value.
  // One above 4 GB, or one without room for its upper half, is refused
  // before anything is written.
  //
  if (IsMemory64Bar (Bar) &&
      ((BarIndex + 1 == PCI_BAR_COUNT) || (PciRead32 (Uart + R_PCI_BAR0 + 4 * (BarIndex + 1)) != 0)))
  {
    return Refuse (Entry, PciUartCheckBarBelow4G, (UINT32)BarIndex);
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
    return Refuse (Entry, PciUartCheckBarInWindow, UartBase, Parent.Base, Parent.Limit, UartWindowUnit);
  }

  Note (Entry, PciUartCheckBarInWindow, TRUE, UartBase, Parent.Base, Parent.Limit, UartWindowUnit);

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
  return PCI_UART_WALK<false> (nullptr).Run ();
}

UINTN
EFIAPI
GetSerialRegisterBaseReport (
  IN CONST PCI_UART_WALK_REPORT  *Report
  )
{
  return PCI_UART_WALK<true> (Report).Run ();
}

}
