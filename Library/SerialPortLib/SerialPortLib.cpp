/** @file
  Dual-UART serial output: COM1 (I/O 0x3F8) and COM2 (I/O 0x2F8) are
  programmed alike and receive the same bytes in lockstep, COM1 first in
  every loop and every wait.

  Every wait on a UART is bounded by PcdSerialPollBudget status reads, so a
  UART that never reports its transmitter empty (a missing or wedged part
  reading 0x00) cannot hold start-up or a debug print. A working UART
  answers long before, and its waits cost exactly the reads it needs.

  A UART whose transmitter-empty wait runs out of its budget is given up:
  it gets no further waits and no further bytes until the next
  SerialPortInitialize, and the other UART goes on alone. So a wedged UART
  costs the boot one wait, not one per FIFO load of every message. A UART
  that answers is never given up.

  A port where nothing answers (COM2 on a board without it: unclaimed
  I/O reads 0xFF) passes every line-status wait, so a line status of all
  ones is checked against the IIR, whose reserved bits 4-5 no UART sets
  both of: such a port is given up at its first wait, never programmed,
  and never fed. A UART reading all ones in its IIR also fails the FIFO
  test.

  A flow-control wait that runs out is different: the far end may hold CTS
  off on purpose (a paused terminal), so no line is given up for it, and
  no byte is pushed at a receiver that asked to wait. The rest of that
  message is dropped instead (the write returns 0); the next message waits
  again. A held-off line thus costs at most one wait per message.
**/
#include "SerialPortLibInternal.h"
#include "SerialPortLibReport.h"

#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/PlatformHookLib.h>
#include <Library/SerialPortLib.h>

namespace {

constexpr UINTN  COM1_BASE = 0x3F8;
constexpr UINTN  COM2_BASE = 0x2F8;

//
// The RTC CMOS byte whose bits 1-2 select the baud rate of both UARTs.
//
constexpr UINTN  R_CMOS_INDEX              = 0x70;
constexpr UINTN  R_CMOS_DATA               = 0x71;
constexpr UINT8  CMOS_SERIAL_BAUD_SELECT   = 0x6F;  // bit 7 (NMI mask) stays clear
constexpr UINT8  B_CMOS_SERIAL_BAUD_SELECT = 0x06;
constexpr UINT32 UART_INPUT_BAUD_RATE      = 115200;  // divisor 1
constexpr UINTN  UART_FIFO_SIZE            = 16;      // 16550 transmit FIFO

// Baud rates by (selection byte & 0x06) >> 1.
constexpr UINT32  mSerialBaudRates[] = { 115200, 57600, 19200, 9600 };
static_assert (sizeof (mSerialBaudRates) / sizeof (mSerialBaudRates[0]) == (B_CMOS_SERIAL_BAUD_SELECT >> 1) + 1,
               "one rate per value of the selection bits");

static_assert (PcdGet32 (PcdSerialPollBudget) > 0, "each wait makes at least one status read");

constexpr UINTN  mUartBases[] = { COM1_BASE, COM2_BASE };
constexpr UINTN  UART_COUNT   = sizeof (mUartBases) / sizeof (mUartBases[0]);

//
// The UARTs given up on since the last SerialPortInitialize, by index in
// mUartBases (bit 0 COM1, bit 1 COM2).
//
UINT8  mAbsentUarts;

static_assert (UART_COUNT <= 8, "one bit per UART");

bool
IsPresent (
  UINTN  Index
  )
{
  return (mAbsentUarts & (1u << Index)) == 0;
}

/**
  Polls Condition until it holds, at most PcdSerialPollBudget times; the
  caller then goes on whether it held or not.
**/
template <typename CONDITION>
BOOLEAN
PollUntil (
  CONDITION  Condition
  )
{
  for (UINT32 Poll = 0; Poll < PcdGet32 (PcdSerialPollBudget); Poll++) {
    if (Condition ()) {
      return TRUE;
    }
  }

  return FALSE;
}

// No 16550-compatible UART sets both reserved IIR bits.
bool
IirFromAUart (
  UINT8  Iir
  )
{
  return (Iir & B_UART_IIR_RESERVED) != B_UART_IIR_RESERVED;
}

/**
  Waits until all Bits of the line status of UART Index are set, unless it
  has been given up on; gives it up when its budget runs out, or when
  nothing answers at its address (a line status and an IIR of all ones, as
  unclaimed I/O reads on a board without that port).

  @return FALSE when nothing answers at the UART's address; TRUE otherwise.
**/
BOOLEAN
WaitForLineStatus (
  UINTN  Index,
  UINT8  Bits
  )
{
  UINTN  Base = mUartBases[Index];
  UINT8  LineStatus;

  if (!IsPresent (Index)) {
    return TRUE;
  }

  LineStatus = 0;
  if (!PollUntil ([&] { LineStatus = SerialPortReadRegister (Base, R_UART_LSR); return (LineStatus & Bits) == Bits; })) {
    mAbsentUarts |= (UINT8)(1u << Index);
    return TRUE;
  }

  if ((LineStatus == V_UART_LSR_ALL_ONES) && !IirFromAUart (SerialPortReadRegister (Base, R_UART_IIR))) {
    mAbsentUarts |= (UINT8)(1u << Index);
    return FALSE;
  }

  return TRUE;
}

// Waits until UART Index, unless given up on, may be given a byte.
VOID
WaitForWritable (
  UINTN  Index
  )
{
  UINTN  Base = mUartBases[Index];

  if (IsPresent (Index)) {
    PollUntil ([=] { return SerialPortWritable (Base) != FALSE; });
  }
}

//
// Waits until either UART still in use may be given a byte, COM1 asked
// first. FALSE when the budget runs out first.
//
BOOLEAN
WaitForEitherWritable (
  VOID
  )
{
  return PollUntil (
           [] {
    return (IsPresent (0) && SerialPortWritable (COM1_BASE)) || (IsPresent (1) && SerialPortWritable (COM2_BASE));
  }
           );
}

/**
  The UART whose IIR gates the next FIFO load: the one at Base, unless it
  is COM1 or COM2 and given up (its IIR tells nothing, and reads 0x00 on a
  missing part); then the first UART still in use, which is the one whose
  FIFO the load fills. 0 when no UART is left.
**/
UINTN
FifoTestUart (
  UINTN  Base
  )
{
  UINTN  Index;

  for (Index = 0; Index < UART_COUNT; Index++) {
    if ((mUartBases[Index] == Base) && !IsPresent (Index)) {
      break;
    }
  }

  if (Index == UART_COUNT) {
    return Base;
  }

  for (Index = 0; Index < UART_COUNT; Index++) {
    if (IsPresent (Index)) {
      return mUartBases[Index];
    }
  }

  return 0;
}

// The FIFO test of every FIFO load: FIFOs on, in an IIR a UART gives.
bool
FifoTestPasses (
  UINT8  Iir
  )
{
  return !(((Iir & B_UART_IIR_FIFOS) == 0) || !IirFromAUart (Iir));
}

// Bytes pushed into each UART after one transmitter-empty wait.
constexpr UINTN
WriteFifoSize (
  VOID
  )
{
  if ((PcdGet8 (PcdSerialFifoControl) & B_UART_FCR_FIFOE) == 0) {
    return 1;
  }

  if ((PcdGet8 (PcdSerialFifoControl) & B_UART_FCR_FIFO64) != 0) {
    return PcdGet32 (PcdSerialExtendedTxFifoSize);
  }

  return UART_FIFO_SIZE;
}

static_assert (WriteFifoSize () > 0, "each FIFO load sends at least one byte, or a write would never end");

UINT8
ConfiguredLineFormat (
  VOID
  )
{
  return (UINT8)(PcdGet8 (PcdSerialLineControl) & B_UART_LCR_LINE_FORMAT);
}

/**
  Reads the baud-rate selection from CMOS and turns it into a divisor of the
  UART clock.
**/
UINT32
SelectedDivisor (
  VOID
  )
{
  UINT8  Selection;

  IoWrite8 (R_CMOS_INDEX, CMOS_SERIAL_BAUD_SELECT);
  Selection = IoRead8 (R_CMOS_DATA);
  return UART_INPUT_BAUD_RATE / mSerialBaudRates[(Selection & B_CMOS_SERIAL_BAUD_SELECT) >> 1];
}

/**
  Programs one UART to the configured line format and Divisor, unless it
  already holds both: then only its divisor latch is looked at, and its
  FIFOs and the bytes in them are left alone.

  READ_ONLY (the bring-up tool's report): the same tests, with the line
  status waited for whether or not the UART holds the settings (its first
  write would wait), LCR put back as found, nothing programmed, and what
  each test found in Check.
**/
template <bool READ_ONLY>
VOID
CheckUart (
  UINTN              Index,
  UINT32             Divisor,
  SERIAL_UART_CHECK  *Check
  )
{
  UINTN    Base = mUartBases[Index];
  BOOLEAN  Initialized;
  UINT32   CurrentDivisor;

  if constexpr (READ_ONLY) {
    Check->Base        = Base;
    Check->LineControl = SerialPortReadRegister (Base, R_UART_LCR);
  }

  Initialized = (SerialPortReadRegister (Base, R_UART_LCR) & B_UART_LCR_LINE_FORMAT) == ConfiguredLineFormat ();

  SerialPortWriteRegister (Base, R_UART_LCR, (UINT8)(SerialPortReadRegister (Base, R_UART_LCR) | B_UART_LCR_DLAB));
  CurrentDivisor  = (UINT32)SerialPortReadRegister (Base, R_UART_BAUD_HIGH) << 8;
  CurrentDivisor |= (UINT32)SerialPortReadRegister (Base, R_UART_BAUD_LOW);
  if constexpr (READ_ONLY) {
    SerialPortWriteRegister (Base, R_UART_LCR, Check->LineControl);
  } else {
    SerialPortWriteRegister (Base, R_UART_LCR, (UINT8)(SerialPortReadRegister (Base, R_UART_LCR) & ~B_UART_LCR_DLAB));
  }

  if (CurrentDivisor != Divisor) {
    Initialized = FALSE;
  }

  if constexpr (READ_ONLY) {
    Check->Divisor       = CurrentDivisor;
    Check->HoldsSettings = Initialized;
    Check->Answers       = WaitForLineStatus (Index, B_UART_LSR_THRE | B_UART_LSR_TEMT);
    Check->GivenUp       = !IsPresent (Index);
    Check->LineStatus    = SerialPortReadRegister (Base, R_UART_LSR);
    Check->InterruptId   = SerialPortReadRegister (Base, R_UART_IIR);
    Check->FifoTestPasses = FifoTestPasses (Check->InterruptId);
    if (PcdGetBool (PcdSerialUseHardwareFlowControl)) {
      Check->ModemStatus = SerialPortReadRegister (Base, R_UART_MSR);
      Check->Writable    = SerialPortWritable (Base);
    }

    return;
  }

  if (Initialized) {
    return;
  }

  //
  // Let the bytes already queued leave before the line settings change. A
  // port nothing answers at is not programmed.
  //
  if (!WaitForLineStatus (Index, B_UART_LSR_THRE | B_UART_LSR_TEMT)) {
    return;
  }

  SerialPortWriteRegister (Base, R_UART_LCR, B_UART_LCR_DLAB);
  SerialPortWriteRegister (Base, R_UART_BAUD_HIGH, (UINT8)(Divisor >> 8));
  SerialPortWriteRegister (Base, R_UART_BAUD_LOW, (UINT8)Divisor);
  SerialPortWriteRegister (Base, R_UART_LCR, ConfiguredLineFormat ());
  SerialPortWriteRegister (Base, R_UART_FCR, 0x00);
  SerialPortWriteRegister (Base, R_UART_FCR, (UINT8)(PcdGet8 (PcdSerialFifoControl) & B_UART_FCR_WRITABLE));
  // Polled mode: no interrupts; DTR, RTS, OUT1, OUT2 and loopback off.
  SerialPortWriteRegister (Base, R_UART_IER, 0x00);
  SerialPortWriteRegister (Base, R_UART_MCR, 0x00);
}

inline VOID
InitializeUart (
  UINTN   Index,
  UINT32  Divisor
  )
{
  CheckUart<false> (Index, Divisor, nullptr);
}

}  // namespace

extern "C" {

RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID
  )
{
  RETURN_STATUS  Status;
  UINT32         Divisor;

  Status = PlatformHookSerialPortInitialize ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  if (GetSerialRegisterBase () == 0) {
    return RETURN_DEVICE_ERROR;
  }

  //
  // Every UART gets a new chance; one still wedged is given up again by
  // its wait below (and is programmed all the same).
  //
  mAbsentUarts = 0;
  Divisor      = SelectedDivisor ();
  InitializeUart (0, Divisor);
  InitializeUart (1, Divisor);
  return RETURN_SUCCESS;
}

BOOLEAN
EFIAPI
SerialPortWritable (
  IN UINTN  SerialRegisterBase
  )
{
  UINT8  ModemStatus;

  if (!PcdGetBool (PcdSerialUseHardwareFlowControl)) {
    return TRUE;
  }

  ModemStatus = SerialPortReadRegister (SerialRegisterBase, R_UART_MSR) & (B_UART_MSR_DSR | B_UART_MSR_CTS);

  if (PcdGetBool (PcdSerialDetectCable)) {
    //
    // A cable must be present (DSR), and the far end ready (CTS).
    //
    return (BOOLEAN)(ModemStatus == (B_UART_MSR_DSR | B_UART_MSR_CTS));
  }

  //
  // Without cable detection an unconnected line (DSR clear) never blocks;
  // a connected one sends when the far end is ready.
  //
  return (BOOLEAN)(ModemStatus != B_UART_MSR_DSR);
}

UINTN
EFIAPI
SerialPortWrite (
  IN UINT8  *Buffer,
  IN UINTN  NumberOfBytes
  )
{
  UINTN  FifoBase;
  UINTN  Result;
  UINTN  Index;
  UINT8  Iir;

  if (Buffer == NULL) {
    return 0;
  }

  if (GetSerialRegisterBase () == 0) {
    return 0;
  }

  if (NumberOfBytes == 0) {
    //
    // Flush: both transmitters drained, both lines ready.
    //
    WaitForLineStatus (0, B_UART_LSR_THRE | B_UART_LSR_TEMT);
    WaitForLineStatus (1, B_UART_LSR_THRE | B_UART_LSR_TEMT);
    WaitForWritable (0);
    WaitForWritable (1);
    return 0;
  }

  Result = NumberOfBytes;
  while (NumberOfBytes != 0) {
    //
    // With the FIFOs off a load of more than one byte would overrun the
    // holding register: stop instead. A UART that can no longer be reached
    // is not probed at address 0, and a given-up one is not asked. An IIR
    // no UART gives (all ones) says nothing about FIFOs.
    //
    FifoBase = FifoTestUart (GetSerialRegisterBase ());
    if (FifoBase == 0) {
      Result = 0;
      break;
    }

    Iir = SerialPortReadRegister (FifoBase, R_UART_IIR);
    if (!FifoTestPasses (Iir)) {
      Result = 0;
      break;
    }

    WaitForLineStatus (0, B_UART_LSR_TEMT);
    WaitForLineStatus (1, B_UART_LSR_TEMT);
    if (!IsPresent (0) && !IsPresent (1)) {
      return 0;
    }

    for (Index = 0; (Index < WriteFifoSize ()) && (NumberOfBytes != 0); Index++) {
      if (!WaitForEitherWritable ()) {
        return 0;
      }

      if (IsPresent (0)) {
        SerialPortWriteRegister (COM1_BASE, R_UART_TXBUF, *Buffer);
      }

      if (IsPresent (1)) {
        SerialPortWriteRegister (COM2_BASE, R_UART_TXBUF, *Buffer);
      }

      Buffer++;
      NumberOfBytes--;
    }
  }

  return Result;
}

VOID
EFIAPI
SerialPortReport (
  IN  UINTN               RegisterBase,
  OUT SERIAL_PORT_REPORT  *Report
  )
{
  UINTN  Index;

  *Report              = SERIAL_PORT_REPORT {};
  Report->RegisterBase = RegisterBase;
  if (RegisterBase == 0) {
    return;
  }

  mAbsentUarts = 0;
  IoWrite8 (R_CMOS_INDEX, CMOS_SERIAL_BAUD_SELECT);
  Report->Selection = IoRead8 (R_CMOS_DATA);
  Report->Divisor   = SelectedDivisor ();
  for (Index = 0; Index < UART_COUNT; Index++) {
    CheckUart<true> (Index, Report->Divisor, &Report->Uart[Index]);
  }

  Report->FifoTestBase = FifoTestUart (RegisterBase);
  if (Report->FifoTestBase != 0) {
    Report->FifoTestIir    = SerialPortReadRegister (Report->FifoTestBase, R_UART_IIR);
    Report->FifoTestPasses = FifoTestPasses (Report->FifoTestIir);
  }
}

}
