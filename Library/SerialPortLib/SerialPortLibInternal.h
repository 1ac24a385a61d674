/** @file
  Internal definitions of the dual-UART SerialPortLib instance: the 16550
  register layout, the PCI registers of the UART walk, the device-table
  entry, and the register-access functions shared by its source files.
**/
#ifndef SERIAL_PORT_LIB_INTERNAL_H_
#define SERIAL_PORT_LIB_INTERNAL_H_

#include <Uefi/UefiBaseType.h>

//
// 16550 registers by index. With LCR.DLAB set, indices 0 and 1 reach the
// divisor latch instead.
//
constexpr UINTN R_UART_RXBUF = 0;  // read, DLAB = 0
constexpr UINTN R_UART_TXBUF = 0;  // write, DLAB = 0
constexpr UINTN R_UART_BAUD_LOW = 0;   // DLL, DLAB = 1
constexpr UINTN R_UART_BAUD_HIGH = 1;  // DLM, DLAB = 1
constexpr UINTN R_UART_IER = 1;
constexpr UINTN R_UART_IIR = 2;  // read
constexpr UINTN R_UART_FCR = 2;  // write
constexpr UINTN R_UART_LCR = 3;
constexpr UINTN R_UART_MCR = 4;
constexpr UINTN R_UART_LSR = 5;
constexpr UINTN R_UART_MSR = 6;

//
// Register bits.
//
constexpr UINT8 B_UART_LCR_DLAB = 0x80;       // divisor latch access
constexpr UINT8 B_UART_LCR_LINE_FORMAT = 0x3F;  // word length, stop bits, parity
constexpr UINT8 B_UART_FCR_FIFOE = 0x01;      // FIFOs enabled
constexpr UINT8 B_UART_FCR_FIFO64 = 0x20;     // 64-byte FIFO mode
// The only FCR bits ever written: the FIFO reset bits 1-2 stay clear, so
// bytes already queued are never thrown away.
constexpr UINT8 B_UART_FCR_WRITABLE = B_UART_FCR_FIFOE | B_UART_FCR_FIFO64;
constexpr UINT8 B_UART_IIR_FIFOS = 0xC0;  // FIFO status
// IIR bits 4-5: a 16550 reads both 0 and no compatible part sets both (a
// 16750 uses bit 5 alone for its 64-byte FIFO). Both set, as in the 0xFF
// of an I/O address nothing answers, means no UART is there.
constexpr UINT8 B_UART_IIR_RESERVED = 0x30;
// A line status of all ones: no UART answers, or one with every receive
// error, data and an idle transmitter at once; its IIR tells them apart.
constexpr UINT8 V_UART_LSR_ALL_ONES = 0xFF;
constexpr UINT8 B_UART_LSR_THRE = 0x20;   // holding register empty
constexpr UINT8 B_UART_LSR_TEMT = 0x40;   // holding and shift registers empty
constexpr UINT8 B_UART_MSR_CTS = 0x10;
constexpr UINT8 B_UART_MSR_DSR = 0x20;

//
// PCI configuration registers of the UART walk (type 0 and type 1 headers).
//
constexpr UINTN R_PCI_VENDOR_ID = 0x00;
constexpr UINTN R_PCI_COMMAND = 0x04;
constexpr UINTN R_PCI_HEADER_TYPE = 0x0E;
constexpr UINTN R_PCI_BAR0 = 0x10;
constexpr UINTN PCI_BAR_COUNT = 6;
constexpr UINTN R_PCI_BRIDGE_SECONDARY_BUS = 0x19;
constexpr UINTN R_PCI_BRIDGE_SUBORDINATE_BUS = 0x1A;
constexpr UINTN R_PCI_BRIDGE_IO_BASE = 0x1C;
constexpr UINTN R_PCI_BRIDGE_IO_LIMIT = 0x1D;
constexpr UINTN R_PCI_BRIDGE_MEMORY_BASE = 0x20;
constexpr UINTN R_PCI_BRIDGE_MEMORY_LIMIT = 0x22;
constexpr UINTN R_PCI_BRIDGE_IO_BASE_UPPER16 = 0x30;
constexpr UINTN R_PCI_BRIDGE_IO_LIMIT_UPPER16 = 0x32;

constexpr UINT16 B_PCI_COMMAND_IO_SPACE = 0x0001;
constexpr UINT16 B_PCI_COMMAND_MEMORY_SPACE = 0x0002;
constexpr UINT32 B_PCI_BAR_IO_SPACE = 0x00000001;
// Memory BAR type, bits 2-1: 10b is a 64-bit BAR whose next slot holds
// address bits 63-32.
constexpr UINT32 B_PCI_BAR_MEMORY_TYPE = 0x00000006;
constexpr UINT32 V_PCI_BAR_MEMORY_TYPE_64 = 0x00000004;
constexpr UINT32 B_PCI_BAR_IO_ADDRESS = 0xFFFFFFF8;
constexpr UINT32 B_PCI_BAR_MEMORY_ADDRESS = 0xFFFFFFF0;
constexpr UINT8 B_PCI_BRIDGE_IO_32BIT = 0x01;  // I/O base/limit: 32-bit addressing
constexpr UINT16 B_PCI_BRIDGE_MEMORY_ADDRESS = 0xFFF0;
constexpr UINT16 B_PCI_PMCSR_POWER_STATE = 0x0003;  // 0 = D0
constexpr UINT16 V_PCI_PMCSR_D3HOT = 0x0003;
// No_Soft_Reset: the function keeps its configuration from D3hot to D0.
constexpr UINT16 B_PCI_PMCSR_NO_SOFT_RESET = 0x0008;
constexpr UINT8 B_PCI_HEADER_MULTI_FUNCTION = 0x80;

// The PMCSR lies 4 bytes into the power-management capability (ID 01h).
constexpr UINT8 V_PCI_CAPABILITY_ID_POWER_MANAGEMENT = 0x01;
constexpr UINTN PCI_PMCSR_CAPABILITY_OFFSET = 4;

//
// What a configuration read gives when no function answers at the address.
//
constexpr UINT16 V_PCI_VENDOR_ID_NONE = 0xFFFF;
constexpr UINT32 V_PCI_ALL_ONES_32 = 0xFFFFFFFF;
constexpr UINTN PCI_BUS_ALL_ONES = 0xFF;
constexpr UINTN PCI_MAX_BUS = 0xFF;
constexpr UINT8 PCI_FUNCTION_MASK = 0x07;

//
// One entry of PcdSerialPciDeviceInfo: the bridges from the root bus down,
// then the UART, then an entry whose Device is PCI_UART_DEVICE_INFO_END.
// Packed: the table is a byte array of the build settings.
//
#pragma pack(push, 1)
struct PCI_UART_DEVICE_INFO {
  UINT8     Device;    // bits 0-4
  UINT8     Function;  // bits 0-2
  UINT16    PowerManagementStatusAndControlRegister;  // PMCSR offset; 0 = none
};
#pragma pack(pop)

static_assert (sizeof (PCI_UART_DEVICE_INFO) == 4, "PCI_UART_DEVICE_INFO is 4 bytes");
static_assert (OFFSET_OF (PCI_UART_DEVICE_INFO, Device) == 0, "PCI_UART_DEVICE_INFO.Device at 0");
static_assert (OFFSET_OF (PCI_UART_DEVICE_INFO, Function) == 1, "PCI_UART_DEVICE_INFO.Function at 1");
static_assert (
  OFFSET_OF (PCI_UART_DEVICE_INFO, PowerManagementStatusAndControlRegister) == 2,
  "PCI_UART_DEVICE_INFO.PowerManagementStatusAndControlRegister at 2"
  );
static_assert (alignof (PCI_UART_DEVICE_INFO) == 1, "the table is read from a byte array");

constexpr UINT8 PCI_UART_DEVICE_INFO_END = 0xFF;

extern "C" {

/**
  Reads one register of a UART with one access, under the stride, width and
  I/O-or-memory build settings.

  @param[in] Base    Base address of the UART.
  @param[in] Offset  Register index.

  @return The register's value (the low byte of a 32-bit access).
**/
UINT8
EFIAPI
SerialPortReadRegister (
  IN UINTN  Base,
  IN UINTN  Offset
  );

/**
  Writes one register of a UART with one access, under the same settings.

  @param[in] Base    Base address of the UART.
  @param[in] Offset  Register index.
  @param[in] Value   Value to write (zero-extended for a 32-bit access).

  @return Value.
**/
UINT8
EFIAPI
SerialPortWriteRegister (
  IN UINTN  Base,
  IN UINTN  Offset,
  IN UINT8  Value
  );

/**
  Fills an empty field of a 32-bit PCI configuration register.

  @param[in] PciAddress  PCI_LIB_ADDRESS of the register.
  @param[in] Value       Value to store while the field is empty.
  @param[in] Mask        Bits that make up the field.

  @return The field's value: the one it already held, or what it reads
          back after Value & Mask was written (bits the register does not
          implement, such as a BAR's size bits, read 0).
**/
UINT32
EFIAPI
SerialPortLibUpdatePciRegister32 (
  IN UINTN   PciAddress,
  IN UINT32  Value,
  IN UINT32  Mask
  );

/**
  Finds the configured UART: PcdSerialRegisterBase, or for a UART on a PCI
  bus the address its BAR decodes, after switching decoding and power on in
  the UART and the bridges above it.

  @return The UART's base address, in I/O or memory space as
          PcdSerialUseMmio says; 0 when a PCI UART cannot be reached.
**/
UINTN
EFIAPI
GetSerialRegisterBase (
  VOID
  );

}

#endif
