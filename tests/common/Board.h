// The board a host test of the driver image runs on: the simulated machine
// and UEFI environment, the RTC CMOS, the board's miscellaneous ports, the
// Super I/O and the two UARTs (COM1 at 0x3F8, COM2 at 0x2F8), plus the
// image, loaded afresh for each board.
#ifndef TOLVEX_TESTS_COMMON_BOARD_H_
#define TOLVEX_TESTS_COMMON_BOARD_H_

#include <HostMachine/BoardPorts.h>
#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <HostMachine/RtcCmos.h>
#include <HostMachine/SuperIo.h>
#include <HostMachine/Uart16550.h>
#include <HostMachine/Uefi.h>

#include <memory>
#include <string>

namespace tolvex::test {

inline constexpr const char *kDriverImage = "TolvexRedfishInterfaceDxe";

// CMOS bytes 0x7A..0x7D: the fallback debug print error level, little-endian.
inline constexpr UINT8 kCmosDebugLevel = 0x7A;

struct Board {
  host::Machine       Machine;
  host::UefiSim       Uefi;
  host::RtcCmos       Cmos;
  host::BoardPorts    Ports;
  host::SuperIo       Sio;
  host::PortUart16550 Com1{0x3F8};
  host::PortUart16550 Com2{0x2F8};
  // Declared last: unloaded first, while the machine still exists.
  std::unique_ptr<host::LoadedImage> Image;

  Board ()
  {
    Machine.Attach (Cmos);
    Machine.Attach (Ports);
    Machine.Attach (Sio);
    Machine.Attach (Com1);
    Machine.Attach (Com2);
  }

  // The debug print error level the driver settles from CMOS when no build
  // setting or hand-off block gives one.
  void SetCmosDebugLevel (UINT32 Level) { Cmos.Set32 (kCmosDebugLevel, Level); }

  // Both UARTs as earlier firmware leaves them: 8N1, FIFOs on, at the
  // divisor given (1: 115200 baud, what CMOS selection 0 asks for).
  void PresetSerial (UINT16 Divisor = 1)
  {
    constexpr UINT8 kLine8N1 = 0x03;
    constexpr UINT8 kFifosOn = 0x07;
    Com1.Preset (kLine8N1, Divisor, kFifosOn);
    Com2.Preset (kLine8N1, Divisor, kFifosOn);
  }

  // Loads a fresh copy of the image (module globals zero); a previous copy
  // is unloaded first.
  host::LoadedImage &LoadImage (const std::string &Name = kDriverImage)
  {
    Image.reset ();
    Image = std::make_unique<host::LoadedImage> (host::ImagePath (Name));
    return *Image;
  }

  // Starts the loaded image (loading the driver image first if none is)
  // through _ModuleEntryPoint with the simulated system table.
  EFI_STATUS Start ()
  {
    if (!Image) {
      LoadImage ();
    }
    return Image->Start (Uefi);
  }

  // The interface of the first handle carrying Guid, found as a consumer
  // finds it (LocateProtocol); NULL when absent.
  template <typename T> T *Locate (const EFI_GUID &Guid)
  {
    EFI_GUID Copy = Guid;
    VOID    *Interface = nullptr;
    if (EFI_ERROR (Uefi.BootServices ()->LocateProtocol (&Copy, nullptr, &Interface))) {
      return nullptr;
    }
    return static_cast<T *> (Interface);
  }

  // What both UARTs transmitted so far.
  std::string Com1Text () const { return Com1.Transmitted (); }
  std::string Com2Text () const { return Com2.Transmitted (); }
  void        ClearSerial ()
  {
    Com1.ClearTransmitted ();
    Com2.ClearTransmitted ();
  }

  // Address of a global of the loaded image, or NULL.
  template <typename T> T *Symbol (const char *Name) const { return Image ? Image->Get<T> (Name) : nullptr; }
};

} // namespace tolvex::test

#endif
