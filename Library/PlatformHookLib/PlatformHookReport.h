/** @file
  The Super I/O hook's reads run for a report: what it finds of each
  serial logical device and whether it would write its table. The
  bring-up tool links this; the driver never calls it.
**/
#ifndef PLATFORM_HOOK_REPORT_H_
#define PLATFORM_HOOK_REPORT_H_

#include <Uefi/UefiBaseType.h>

///
/// One serial logical device as the hook's registers show it.
///
struct SIO_SERIAL_DEVICE_REPORT {
  UINT8     LogicalDevice;
  UINT8     Activation;   // register 0x30
  UINT16    Base;         // registers 0x60 (high), 0x61 (low)
  UINT8     Irq;          // register 0x70
  UINT16    TableBase;    // what the hook's table gives it
  UINT8     TableIrq;
};

struct SIO_SERIAL_REPORT {
  SIO_SERIAL_DEVICE_REPORT    Device[2];   // COM1 (logical device 3), COM2 (2)
  BOOLEAN                     WritesTable; // the hook would write its table
};

extern "C" {

/**
  Reads what the hook reads (and each device's base and IRQ), as the hook
  does: index writes to 0x4E and logical-device selections through 0x4F,
  no other write. Logical device 2 is left selected, as after the hook.

  @param[out] Report  What the registers hold and the hook's decision.
**/
VOID
EFIAPI
PlatformHookSerialPortReport (
  OUT SIO_SERIAL_REPORT  *Report
  );

}

#endif
