// bench-images: TolvexRedfishInterfaceDxe
/** @file
  Serial output cost in port accesses, counted on the simulated machine:
  per message byte for messages of several lengths with both UARTs ready,
  and for SerialPortInitialize when both UARTs already hold the line format
  and divisor and when neither does. Prints figures; asserts nothing. With
  --figures it prints the per-byte figures for scripts/bench, each against
  its floor: two THR writes per byte (one per UART) and, per FIFO load of
  16 bytes, the IIR read of the FIFO test and one LSR read per UART for the
  transmitter-empty wait.
**/
#include "Figures.h"

#include <Board.h>

#include <Library/SerialPortLib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tolvex::test::Board;

constexpr UINT16 kCom1 = 0x3F8;
constexpr UINT16 kCom2 = 0x2F8;

struct Counts {
  size_t SuperIo = 0;
  size_t Cmos = 0;
  size_t Uarts = 0;
  size_t Total = 0;
};

Counts Count (const host::Machine &Machine)
{
  Counts Result;
  for (const host::PortAccess &Access : Machine.PortLog ()) {
    ++Result.Total;
    if (Access.Port == 0x4E || Access.Port == 0x4F) {
      ++Result.SuperIo;
    } else if (Access.Port == 0x70 || Access.Port == 0x71) {
      ++Result.Cmos;
    } else if ((Access.Port >= kCom1 && Access.Port < kCom1 + 8) || (Access.Port >= kCom2 && Access.Port < kCom2 + 8)) {
      ++Result.Uarts;
    }
  }
  return Result;
}

template <typename T> T *Function (const host::LoadedImage &Image, const char *Name)
{
  T *Address = Image.Get<T> (Name);
  if (Address == nullptr) {
    std::fprintf (stderr, "image does not export %s\n", Name);
    std::exit (1);
  }
  return Address;
}

} // namespace

int main (int argc, char **argv)
{
  const std::string Path = host::ImagePath ("TolvexRedfishInterfaceDxe");
  const bool        Figures = bench::FiguresWanted (argc, argv);

  if (!Figures) {
    std::printf ("SerialPortWrite, both UARTs ready, FIFO loads of 16 bytes\n");
    std::printf ("  %6s  %14s  %16s  %s\n", "bytes", "port accesses", "accesses/byte",
                 "expected (2 THR per byte + IIR and two LSR per load)");
  }
  for (size_t Length : {1, 16, 17, 64, 255}) {
    Board             B;
    host::LoadedImage Image (Path);
    auto             *Initialize = Function<decltype (SerialPortInitialize)> (Image, "SerialPortInitialize");
    auto             *Write = Function<decltype (SerialPortWrite)> (Image, "SerialPortWrite");
    Initialize ();
    B.Machine.ClearLogs ();

    std::string Message (Length, 'x');
    Write (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ());

    const size_t Accesses = Count (B.Machine).Uarts;
    const size_t Expected = 2 * Length + 3 * ((Length + 15) / 16);
    if (Figures) {
      bench::Figure ("serial.host." + std::to_string (Length), static_cast<double> (Accesses) / Length,
                     static_cast<double> (Expected) / Length, bench::Reference::Floor,
                     "host: port accesses per byte, " + std::to_string (Length) + "-character message");
    } else {
      std::printf ("  %6zu  %14zu  %16.4f  %zu\n", Length, Accesses, static_cast<double> (Accesses) / Length, Expected);
    }
  }
  if (Figures) {
    return 0;
  }
  std::printf ("  long messages tend to 2 + 3/16 = %.4f accesses per byte\n\n", 2.0 + 3.0 / 16.0);

  std::printf ("SerialPortInitialize port accesses\n");
  std::printf ("  %-52s  %8s  %5s  %6s  %6s\n", "case", "SuperIO", "CMOS", "UARTs", "total");
  struct Case {
    const char *Name;
    bool        Programmed;
    bool        SioActive;
  } Cases[] = {{"both UARTs hold 8N1 and the divisor, Super I/O active", true, true},
               {"neither UART programmed, Super I/O inactive", false, false}};
  for (const Case &C : Cases) {
    Board             B;
    host::LoadedImage Image (Path);
    auto             *Initialize = Function<decltype (SerialPortInitialize)> (Image, "SerialPortInitialize");
    if (C.Programmed) {
      B.Com1.Preset (0x03, 1);
      B.Com2.Preset (0x03, 1);
    }
    if (C.SioActive) {
      B.Sio.SetActivation (2, 0x01);
      B.Sio.SetActivation (3, 0x01);
    }

    Initialize ();

    const Counts N = Count (B.Machine);
    std::printf ("  %-52s  %8zu  %5zu  %6zu  %6zu\n", C.Name, N.SuperIo, N.Cmos, N.Uarts, N.Total);
  }
  return 0;
}
