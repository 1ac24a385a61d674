/** @file
  SerialPortLib: byte output to the platform's serial ports.

  This driver's instance drives two 16550-compatible UARTs, COM1 at I/O
  0x3F8 and COM2 at I/O 0x2F8, and sends every byte to both of them.
**/
#ifndef SERIAL_PORT_LIB_H_
#define SERIAL_PORT_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/**
  Switches the serial ports on in the Super I/O and programs both UARTs to
  the configured line format and the baud rate selected by CMOS.

  @retval RETURN_SUCCESS       Both UARTs hold the configured settings.
  @retval RETURN_DEVICE_ERROR  The configured UART cannot be reached.
  @retval other                The platform hook failed; its status.
**/
RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID
  );

/**
  Sends bytes to both UARTs, or waits for both transmitters to drain.

  @param[in] Buffer         The bytes to send.
  @param[in] NumberOfBytes  How many; 0 asks for a flush.

  @return NumberOfBytes when every byte was sent; 0 for a NULL Buffer, for a
          flush, when the configured UART cannot be reached, or when its
          FIFOs are found off (bytes of earlier FIFO loads stay sent).
**/
UINTN
EFIAPI
SerialPortWrite (
  IN UINT8  *Buffer,
  IN UINTN  NumberOfBytes
  );

/**
  Tells whether the UART at SerialRegisterBase may be given a byte.

  @param[in] SerialRegisterBase  Base address of the UART.

  @retval TRUE   No flow control, or the modem-status lines allow sending.
  @retval FALSE  Hardware flow control holds the byte back.
**/
BOOLEAN
EFIAPI
SerialPortWritable (
  IN UINTN  SerialRegisterBase
  );

/**
  Serial part of the DebugLib instance's constructor: starts the serial
  ports before the first debug message.

  @return The status of SerialPortInitialize, unchanged.
**/
RETURN_STATUS
EFIAPI
BaseDebugLibSerialPortConstructor (
  VOID
  );

}

#endif
