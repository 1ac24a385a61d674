/** @file
  The serial port library's checks run for a report: the PCI UART walk and
  each UART's tests as the driver makes them, with configuration reads
  only. The bring-up tool links these with the library built under the
  board's settings; the driver never calls them, so its image does not
  hold them.
**/
#ifndef SERIAL_PORT_LIB_REPORT_H_
#define SERIAL_PORT_LIB_REPORT_H_

#include <Uefi/UefiBaseType.h>

///
/// The walk's checks, in the order it makes them for one table entry.
///
enum PCI_UART_CHECK : UINT8 {
  PciUartCheckFunction,      // a function other than 0 needs a multi-function function 0
  PciUartCheckBusRange,      // Value secondary, Base the bus the bridge is on, Limit the range above, Extra subordinate
  PciUartCheckBusAnswers,    // secondary bus 0xFF: the bridge's vendor ID is asked (Value)
  PciUartCheckWindow,        // Value/Extra the bridge's window base/limit, Base/Limit the window above
  PciUartCheckBarAnswers,    // Value the BAR index, Extra what it reads
  PciUartCheckBarKind,       // Value the index of the first BAR of the selected kind
  PciUartCheckBarBelow4G,    // a 64-bit BAR: Value its index, Extra its upper half
  PciUartCheckBarAddress,    // Value the base the BAR holds, or would hold after the driver's write
  PciUartCheckBarInWindow,   // Value the base in window units, Base/Limit the window above
};

///
/// One check's outcome.
///
struct PCI_UART_CHECK_RESULT {
  UINTN      Entry;     // index in the device table
  UINT8      Check;     // PCI_UART_CHECK
  BOOLEAN    Passed;
  UINT32     Value;
  UINT32     Base;
  UINT32     Limit;
  UINT32     Extra;
};

///
/// Where the walk's outcomes go. Every configuration write and every wait
/// the driver would make is reported through Write instead of being made.
///
struct PCI_UART_WALK_REPORT {
  VOID    *Context;
  // The walk reached table entry Entry on bus Bus, at PCI_LIB_ADDRESS Address.
  VOID    (*Reached)(VOID *Context, UINTN Entry, UINTN Bus, UINTN Address);
  VOID    (*Checked)(VOID *Context, CONST PCI_UART_CHECK_RESULT *Result);
  // A configuration write of Width bytes the driver would make (Address a
  // PCI_LIB_ADDRESS), or with Width 0 an I/O write to the UART at Address.
  VOID    (*Write)(VOID *Context, UINTN Address, UINT8 Width, UINT32 Value);
};

///
/// What the driver's tests find at one UART.
///
struct SERIAL_UART_CHECK {
  UINTN      Base;
  UINT8      LineControl;   // LCR as found (DLAB included)
  UINT32     Divisor;       // the divisor latch, read with DLAB set
  BOOLEAN    HoldsSettings; // the configured format and the selected divisor: left untouched
  BOOLEAN    Answers;       // the line-status wait did not find a port where nothing answers
  BOOLEAN    GivenUp;       // the driver gives this UART up (no further waits or bytes)
  UINT8      LineStatus;    // LSR after the wait
  UINT8      InterruptId;   // IIR
  BOOLEAN    FifoTestPasses;// IIR passes the FIFO test of every write
  UINT8      ModemStatus;   // MSR (read only with flow control built in)
  BOOLEAN    Writable;      // SerialPortWritable with flow control built in
};

///
/// What the driver's serial start-up and output would find now.
///
struct SERIAL_PORT_REPORT {
  UINT8                Selection;     // CMOS 0x6F
  UINT32               Divisor;       // the divisor it selects
  UINTN                RegisterBase;  // GetSerialRegisterBase's answer; 0: no serial output at all
  SERIAL_UART_CHECK    Uart[2];       // COM1, COM2
  UINTN                FifoTestBase;  // the UART whose IIR gates each write; 0 when none is left
  UINT8                FifoTestIir;
  BOOLEAN              FifoTestPasses;
};

extern "C" {

/**
  Runs the PCI UART walk of GetSerialRegisterBase with configuration reads
  only; each write and wait it would make goes to Report->Write.

  @param[in] Report  Where the walk's outcomes go.

  @return The base the driver would use: the BAR's address, or for an empty
          BAR the configured base it would write (the report cannot see
          what the BAR takes without writing it); 0 when a check refuses
          the path; PcdSerialRegisterBase without a device table.
**/
UINTN
EFIAPI
GetSerialRegisterBaseReport (
  IN CONST PCI_UART_WALK_REPORT  *Report
  );

/**
  Runs the driver's serial tests: the CMOS baud selection, each UART's
  "already programmed" test and line-status wait, the FIFO test and, when
  built in, the flow-control test. Writes only CMOS index 0x70 and, to read
  each divisor latch, LCR.DLAB on and back to the value found.

  @param[in]  RegisterBase  What the walk (or its report) gave; 0 stops
                            before the CMOS and the UARTs, as the driver does.
  @param[out] Report        What the tests found.
**/
VOID
EFIAPI
SerialPortReport (
  IN  UINTN               RegisterBase,
  OUT SERIAL_PORT_REPORT  *Report
  );

}

#endif
