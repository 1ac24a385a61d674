/** @file
  The PCI UART walk (images with a device table of two bridges and a UART,
  in I/O space and in memory space, and one with the UART alone on the root
  bus): bus and window checks down the bridges, function 0 of each
  multi-function device, BAR programming only when empty and the base its
  read-back gives, decoding and power switched on in the UART and then in
  the bridges from the root down, each power-state change followed by its
  recovery time, a UART leaving D3hot without No_Soft_Reset switched before
  it is programmed; every failed check gives 0.
**/
#include "PciTopologies.h"
#include "SerialTestSupport.h"

#include <HostMachine/PciExpress.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace serialtest {
namespace {

using host::MmioAccess;
using host::PciBarKind;
using host::PciExpressConfigSpace;


class PciUartIo : public ::testing::Test {
protected:
  PciTopology Pci{1};
  SerialImage Image{"SerialPciIo"};
};

TEST_F (PciUartIo, WalkChecksDownThenEnablesTheUartThenTheBridgesFromTheRoot)
{
  EXPECT_EQ (Image.GetSerialRegisterBase (), 0xE010u);

  EXPECT_EQ (
      Pci.Machine.MmioLog (),
      (std::vector<MmioAccess>{// Bridge A: function 0 of its device is there and multi-function.
                               R16 (kBridgeAFunction0, 0x8086), R8 (kBridgeAFunction0 + 0x0E, 0x81),
                               // Its buses, then the 16-bit I/O window, limit first.
                               R8 (kBridgeA + 0x19, 1), R8 (kBridgeA + 0x1A, 2), R8 (kBridgeA + 0x1D, 0xE0),
                               R8 (kBridgeA + 0x1C, 0xE0),
                               // Bridge B: the 32-bit form adds the upper-16 registers.
                               R8 (kBridgeB + 0x19, 2), R8 (kBridgeB + 0x1A, 2), R8 (kBridgeB + 0x1D, 0xE1),
                               R16 (kBridgeB + 0x32, 0), R8 (kBridgeB + 0x1C, 0xE1), R16 (kBridgeB + 0x30, 0),
                               // UART: function 0 as for A; D3hot with No_Soft_Reset: not switched yet.
                               R16 (kUartFunction0, 0x8086), R8 (kUartFunction0 + 0x0E, 0x80),
                               R16 (kUart + 0x84, 0x0B),
                               // Memory BAR 0 passed over, I/O BAR 1 empty, programmed and read back.
                               R32 (kUart + 0x10, 0), R32 (kUart + 0x14, 1), R32 (kUart + 0x14, 1),
                               W32 (kUart + 0x14, 0xE010), R32 (kUart + 0x14, 0xE011), R16 (kUart + 0x04, 0),
                               W16 (kUart + 0x04, 0x0001),
                               // D0, the PMCSR found in a power-management capability (ID 01h at 0x80).
                               R16 (kUart + 0x84, 0x0B), R8 (kUart + 0x80, 0x01), R16 (kUart + 0x84, 0x0B),
                               W16 (kUart + 0x84, 0x08),
                               // Bridges from the root down.
                               R16 (kBridgeA + 0x04, 0), W16 (kBridgeA + 0x04, 0x0001), R16 (kBridgeA + 0x44, 3),
                               R8 (kBridgeA + 0x40, 0x01), R16 (kBridgeA + 0x44, 3), W16 (kBridgeA + 0x44, 0),
                               R8 (kBridgeA + 0x19, 1),
                               R16 (kBridgeB + 0x04, 0), W16 (kBridgeB + 0x04, 0x0001), R8 (kBridgeB + 0x19, 2)}));
  // Back in D0 the UART gets its FIFOs on again, without a reset, once its
  // 10 ms of recovery have passed; bridge A gets its 10 ms as well.
  EXPECT_EQ (Pci.Machine.PortLog (),
             Delay (kD3hotRecovery) + std::vector<host::PortAccess>{host::Out8 (0xE012, 0x01)} + Delay (kD3hotRecovery));
  EXPECT_EQ (Pci.Uart.Uart.Fcr (), 0x01);
  EXPECT_EQ (Pci.Uart.Bar (0), 0u);
  EXPECT_EQ (Pci.Uart.Bar (1), 0xE011u);
  EXPECT_EQ (Pci.Uart.PowerState (), 0);
  EXPECT_EQ (Pci.BridgeA.PowerState (), 0);
}

TEST_F (PciUartIo, RepeatingTheWalkChangesNothingAlreadySet)
{
  ASSERT_EQ (Image.GetSerialRegisterBase (), 0xE010u);
  Pci.Machine.ClearLogs ();

  EXPECT_EQ (Image.GetSerialRegisterBase (), 0xE010u);

  EXPECT_EQ (Pci.Writes (), (std::vector<MmioAccess>{W16 (kUart + 0x04, 0x0001), W16 (kBridgeA + 0x04, 0x0001),
                                                     W16 (kBridgeB + 0x04, 0x0001)}));
  EXPECT_TRUE (Pci.Machine.PortLog ().empty ()) << "no FCR write for a UART already in D0";
}

TEST_F (PciUartIo, ABarHoldingAnAddressKeepsItAndThatAddressIsUsed)
{
  Pci.Uart.SetBar (1, PciBarKind::Io, 8, 0xE0A8);
  Pci.Uart.SetCommand (0x0004);

  EXPECT_EQ (Image.GetSerialRegisterBase (), 0xE0A8u);

  EXPECT_EQ (Pci.Uart.Bar (1), 0xE0A9u);
  EXPECT_EQ (Pci.Uart.Command (), 0x0005) << "the I/O bit is ORed in";
  EXPECT_EQ (Pci.Writes ().front (), W16 (kUart + 0x04, 0x0005));
  // Back from D3, the FIFOs are turned on at the address the BAR holds.
  EXPECT_EQ (Pci.Machine.PortLog (),
             Delay (kD3hotRecovery) + std::vector<host::PortAccess>{host::Out8 (0xE0AA, 0x01)} + Delay (kD3hotRecovery));
}

// Each state left is followed by its recovery time (PCI Power Management
// specification): none from D1, 200 us from D2, 10 ms from D3hot. Without
// No_Soft_Reset (as here) the UART leaves D3hot before it is programmed.
TEST (PciUartIoPower, EveryLowPowerStateIsBroughtToD0)
{
  const size_t Recovery[] = {0, 0, 200, kD3hotRecovery};
  for (UINT8 State : {0, 1, 2, 3}) {
    PciTopology Pci (1);
    SerialImage Image ("SerialPciIo");
    Pci.Uart.SetConfig (0x84, 2, State);
    Pci.BridgeA.SetConfig (0x44, 2, State);

    EXPECT_EQ (Image.GetSerialRegisterBase (), 0xE010u) << "D" << int (State);

    EXPECT_EQ (Pci.Uart.PowerState (), 0) << "D" << int (State);
    EXPECT_EQ (Pci.BridgeA.PowerState (), 0) << "D" << int (State);
    const std::vector<MmioAccess> Writes = Pci.Writes ();
    for (UINTN Pmcsr : {kUart + 0x84, kBridgeA + 0x44}) {
      EXPECT_EQ (std::count (Writes.begin (), Writes.end (), W16 (Pmcsr, 0)), State == 0 ? 0 : 1)
          << "D" << int (State) << " PMCSR written only out of D0";
    }
    // Only the UART, and only out of a low-power state, gets its FIFOs on
    // again, after its recovery.
    EXPECT_EQ (Pci.Machine.PortLog (),
               State == 0 ? std::vector<host::PortAccess>{}
                          : Delay (Recovery[State]) + std::vector<host::PortAccess>{host::Out8 (0xE012, 0x01)} +
                                Delay (Recovery[State]))
        << "D" << int (State);
    EXPECT_EQ (Pci.Uart.Uart.Fcr (), State == 0 ? 0x00 : 0x01) << "D" << int (State);
    EXPECT_TRUE (Pci.Uart.IoSpace ().Claims (0xE010)) << "D" << int (State) << ": the UART answers at the base";
  }
}

TEST_F (PciUartIo, SerialOutputUsesThePciUartForTheFifoTest)
{
  host::PortUart16550 Com1 (kCom1);
  host::PortUart16550 Com2 (kCom2);
  host::RtcCmos       Cmos;
  Pci.Machine.Attach (Com1);
  Pci.Machine.Attach (Com2);
  Pci.Machine.Attach (Cmos);
  std::string Message = "pci";

  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  Pci.Machine.ClearLogs ();
  EXPECT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 3u);

  EXPECT_EQ (Pci.Uart.Uart.IirReads (), 1u);
  EXPECT_EQ (Com1.IirReads (), 0u);
  EXPECT_EQ (Pci.Uart.Uart.Transmitted (), "") << "the bytes go to COM1 and COM2 only";
  EXPECT_EQ (Com1.Transmitted (), "pci");
  EXPECT_EQ (Com2.Transmitted (), "pci");
}

TEST_F (PciUartIo, AUartLostBetweenLoadsEndsTheWriteWithoutProbingAddressZero)
{
  host::PortUart16550 Com1 (kCom1);
  host::PortUart16550 Com2 (kCom2);
  Pci.Machine.Attach (Com1);
  Pci.Machine.Attach (Com2);
  Com1.Preset (0x03, 1);
  Com1.OnTransmit = [this, &Com1] (UINT8) {
    if (Com1.Transmitted ().size () == 16) {
      Pci.BridgeA.SetBusNumbers (0, 0, 0);
    }
  };
  std::string Message (20, 'q');

  EXPECT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 0u);

  EXPECT_EQ (Com1.Transmitted (), std::string (16, 'q'));
  EXPECT_TRUE (Pci.Machine.PortLogIn (0x0000, 0x0007).empty ());
}

TEST_F (PciUartIo, AnUnreachableUartStopsInitializeBeforeCmosAndWriteBeforeAnyUart)
{
  host::RtcCmos Cmos;
  Pci.Machine.Attach (Cmos);
  Pci.BridgeA.SetBusNumbers (0, 0, 0);
  std::string Message = "lost";

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_DEVICE_ERROR);
  EXPECT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 0u);
  EXPECT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), 0), 0u);

  for (const host::PortAccess &Access : Pci.Machine.PortLog ()) {
    EXPECT_TRUE (Access.Port == 0x4E || Access.Port == 0x4F) << "port 0x" << std::hex << Access.Port;
  }
}


// Walks the changed topology with the image of one mode (I/O or memory
// space): a refusal gives 0 after reads only (a failed range test leaves
// just BarWrite), and leaves decoding off everywhere and the ports alone; an
// acceptance switches Decode on in the UART and both bridges.
void ExpectWalkResult (const TopologyCase &Case, UINT32 Stride, const char *ImageName, MmioAccess BarWrite,
                       UINT16 Decode)
{
  PciTopology Pci (Stride);
  SerialImage Image (ImageName);
  Case.Change (Pci);
  if (Case.WrittenBar >= 0) {
    BarWrite.Address = kUart + 0x10 + 4 * Case.WrittenBar;
  }

  EXPECT_EQ (Image.GetSerialRegisterBase (), Case.Expected);

  // Of the UART's configuration space the walk touches only the command
  // register, the six BARs, the PMCSR and the ID of its capability (the
  // UART may sit on another bus).
  for (const MmioAccess &Access : Pci.Machine.MmioLog ()) {
    const UINTN Register = Access.Address & 0xFFF;
    if (Pci.Ecam.Claims (Access.Address) && (Access.Address & 0x7000) == (kUart & 0x7000) &&
        ((Access.Address >> 15) & 0x1F) == 0x02) {
      EXPECT_TRUE (Register == 0x04 || (Register >= 0x10 && Register < 0x28) || Register == 0x84 ||
                   (Register == 0x80 && !Access.Write))
          << "UART register 0x" << std::hex << Register;
    }
  }

  // A PMCSR is written only inside a power-management capability (ID 01h
  // four bytes before it).
  for (const MmioAccess &Access : Pci.Writes ()) {
    const UINTN Register = Access.Address & 0xFFF;
    if (Pci.Ecam.Claims (Access.Address) && (Register == 0x44 || Register == 0x84)) {
      EXPECT_EQ (Pci.Ecam.Read (Access.Address - 4, 1), 0x01u) << "PMCSR write at 0x" << std::hex << Access.Address;
    }
  }

  if (Case.Expected == 0) {
    std::vector<MmioAccess> Expected;
    if (Case.BarWritten) {
      Expected.push_back (BarWrite);
    }
    EXPECT_EQ (Pci.Writes (), Expected);
    EXPECT_EQ (Pci.Uart.Command () | Pci.BridgeA.Command () | Pci.BridgeB.Command (), 0);
    EXPECT_TRUE (Pci.Machine.PortLog ().empty ());
  } else {
    EXPECT_EQ (Pci.Uart.Command (), Decode);
    EXPECT_EQ (Pci.BridgeA.Command (), Decode);
    EXPECT_EQ (Pci.BridgeB.Command (), Decode);
    // What the walk programmed survived, and the UART answers at the base
    // returned (unless the table's PMCSR could not switch it on).
    if (Pci.Uart.PowerState () == 0) {
      EXPECT_TRUE (Decode == 0x0001 ? Pci.Uart.IoSpace ().Claims (static_cast<UINT16> (Case.Expected))
                                    : Pci.Uart.MemorySpace ().Claims (Case.Expected))
          << "no UART at the base returned";
    }
    // Apart from command registers and PMCSRs, only the BAR taken is written
    // (by register and value: the UART's bus may differ from kUart's).
    std::vector<std::pair<UINTN, UINT32>> BarWrites;
    for (const MmioAccess &Access : Pci.Writes ()) {
      const UINTN Register = Access.Address & 0xFFF;
      if (Pci.Ecam.Claims (Access.Address) && Register != 0x04 && Register != 0x44 && Register != 0x84) {
        BarWrites.emplace_back (Register, Access.Value);
      }
    }
    using WriteList = std::vector<std::pair<UINTN, UINT32>>;
    const WriteList Expected = Case.BarWritten ? WriteList{{BarWrite.Address & 0xFFF, BarWrite.Value}} : WriteList{};
    EXPECT_EQ (BarWrites, Expected);
  }
}

class PciUartIoTopology : public ::testing::TestWithParam<TopologyCase> {};

TEST_P (PciUartIoTopology, WalkResult)
{
  ExpectWalkResult (GetParam (), 1, "SerialPciIo", W32 (kUart + 0x14, 0xE010), 0x0001);
}

INSTANTIATE_TEST_SUITE_P (Topologies, PciUartIoTopology, ::testing::ValuesIn (kIoTopologies),
                          [] (const ::testing::TestParamInfo<TopologyCase> &Info) {
                            return std::string (Info.param.Name);
                          });

class PciUartMmio : public ::testing::Test {
protected:
  PciTopology Pci{4};
  SerialImage Image{"SerialPciMmio"};
};

TEST_F (PciUartMmio, WalkUsesMemoryWindowsAndTheFirstMemoryBar)
{
  EXPECT_EQ (Image.GetSerialRegisterBase (), 0x90000000u);

  EXPECT_EQ (Pci.Machine.MmioLog (),
             (std::vector<MmioAccess>{
                 R16 (kBridgeAFunction0, 0x8086), R8 (kBridgeAFunction0 + 0x0E, 0x81), R8 (kBridgeA + 0x19, 1),
                 R8 (kBridgeA + 0x1A, 2), R16 (kBridgeA + 0x22, 0x9FF0), R16 (kBridgeA + 0x20, 0x9000),
                 R8 (kBridgeB + 0x19, 2), R8 (kBridgeB + 0x1A, 2), R16 (kBridgeB + 0x22, 0x9000),
                 R16 (kBridgeB + 0x20, 0x9000), R16 (kUartFunction0, 0x8086), R8 (kUartFunction0 + 0x0E, 0x80),
                 R16 (kUart + 0x84, 0x0B), R32 (kUart + 0x10, 0), R32 (kUart + 0x10, 0), W32 (kUart + 0x10, 0x90000000),
                 R32 (kUart + 0x10, 0x90000000), R16 (kUart + 0x04, 0), W16 (kUart + 0x04, 0x0002),
                 R16 (kUart + 0x84, 0x0B), R8 (kUart + 0x80, 0x01), R16 (kUart + 0x84, 0x0B), W16 (kUart + 0x84, 0x08),
                 // FCR of the memory-mapped UART: register 2, 32 bits at base + 8.
                 W32 (0x90000008, 0x01), R16 (kBridgeA + 0x04, 0), W16 (kBridgeA + 0x04, 0x0002),
                 R16 (kBridgeA + 0x44, 3), R8 (kBridgeA + 0x40, 0x01), R16 (kBridgeA + 0x44, 3), W16 (kBridgeA + 0x44, 0),
                 R8 (kBridgeA + 0x19, 1), R16 (kBridgeB + 0x04, 0), W16 (kBridgeB + 0x04, 0x0002),
                 R8 (kBridgeB + 0x19, 2)}));
  EXPECT_EQ (Pci.Uart.Uart.Fcr (), 0x01);
  // The only port accesses: the UART's recovery, then bridge A's.
  EXPECT_EQ (Pci.Machine.PortLog (), Delay (2 * kD3hotRecovery));
}


class PciUartMmioTopology : public ::testing::TestWithParam<TopologyCase> {};

TEST_P (PciUartMmioTopology, WalkResult)
{
  ExpectWalkResult (GetParam (), 4, "SerialPciMmio", W32 (kUart + 0x10, 0x90000000), 0x0002);
}

INSTANTIATE_TEST_SUITE_P (Topologies, PciUartMmioTopology, ::testing::ValuesIn (kMemoryTopologies),
                          [] (const ::testing::TestParamInfo<TopologyCase> &Info) {
                            return std::string (Info.param.Name);
                          });

TEST (PciUartMmioOutput, FifoTestReadsThePciUartsIirAsAWord)
{
  PciTopology         Pci (4);
  host::MmioUart16550 Com1 (kCom1, 4);
  host::MmioUart16550 Com2 (kCom2, 4);
  Pci.Machine.Attach (Com1);
  Pci.Machine.Attach (Com2);
  SerialImage Image ("SerialPciMmio");
  ASSERT_EQ (Image.GetSerialRegisterBase (), 0x90000000u);
  Com1.Preset (0x03, 1);
  Com2.Preset (0x03, 1);
  Pci.Machine.ClearLogs ();
  std::string Message = "m";

  EXPECT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), 1), 1u);

  const auto &Log = Pci.Machine.MmioLog ();
  EXPECT_NE (std::find (Log.begin (), Log.end (), R32 (0x90000008, 0xC1)), Log.end ());
  EXPECT_EQ (Com1.Transmitted (), "m");
  EXPECT_EQ (Com2.Transmitted (), "m");
}

TEST (PciUartOnRootBus, NoBridgeIsExaminedAndTheRootWindowsApply)
{
  // BAR size, its address before the walk, the base expected. A BAR whose
  // read-back after the write is still empty (its size bits cover the whole
  // configured base) decodes nothing, although 0 lies in the root window.
  for (auto [BarSize, BarAddress, Expected] :
       {std::tuple<UINT32, UINT32, UINTN>{8, 0, 0xE010}, std::tuple<UINT32, UINT32, UINTN>{8, 0xF000, 0xF000},
        std::tuple<UINT32, UINT32, UINTN>{8, 0x10000, 0}, std::tuple<UINT32, UINT32, UINTN>{0x10000, 0, 0}}) {
    host::Machine         Machine;
    PciExpressConfigSpace Ecam;
    host::PciUart         Uart;
    Machine.Attach (Ecam);
    Ecam.Add (0, 3, 0, Uart);
    Uart.SetBar (0, PciBarKind::Io, BarSize, BarAddress);
    SerialImage Image ("SerialPciUartOnly");

    EXPECT_EQ (Image.GetSerialRegisterBase (), Expected) << "BAR 0x" << std::hex << BarAddress;

    const UINTN Function = PciExpressConfigSpace::Address (0, 3, 0, 0);
    for (const MmioAccess &Access : Machine.MmioLog ()) {
      EXPECT_EQ (Access.Address & ~(UINTN)0xFFF, Function) << "only the UART's configuration space";
    }
    EXPECT_EQ (Uart.Command (), Expected == 0 ? 0x0000 : 0x0001);
  }
}

// Nothing answers where the table puts the UART: its first BAR reads all
// ones, which no BAR can, and the walk ends there.
TEST (PciUartOnRootBus, AnAbsentUartEndsTheWalkAtItsFirstBar)
{
  host::Machine         Machine;
  PciExpressConfigSpace Ecam;
  Machine.Attach (Ecam);
  SerialImage Image ("SerialPciUartOnly");

  EXPECT_EQ (Image.GetSerialRegisterBase (), 0u);

  EXPECT_EQ (Machine.MmioLog (),
             (std::vector<MmioAccess>{R32 (PciExpressConfigSpace::Address (0, 3, 0, 0x10), 0xFFFFFFFF)}));
}

} // namespace
} // namespace serialtest
