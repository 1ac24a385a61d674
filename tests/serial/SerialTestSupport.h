/** @file
  Shared set-up of the serial tests: a board with the RTC CMOS, the Super
  I/O and both legacy UARTs, and an image loaded afresh whose serial
  functions are reached by name.
**/
#ifndef TESTS_SERIAL_SERIAL_TEST_SUPPORT_H_
#define TESTS_SERIAL_SERIAL_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <HostMachine/RtcCmos.h>
#include <HostMachine/SuperIo.h>
#include <HostMachine/Uart16550.h>

#include <Library/PciLib.h>
#include <Library/PlatformHookLib.h>
#include <Library/SerialPortLib.h>
#include <Library/SerialPortLib/SerialPortLibInternal.h>

#include <string>
#include <vector>

namespace serialtest {

constexpr UINT16 kCom1 = 0x3F8;
constexpr UINT16 kCom2 = 0x2F8;
// The shipped image's bound on each UART wait (status reads).
constexpr UINT64 kPollBudget = 200000;

// The library functions of one loaded image.
struct SerialImage {
  explicit SerialImage (const std::string &Name) : Image (host::ImagePath (Name)) {}

  template <typename T> T *Function (const char *Name) const
  {
    T *Address = Image.Get<T> (Name);
    if (Address == nullptr) {
      ADD_FAILURE () << "image does not export " << Name;
    }
    return Address;
  }

  host::LoadedImage                  Image;
  decltype (&::SerialPortInitialize) SerialPortInitialize =
      Function<decltype (::SerialPortInitialize)> ("SerialPortInitialize");
  decltype (&::SerialPortWrite)    SerialPortWrite = Function<decltype (::SerialPortWrite)> ("SerialPortWrite");
  decltype (&::SerialPortWritable) SerialPortWritable =
      Function<decltype (::SerialPortWritable)> ("SerialPortWritable");
  decltype (&::SerialPortReadRegister) SerialPortReadRegister =
      Function<decltype (::SerialPortReadRegister)> ("SerialPortReadRegister");
  decltype (&::SerialPortWriteRegister) SerialPortWriteRegister =
      Function<decltype (::SerialPortWriteRegister)> ("SerialPortWriteRegister");
  decltype (&::GetSerialRegisterBase) GetSerialRegisterBase =
      Function<decltype (::GetSerialRegisterBase)> ("GetSerialRegisterBase");
  decltype (&::PlatformHookSerialPortInitialize) PlatformHookSerialPortInitialize =
      Function<decltype (::PlatformHookSerialPortInitialize)> ("PlatformHookSerialPortInitialize");
  decltype (&::BaseDebugLibSerialPortConstructor) BaseDebugLibSerialPortConstructor =
      Function<decltype (::BaseDebugLibSerialPortConstructor)> ("BaseDebugLibSerialPortConstructor");
};

// The board around the image: CMOS, Super I/O and the two UARTs, in the
// shape the UARTs take (port I/O, or memory space with a stride).
struct Board {
  host::Machine Machine;
  host::RtcCmos Cmos;
  host::SuperIo Sio;
};

struct PortBoard : Board {
  host::PortUart16550 Com1{kCom1};
  host::PortUart16550 Com2{kCom2};

  PortBoard ()
  {
    Machine.Attach (Cmos);
    Machine.Attach (Sio);
    Machine.Attach (Com1);
    Machine.Attach (Com2);
  }
};

struct MmioBoard : Board {
  host::MmioUart16550 Com1;
  host::MmioUart16550 Com2;

  explicit MmioBoard (UINT32 Stride) : Com1 (kCom1, Stride), Com2 (kCom2, Stride)
  {
    Machine.Attach (Cmos);
    Machine.Attach (Sio);
    Machine.Attach (Com1);
    Machine.Attach (Com2);
  }
};

// Register ports of a UART at Base (stride 1).
constexpr UINT16 Thr (UINT16 Base)
{
  return Base + 0;
}
constexpr UINT16 Dll (UINT16 Base)
{
  return Base + 0;
}
constexpr UINT16 Dlm (UINT16 Base)
{
  return Base + 1;
}
constexpr UINT16 Ier (UINT16 Base)
{
  return Base + 1;
}
constexpr UINT16 Iir (UINT16 Base)
{
  return Base + 2;
}
constexpr UINT16 Fcr (UINT16 Base)
{
  return Base + 2;
}
constexpr UINT16 Lcr (UINT16 Base)
{
  return Base + 3;
}
constexpr UINT16 Mcr (UINT16 Base)
{
  return Base + 4;
}
constexpr UINT16 Lsr (UINT16 Base)
{
  return Base + 5;
}
constexpr UINT16 Msr (UINT16 Base)
{
  return Base + 6;
}

inline std::vector<host::PortAccess> UartLog (const host::Machine &Machine, UINT16 Base)
{
  return Machine.PortLogIn (Base, static_cast<UINT16> (Base + 7));
}

// The accesses both UARTs saw, in order.
inline std::vector<host::PortAccess> BothUartsLog (const host::Machine &Machine)
{
  std::vector<host::PortAccess> Log;
  for (const host::PortAccess &Access : Machine.PortLog ()) {
    if ((Access.Port >= kCom1 && Access.Port <= kCom1 + 7) || (Access.Port >= kCom2 && Access.Port <= kCom2 + 7)) {
      Log.push_back (Access);
    }
  }
  return Log;
}

// The accesses of a UART that already holds LCR (format 0x03, DLAB as
// given) and Divisor: the DLAB on/off pair and nothing else.
inline std::vector<host::PortAccess> DlabPairOnly (UINT16 Base, UINT8 LcrFound, UINT16 Divisor)
{
  using host::In8;
  using host::Out8;
  const UINT8 On = LcrFound | 0x80;
  return {In8 (Lcr (Base), LcrFound),
          In8 (Lcr (Base), LcrFound),
          Out8 (Lcr (Base), On),
          In8 (Dlm (Base), static_cast<UINT8> (Divisor >> 8)),
          In8 (Dll (Base), static_cast<UINT8> (Divisor)),
          In8 (Lcr (Base), On),
          Out8 (Lcr (Base), static_cast<UINT8> (On & 0x7F))};
}

// The full programming of a UART found with LcrFound and DivisorFound,
// idle transmitter, to Format (8N1 unless given) with Divisor, FCR Fifo
// (FIFOs on unless given), no interrupts.
inline std::vector<host::PortAccess> FullProgramming (UINT16 Base, UINT8 LcrFound, UINT16 DivisorFound, UINT16 Divisor,
                                                      UINT8 Format = 0x03, UINT8 Fifo = 0x01)
{
  using host::In8;
  using host::Out8;
  // The same look at LCR and the divisor as for a UART left alone, then the
  // wait for an idle transmitter and the programming.
  std::vector<host::PortAccess> Log = DlabPairOnly (Base, LcrFound, DivisorFound);
  Log.insert (Log.end (), {
      In8 (Lsr (Base), 0x60),
      Out8 (Lcr (Base), 0x80),
      Out8 (Dlm (Base), static_cast<UINT8> (Divisor >> 8)),
      Out8 (Dll (Base), static_cast<UINT8> (Divisor)),
      Out8 (Lcr (Base), Format),
      Out8 (Fcr (Base), 0x00),
      Out8 (Fcr (Base), Fifo),
      Out8 (Ier (Base), 0x00),
      Out8 (Mcr (Base), 0x00),
  });
  return Log;
}

// The accesses of a write of Text to idle UARTs whose configured UART
// (COM1) has its FIFOs on: before every LoadSize bytes the FIFO test and the
// TEMT waits on COM1 and then COM2, then each byte to COM1 and to COM2.
inline std::vector<host::PortAccess> IdleWrite (const std::string &Text, size_t LoadSize = 16)
{
  std::vector<host::PortAccess> Log;
  for (size_t Index = 0; Index < Text.size (); ++Index) {
    if (Index % LoadSize == 0) {
      Log.push_back (host::In8 (Iir (kCom1), 0xC1));
      Log.push_back (host::In8 (Lsr (kCom1), 0x60));
      Log.push_back (host::In8 (Lsr (kCom2), 0x60));
    }
    Log.push_back (host::Out8 (Thr (kCom1), static_cast<UINT8> (Text[Index])));
    Log.push_back (host::Out8 (Thr (kCom2), static_cast<UINT8> (Text[Index])));
  }
  return Log;
}

inline UINTN Write (const SerialImage &Image, std::string Text)
{
  return Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Text.data ()), Text.size ());
}

} // namespace serialtest

#endif
