/** @file
  Platform hook of the serial port library: switches on the two serial
  logical devices of the board's Super I/O, COM1 at I/O 0x3F8 on IRQ 4 and
  COM2 at I/O 0x2F8 on IRQ 3, unless earlier firmware already has one of
  them active.

  The controller is reached through its configuration index/data pair at
  0x4E/0x4F with the ISA Plug and Play register layout. It must accept
  register accesses when the hook runs: no configuration-mode entry or exit
  sequence is written.
**/
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "PlatformHookReport.h"

namespace {

constexpr UINTN  SIO_INDEX_PORT = 0x4E;
constexpr UINTN  SIO_DATA_PORT  = 0x4F;

//
// ISA Plug and Play configuration registers.
//
constexpr UINT8  R_SIO_LOGICAL_DEVICE = 0x07;  // selects the device behind 0x30 and up
constexpr UINT8  R_SIO_ACTIVATE       = 0x30;
constexpr UINT8  R_SIO_BASE_ADDRESS_HIGH = 0x60;
constexpr UINT8  R_SIO_BASE_ADDRESS_LOW  = 0x61;
constexpr UINT8  R_SIO_PRIMARY_INTERRUPT = 0x70;

constexpr UINT8  B_SIO_ACTIVATE = 0x01;  // only this exact value counts as active

constexpr UINT8  SIO_COM1_LOGICAL_DEVICE = 0x03;  // placed at 0x3F8
constexpr UINT8  SIO_COM2_LOGICAL_DEVICE = 0x02;  // placed at 0x2F8

}  // namespace

struct SIO_REGISTER_PAIR {
  UINT8    Register;
  UINT8    Value;
};

static_assert (sizeof (SIO_REGISTER_PAIR) == 2, "SIO_REGISTER_PAIR is two bytes");
static_assert (OFFSET_OF (SIO_REGISTER_PAIR, Value) == 1, "SIO_REGISTER_PAIR.Value at 1");

//
// Both serial devices at their legacy resources, written in this order.
//
extern "C" CONST SIO_REGISTER_PAIR  mSioSerialInitTable[] = {
  { R_SIO_LOGICAL_DEVICE,    SIO_COM1_LOGICAL_DEVICE },
  { R_SIO_BASE_ADDRESS_HIGH, 0x03                    },
  { R_SIO_BASE_ADDRESS_LOW,  0xF8                    },
  { R_SIO_PRIMARY_INTERRUPT, 0x04                    },
  { R_SIO_ACTIVATE,          B_SIO_ACTIVATE          },
  { R_SIO_LOGICAL_DEVICE,    SIO_COM2_LOGICAL_DEVICE },
  { R_SIO_BASE_ADDRESS_HIGH, 0x02                    },
  { R_SIO_BASE_ADDRESS_LOW,  0xF8                    },
  { R_SIO_PRIMARY_INTERRUPT, 0x03                    },
  { R_SIO_ACTIVATE,          B_SIO_ACTIVATE          },
};

static_assert (sizeof (mSioSerialInitTable) / sizeof (mSioSerialInitTable[0]) == 10,
               "ten register writes enable both serial devices");

namespace {

inline VOID
SioWrite (
  UINT8  Register,
  UINT8  Value
  )
{
  IoWrite8 (SIO_INDEX_PORT, Register);
  IoWrite8 (SIO_DATA_PORT, Value);
}

inline UINT8
SioRead (
  UINT8  Register
  )
{
  IoWrite8 (SIO_INDEX_PORT, Register);
  return IoRead8 (SIO_DATA_PORT);
}

// Reads the activate register of one logical device; leaves it selected.
UINT8
ReadActivation (
  UINT8  LogicalDevice
  )
{
  SioWrite (R_SIO_LOGICAL_DEVICE, LogicalDevice);
  return SioRead (R_SIO_ACTIVATE);
}

/**
  The hook's decision: a device earlier firmware set up keeps its
  resources, so the table is written only when neither reads active.
**/
bool
SerialTableWanted (
  UINT8  Com1Activation,
  UINT8  Com2Activation
  )
{
  if (Com1Activation == B_SIO_ACTIVATE) {
    return false;
  }

  if (Com2Activation == B_SIO_ACTIVATE) {
    return false;
  }

  return true;
}

}  // namespace

extern "C" {

/**
  Enables both serial logical devices of the Super I/O at their legacy
  resources, unless either already reads active. Logical device 2 is left
  selected in every case.
**/
VOID
EFIAPI
EnableSioSerialPorts (
  VOID
  )
{
  UINT8  Com1Activation;
  UINT8  Com2Activation;

  Com1Activation = ReadActivation (SIO_COM1_LOGICAL_DEVICE);
  Com2Activation = ReadActivation (SIO_COM2_LOGICAL_DEVICE);

  if (!SerialTableWanted (Com1Activation, Com2Activation)) {
    return;
  }

  for (const SIO_REGISTER_PAIR &Pair : mSioSerialInitTable) {
    SioWrite (Pair.Register, Pair.Value);
  }
}

RETURN_STATUS
EFIAPI
PlatformHookSerialPortInitialize (
  VOID
  )
{
  EnableSioSerialPorts ();
  return RETURN_SUCCESS;
}

VOID
EFIAPI
PlatformHookSerialPortReport (
  OUT SIO_SERIAL_REPORT  *Report
  )
{
  static constexpr UINT8  Devices[] = { SIO_COM1_LOGICAL_DEVICE, SIO_COM2_LOGICAL_DEVICE };
  UINTN                   Index;
  UINTN                   Pair;

  *Report = SIO_SERIAL_REPORT {};
  for (Index = 0; Index < 2; Index++) {
    SIO_SERIAL_DEVICE_REPORT  &Device = Report->Device[Index];

    Device.LogicalDevice = Devices[Index];
    Device.Activation    = ReadActivation (Devices[Index]);
    Device.Base          = (UINT16)(SioRead (R_SIO_BASE_ADDRESS_HIGH) << 8);
    Device.Base         |= SioRead (R_SIO_BASE_ADDRESS_LOW);
    Device.Irq           = SioRead (R_SIO_PRIMARY_INTERRUPT);
    //
    // What the table sets for this device: the pairs after its selection.
    //
    for (Pair = 0; Pair < sizeof (mSioSerialInitTable) / sizeof (mSioSerialInitTable[0]); Pair++) {
      if ((mSioSerialInitTable[Pair].Register != R_SIO_LOGICAL_DEVICE) || (mSioSerialInitTable[Pair].Value != Devices[Index])) {
        continue;
      }

      for (Pair++; (Pair < sizeof (mSioSerialInitTable) / sizeof (mSioSerialInitTable[0])) &&
                   (mSioSerialInitTable[Pair].Register != R_SIO_LOGICAL_DEVICE); Pair++)
      {
        if (mSioSerialInitTable[Pair].Register == R_SIO_BASE_ADDRESS_HIGH) {
          Device.TableBase = (UINT16)((Device.TableBase & 0x00FF) | (mSioSerialInitTable[Pair].Value << 8));
        } else if (mSioSerialInitTable[Pair].Register == R_SIO_BASE_ADDRESS_LOW) {
          Device.TableBase = (UINT16)((Device.TableBase & 0xFF00) | mSioSerialInitTable[Pair].Value);
        } else if (mSioSerialInitTable[Pair].Register == R_SIO_PRIMARY_INTERRUPT) {
          Device.TableIrq = mSioSerialInitTable[Pair].Value;
        }
      }

      break;
    }
  }

  Report->WritesTable = SerialTableWanted (Report->Device[0].Activation, Report->Device[1].Activation);
}

}
