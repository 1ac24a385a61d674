/** @file
  The example board files of boards/, each built into an image: what their
  settings change on the simulated machine.

  PciUartBehindBridges: the UART found behind the board's root port and
  PCIe-to-PCI bridge, its empty I/O BAR programmed with the board's base,
  decoding and D0 switched on; a bridge window that misses the base stops
  the walk.
  ProductionFixedLevel: the level is the board's whatever a HOB or CMOS
  holds, the call-site gate keeps only errors and warnings, and a failed
  assertion reports and returns.
**/
#include "DebugStack.h"
#include "SerialTestSupport.h"

#include <HostMachine/PciExpress.h>

#include <Library/DebugLib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

namespace {

using host::PciBarKind;
using host::PciExpressConfigSpace;

constexpr UINT32 kBoardUartBase = 0xD000; // PcdSerialRegisterBase of the board

// The board's topology: root port 00:1C.0 (PMCSR 0x44) -> bus 1 ->
// PCIe-to-PCI bridge 01:00.0 -> bus 2 -> UART 02:03.0 (PMCSR 0x44, one
// empty I/O BAR). Root port and UART start in D3.
struct BoardPci {
  explicit BoardPci (UINT32 BridgeIoFirst)
  {
    Machine.Attach (Ecam);
    Machine.Attach (Uart.IoSpace ());
    Ecam.Add (0, 0x1C, 0, RootPort);
    Ecam.Add (1, 0x00, 0, PciBridge);
    Ecam.Add (2, 0x03, 0, Uart);
    RootPort.SetBusNumbers (0, 1, 2);
    RootPort.SetIoWindow (0xD000, 0xDFFF);
    RootPort.AddPowerManagement (0x44, 3);
    PciBridge.SetBusNumbers (1, 2, 2);
    PciBridge.SetIoWindow (BridgeIoFirst, BridgeIoFirst + 0xFFF);
    Uart.SetBar (0, PciBarKind::Io, 8);
    Uart.AddPowerManagement (0x44, 3);
  }

  host::Machine         Machine;
  PciExpressConfigSpace Ecam;
  host::PciBridge       RootPort{false};
  host::PciBridge       PciBridge{false};
  host::PciUart         Uart;
};

TEST (PciUartBehindBridgesBoard, TheWalkReachesTheUartAndProgramsItsEmptyBarWithTheBoardsBase)
{
  BoardPci                Pci (0xD000);
  serialtest::SerialImage Image ("BoardPciUartBehindBridges");

  EXPECT_EQ (Image.GetSerialRegisterBase (), kBoardUartBase);

  EXPECT_EQ (Pci.Uart.Bar (0), kBoardUartBase | 1) << "I/O BAR programmed";
  EXPECT_EQ (Pci.Uart.Command () & 0x0001, 0x0001) << "UART decodes I/O";
  EXPECT_EQ (Pci.RootPort.Command () & 0x0001, 0x0001);
  EXPECT_EQ (Pci.PciBridge.Command () & 0x0001, 0x0001);
  EXPECT_EQ (Pci.Uart.PowerState (), 0);
  EXPECT_EQ (Pci.RootPort.PowerState (), 0);
  // Back in D0 the UART's FIFOs are turned on again at the board's base,
  // after its 10 ms of recovery (reads of port 0x84); the root port's 10 ms
  // follow.
  std::vector<host::PortAccess> Expected (10000, host::In8 (0x84, 0xFF));
  Expected.push_back (host::Out8 (kBoardUartBase + 2, 0x01));
  Expected.insert (Expected.end (), 10000, host::In8 (0x84, 0xFF));
  EXPECT_EQ (Pci.Machine.PortLog (), Expected);
}

TEST (PciUartBehindBridgesBoard, ABridgeWindowThatMissesTheBaseStopsTheWalk)
{
  BoardPci                Pci (0xE000);
  serialtest::SerialImage Image ("BoardPciUartBehindBridges");

  EXPECT_EQ (Image.GetSerialRegisterBase (), 0u);

  EXPECT_EQ (Pci.Uart.Bar (0), 1u) << "the BAR stays empty";
  EXPECT_EQ (Pci.Uart.PowerState (), 3);
}

constexpr UINT32 kProductionLevel = DEBUG_ERROR | DEBUG_WARN; // the board's level and call-site gate

TEST (ProductionFixedLevelBoard, TheLevelIsTheBoardsWhateverAHobOrCmosHolds)
{
  struct {
    const char *Source;
    bool        LevelHob;
  } const Cases[] = {{"CMOS holds all ones", false}, {"a generic-variable HOB holds DEBUG_INFO", true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Source);
    debugtest::DebugStack Stack ("BoardProductionFixedLevel");
    Stack.Cmos.Set32 (0x7A, 0xFFFFFFFF);
    if (Case.LevelHob) {
      Stack.Hobs.AddGuidHob32 (debugtest::kGenericVariableGuid, DEBUG_INFO).End ();
      Stack.PublishHobList ();
    }
    Stack.Machine.ClearLogs ();
    Stack.LevelConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ());

    EXPECT_TRUE (Stack.Machine.PortLog ().empty ()) << "no CMOS read";
    EFI_DEBUG_MASK_PROTOCOL *Mask = Stack.DebugMask ();
    ASSERT_NE (Mask, nullptr);
    UINTN Reported = 0;
    EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
    EXPECT_EQ (Reported, kProductionLevel);
  }
}

TEST (ProductionFixedLevelBoard, TheCallSiteGateKeepsOnlyErrorsAndWarnings)
{
  debugtest::DebugStack Stack ("BoardProductionFixedLevel");

  EXPECT_TRUE (Stack.DebugPrintLevelEnabled (DEBUG_ERROR));
  EXPECT_TRUE (Stack.DebugPrintLevelEnabled (DEBUG_WARN));
  EXPECT_FALSE (Stack.DebugPrintLevelEnabled (DEBUG_INFO));
  EXPECT_FALSE (Stack.DebugPrintLevelEnabled (DEBUG_INIT | DEBUG_LOAD | DEBUG_VERBOSE));
  EXPECT_TRUE (Stack.DebugAssertEnabled ());
  EXPECT_TRUE (Stack.DebugPrintEnabled ());
}

std::jmp_buf gLeaveDeadLoop;

TEST (ProductionFixedLevelBoard, AFailedAssertionWritesItsLineAndReturns)
{
  debugtest::DebugStack Stack ("BoardProductionFixedLevel");
  Stack.Construct ();
  Stack.Machine.OnPause = [] () { std::longjmp (gLeaveDeadLoop, 1); };

  volatile bool Returned = false;  // set between setjmp and a possible longjmp
  if (setjmp (gLeaveDeadLoop) == 0) {
    Stack.DebugAssert ("Board.c", 12, "Ready");
    Returned = true;
  }
  Stack.Machine.OnPause = nullptr;

  EXPECT_TRUE (Returned) << "the assertion entered the dead loop";
  EXPECT_EQ (Stack.Machine.Breakpoints (), 0u);
  EXPECT_EQ (Stack.Com1.Transmitted (), "ASSERT [TolvexRedfishInterfaceDxe] Board.c(12): Ready\r\n");
  EXPECT_EQ (Stack.Com2.Transmitted (), Stack.Com1.Transmitted ());
}

} // namespace
