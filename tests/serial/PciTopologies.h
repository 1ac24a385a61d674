/** @file
  The PCI topologies of the UART walk's tests, shared by the walk's own
  tests and the bring-up tool's report tests: the working path (two
  bridges and a UART, each with its function 0) and the tables of changes
  to it that the walk refuses or accepts, in I/O and in memory space.
**/
#ifndef TOLVEX_TESTS_SERIAL_PCI_TOPOLOGIES_H_
#define TOLVEX_TESTS_SERIAL_PCI_TOPOLOGIES_H_

#include <HostMachine/Machine.h>
#include <HostMachine/PciExpress.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

namespace serialtest {
namespace {

using host::MmioAccess;
using host::PciBarKind;
using host::PciExpressConfigSpace;

// ECAM addresses of the functions named by the variants' device table.
constexpr UINTN kBridgeA = PciExpressConfigSpace::Address (0, 0x1C, 4, 0);
constexpr UINTN kBridgeB = PciExpressConfigSpace::Address (1, 0x00, 0, 0);
constexpr UINTN kUart = PciExpressConfigSpace::Address (2, 0x02, 1, 0);
// Function 0 of the two multi-function devices.
constexpr UINTN kBridgeAFunction0 = PciExpressConfigSpace::Address (0, 0x1C, 0, 0);
constexpr UINTN kUartFunction0 = PciExpressConfigSpace::Address (2, 0x02, 0, 0);

// The walk's wait: reads of port 0x84, one microsecond each.
constexpr UINT16 kDelayPort = 0x84;
constexpr size_t kD3hotRecovery = 10000;
[[maybe_unused]] std::vector<host::PortAccess> Delay (size_t Reads)
{
  return std::vector<host::PortAccess> (Reads, host::In8 (kDelayPort, 0xFF));
}
[[maybe_unused]] std::vector<host::PortAccess> operator+ (std::vector<host::PortAccess> Left, const std::vector<host::PortAccess> &Right)
{
  Left.insert (Left.end (), Right.begin (), Right.end ());
  return Left;
}

constexpr MmioAccess R8 (UINTN Address, UINT32 Value)
{
  return {Address, 1, Value, false};
}
constexpr MmioAccess R16 (UINTN Address, UINT32 Value)
{
  return {Address, 2, Value, false};
}
constexpr MmioAccess W16 (UINTN Address, UINT32 Value)
{
  return {Address, 2, Value, true};
}
constexpr MmioAccess R32 (UINTN Address, UINT32 Value)
{
  return {Address, 4, Value, false};
}
constexpr MmioAccess W32 (UINTN Address, UINT32 Value)
{
  return {Address, 4, Value, true};
}

// Root bus -> bridge A (0:1C.4, PMCSR 0x44) -> bus 1 -> bridge B (1:00.0,
// 32-bit I/O form) -> bus 2 -> UART (2:02.1, PMCSR 0x84) with an empty
// memory BAR 0 and an empty I/O BAR 1. Both windows of both bridges hold
// the UART's configured base; A and the UART start in D3hot, the UART
// with No_Soft_Reset set (it keeps its configuration). Function 0 of A's
// and of the UART's device are there, each a multi-function device.
struct PciTopology {
  explicit PciTopology (UINT32 UartStride) : Uart (UartStride)
  {
    Machine.Attach (Ecam);
    Machine.Attach (Uart.IoSpace ());
    Machine.Attach (Uart.MemorySpace ());
    Ecam.Add (0, 0x1C, 4, BridgeA);
    Ecam.Add (1, 0x00, 0, BridgeB);
    Ecam.Add (2, 0x02, 1, Uart);
    Ecam.Add (0, 0x1C, 0, BridgeAFunction0);
    Ecam.Add (2, 0x02, 0, UartFunction0);
    BridgeAFunction0.SetConfig (0x0E, 1, 0x81);
    UartFunction0.SetConfig (0x0E, 1, 0x80);
    BridgeA.SetBusNumbers (0, 1, 2);
    BridgeA.SetIoWindow (0xE000, 0xEFFF);
    BridgeA.SetMemoryWindow (0x90000000, 0x9FFFFFFF);
    BridgeA.AddPowerManagement (0x44, 3);
    BridgeB.SetBusNumbers (1, 2, 2);
    BridgeB.SetIoWindow (0xE000, 0xEFFF);
    BridgeB.SetMemoryWindow (0x90000000, 0x900FFFFF);
    Uart.SetBar (0, PciBarKind::Memory, 0x1000);
    Uart.SetBar (1, PciBarKind::Io, 8);
    Uart.AddPowerManagement (0x84, 3, true);
  }

  std::vector<MmioAccess> Writes () const
  {
    std::vector<MmioAccess> Writes;
    std::copy_if (Machine.MmioLog ().begin (), Machine.MmioLog ().end (), std::back_inserter (Writes),
                  [] (const MmioAccess &Access) { return Access.Write; });
    return Writes;
  }

  host::Machine         Machine;
  PciExpressConfigSpace Ecam;
  host::PciBridge       BridgeA{false};
  host::PciBridge       BridgeB{true};
  host::PciUart         Uart;
  host::PciBridge       BridgeAFunction0{false};
  host::PciUart         UartFunction0;
};

// A change to the working topology that the walk must refuse (Expected 0)
// or accept.
struct TopologyCase {
  const char                         *Name;
  std::function<void (PciTopology &)> Change;
  UINTN                               Expected;
  bool                                BarWritten;      // the configured base goes into an empty BAR
  int                                 WrittenBar = -1; // which one, when not the mode's usual BAR
};

// GoogleTest prints a parameter by its fields, not its raw bytes (which
// include the padding after BarWritten).
void PrintTo (const TopologyCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

const TopologyCase kIoTopologies[] = {
    // Each refusal below is the only thing between the walk and a reachable
    // UART: here bridge B answers on bus 0 as well.
    {"BridgeSecondaryBusZero",
     [] (PciTopology &T) {
       T.BridgeA.SetBusNumbers (0, 0, 2);
       T.Ecam.Add (0, 0x00, 0, T.BridgeB);
     },
     0, false},
    // ... and the UART answers on bus 3 as well (which bridge A forwards).
    {"BridgeSecondaryAboveSubordinate",
     [] (PciTopology &T) {
       T.BridgeA.SetBusNumbers (0, 1, 3);
       T.BridgeB.SetBusNumbers (1, 3, 2);
       T.Ecam.Add (3, 0x02, 1, T.Uart);
       T.Ecam.Add (3, 0x02, 0, T.UartFunction0);
     },
     0, false},
    // Bus numbers that do not nest: bus 3 is not behind bridge A (1-2), so
    // the function answering there is on some other path.
    {"BridgeSecondaryBeyondTheBridgeAbove",
     [] (PciTopology &T) {
       T.BridgeB.SetBusNumbers (1, 3, 3);
       T.Ecam.Add (3, 0x02, 1, T.Uart);
       T.Ecam.Add (3, 0x02, 0, T.UartFunction0);
     },
     0, false},
    // ... and a bridge whose secondary bus is the bus it sits on.
    {"BridgeSecondaryIsItsOwnBus",
     [] (PciTopology &T) {
       T.BridgeB.SetBusNumbers (1, 1, 2);
       T.Ecam.Add (1, 0x02, 1, T.Uart);
       T.Ecam.Add (1, 0x02, 0, T.UartFunction0);
     },
     0, false},
    {"BridgeSecondaryAtTheTopOfTheBridgeAbove",
     [] (PciTopology &T) {
       T.BridgeA.SetBusNumbers (0, 1, 3);
       T.BridgeB.SetBusNumbers (1, 3, 3);
       T.Ecam.Add (3, 0x02, 1, T.Uart);
       T.Ecam.Add (3, 0x02, 0, T.UartFunction0);
     },
     0xE010, true},
    {"IoWindowDisabled", [] (PciTopology &T) { T.BridgeA.SetIoWindow (0xF000, 0xEFFF); }, 0, false},
    {"IoWindowDisabledJustBelowItsBase",
     [] (PciTopology &T) {
       T.BridgeA.SetIoWindow (0xD000, 0xEFFF);
       T.BridgeB.SetIoWindow (0xE000, 0xDFFF);
     },
     0, false},
    {"IoWindowBelowParent", [] (PciTopology &T) { T.BridgeB.SetIoWindow (0xD000, 0xEFFF); }, 0, false},
    {"IoWindowAboveParent", [] (PciTopology &T) { T.BridgeB.SetIoWindow (0xE000, 0xFFFF); }, 0, false},
    {"IoWindowStartsAboveParent", [] (PciTopology &T) { T.BridgeB.SetIoWindow (0xF000, 0xFFFF); }, 0, false},
    {"Io32WindowUpperBitsOutsideParent", [] (PciTopology &T) { T.BridgeB.SetIoWindow (0x1E000, 0x1EFFF); }, 0, false},
    {"OnlyMemoryBars",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 6; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Memory, 0x1000);
       }
     },
     0, false},
    {"BarAddressOutsideTheWindow", [] (PciTopology &T) { T.Uart.SetBar (1, PciBarKind::Io, 8, 0xD000); }, 0, false},
    {"ConfiguredBaseOutsideTheWindow",
     [] (PciTopology &T) {
       T.BridgeA.SetIoWindow (0xD000, 0xEFFF);
       T.BridgeB.SetIoWindow (0xD000, 0xDFFF);
     },
     0, true},
    {"IoWindowSpanningTheRootWindow", [] (PciTopology &T) { T.BridgeA.SetIoWindow (0x0000, 0xFFFF); }, 0xE010, true},
    {"IoBarAfterA64BitMemoryBar",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000); // BARs 0 and 1
       T.Uart.SetBar (2, PciBarKind::Io, 8);
     },
     0xE010, true, 2},
    // The upper half of a 64-bit memory BAR above 4 GB reads odd: it is no
    // I/O BAR, and keeps its value.
    {"UpperHalfOfA64BitMemoryBarIsNoIoBar",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000, 0x80000000);
       T.Uart.SetConfig (0x14, 4, 0x00000001);
       T.Uart.SetBar (2, PciBarKind::Io, 8);
     },
     0xE010, true, 2},
    {"SixtyFourBitMemoryBarInTheLastSlot",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 5; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Memory, 0x1000);
       }
       T.Uart.SetBar (5, PciBarKind::Memory64, 0x1000);
     },
     0, false},
    // A non-prefetchable 64-bit BAR (type bits 10b, bit 3 clear) has its
    // upper half in the next slot just the same.
    {"UpperHalfOfANonPrefetchable64BitMemoryBarIsNoIoBar",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000, 0x80000000);
       T.Uart.SetConfig (0x10, 4, 0x80000004);
       T.Uart.SetConfig (0x14, 4, 0x00000001);
       T.Uart.SetBar (2, PciBarKind::Io, 8);
     },
     0xE010, true, 2},
    // A 64-bit BAR in slots 4 and 5: its odd upper half is the last slot,
    // no I/O BAR, and the search ends with none.
    {"UpperHalfOfA64BitMemoryBarInTheLastSlotIsNoIoBar",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 4; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Memory, 0x1000);
       }
       T.Uart.SetBar (4, PciBarKind::Memory64, 0x1000, 0x80000000);
       T.Uart.SetConfig (0x24, 4, 0x00000001);
     },
     0, false},
    {"MemoryWindowNotLookedAtInIoMode", [] (PciTopology &T) { T.BridgeA.SetMemoryWindow (0xA0000000, 0x8FFFFFFF); },
     0xE010, true},
    // An empty 32-byte BAR keeps only address bits 15-5 of the configured
    // base: the UART decodes at the BAR's read-back, not at 0xE010.
    {"ThirtyTwoByteBarDecodesAtItsReadBack", [] (PciTopology &T) { T.Uart.SetBar (1, PciBarKind::Io, 32); }, 0xE000,
     true},
    // Leaving D3hot without No_Soft_Reset resets the BARs and the command
    // register: switched first, the UART keeps what is programmed after.
    {"UartInD3hotWithoutNoSoftReset", [] (PciTopology &T) { T.Uart.SetConfig (0x84, 2, 0x0003); }, 0xE010, true},
    // ... and an address the BAR held before is gone: the empty BAR gets the
    // configured base.
    {"AssignedBarLostLeavingD3hot",
     [] (PciTopology &T) {
       T.Uart.SetBar (1, PciBarKind::Io, 8, 0xE0A8);
       T.Uart.SetConfig (0x84, 2, 0x0003);
     },
     0xE010, true},
    // A PMCSR offset inside another capability is never written: a
    // vendor-specific capability (09h) at the UART's 0x80, a root port's PCI
    // Express capability (10h) at bridge A's 0x40. The walk goes on as for a
    // table that names no PMCSR.
    {"UartPmcsrInAVendorSpecificCapability", [] (PciTopology &T) { T.Uart.SetConfig (0x80, 1, 0x09); }, 0xE010, true},
    {"BridgePmcsrInAPciExpressCapability", [] (PciTopology &T) { T.BridgeA.SetConfig (0x40, 1, 0x10); }, 0xE010, true},
    // Function 0 is mandatory in a device, and functions 1-7 exist only when
    // it says it is multi-function: otherwise nothing at the UART's or the
    // bridge's function is there (a single-function device may answer at
    // every function number with function 0's registers).
    {"UartsFunctionZeroAbsent", [] (PciTopology &T) { T.Ecam.Remove (2, 0x02, 0); }, 0, false},
    {"UartsFunctionZeroSingleFunction", [] (PciTopology &T) { T.UartFunction0.SetConfig (0x0E, 1, 0x00); }, 0,
     false},
    {"BridgesFunctionZeroAbsent", [] (PciTopology &T) { T.Ecam.Remove (0, 0x1C, 0); }, 0, false},
    {"IoBarAfterFiveMemoryBars",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 5; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Memory, 0x1000);
       }
       T.Uart.SetBar (5, PciBarKind::Io, 8);
     },
     0xE010, true, 5},
};

const TopologyCase kMemoryTopologies[] = {
    {"MemoryWindowDisabled", [] (PciTopology &T) { T.BridgeB.SetMemoryWindow (0x90100000, 0x900FFFFF); }, 0, false},
    {"MemoryWindowBelowParent", [] (PciTopology &T) { T.BridgeB.SetMemoryWindow (0x80000000, 0x900FFFFF); }, 0, false},
    {"MemoryWindowAboveParent", [] (PciTopology &T) { T.BridgeB.SetMemoryWindow (0x90000000, 0xA00FFFFF); }, 0, false},
    {"OnlyIoBars",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 6; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Io, 8);
       }
     },
     0, false},
    {"BarAddressOutsideTheWindow", [] (PciTopology &T) { T.Uart.SetBar (0, PciBarKind::Memory, 0x1000, 0x90100000); },
     0, false},
    {"MemoryWindowSpanningTheRootWindow", [] (PciTopology &T) { T.BridgeA.SetMemoryWindow (0x00000000, 0xFFFFFFFF); },
     0x90000000, true},
    {"BarAddressInTheLastMegabyteOfTheWindow",
     [] (PciTopology &T) { T.Uart.SetBar (0, PciBarKind::Memory, 0x1000, 0x900FF000); }, 0x900FF000, false},
    {"SixtyFourBitPrefetchableMemoryBar",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000); // BARs 0 and 1
       T.Uart.SetBar (2, PciBarKind::Io, 8);
     },
     0x90000000, true},
    // A 64-bit BAR above 4 GB lies outside every window the walk checks:
    // refused before anything is written, whether its low half holds an
    // address or is empty (the configured base would then make it point
    // at 4 GB + base).
    {"SixtyFourBitBarAbove4G",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000, 0x90000000);
       T.Uart.SetConfig (0x14, 4, 0x00000001);
     },
     0, false},
    {"SixtyFourBitBarAbove4GWithAnEmptyLowHalf",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Memory64, 0x1000);
       T.Uart.SetConfig (0x14, 4, 0x00000001);
     },
     0, false},
    // An I/O BAR is never a 64-bit BAR, even when its address has bit 2 set
    // (a 4-byte I/O BAR at 0xE014 reads 0xE015, bits 2-1 = 10b): the next
    // slot is a BAR of its own.
    {"IoBarWithAddressBit2IsNo64BitBar",
     [] (PciTopology &T) {
       T.Uart.SetBar (0, PciBarKind::Io, 4, 0xE014);
       T.Uart.SetBar (1, PciBarKind::Memory, 0x1000);
     },
     0x90000000, true, 1},
    // A 64-bit BAR in the last two slots has room for its upper half.
    {"SixtyFourBitBarInTheLastTwoSlots",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 4; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Io, 8);
       }
       T.Uart.SetBar (4, PciBarKind::Memory64, 0x1000);
     },
     0x90000000, true, 4},
    {"SixtyFourBitBarWithoutRoomForItsUpperHalf",
     [] (PciTopology &T) {
       for (unsigned Bar = 0; Bar < 5; ++Bar) {
         T.Uart.SetBar (Bar, PciBarKind::Io, 8);
       }
       T.Uart.SetBar (5, PciBarKind::Memory64, 0x1000, 0x90000000);
     },
     0, false},
    // Absent functions read all ones, which passes the memory-mode checks
    // (bus 0xFF/0xFF, window 0xFFF0-0xFFF0); something answers on bus 0xFF
    // and already decodes inside that window. Bridge A absent at the root,
    // then bridge B absent below a bridge A forwarding buses 1-0xFF.
    {"AbsentBridgeAtTheRoot",
     [] (PciTopology &T) {
       T.Ecam.Remove (0, 0x1C, 4);
       T.Ecam.Remove (1, 0x00, 0);
       T.Ecam.Add (0xFF, 0x02, 1, T.Uart);
       T.Ecam.Add (0xFF, 0x02, 0, T.UartFunction0);
       T.Uart.SetBar (0, PciBarKind::Memory, 0x1000, 0xFFF00000);
     },
     0, false},
    {"AbsentBridgeBelowABridgeForwardingEveryBus",
     [] (PciTopology &T) {
       T.BridgeA.SetBusNumbers (0, 1, 0xFF);
       T.BridgeA.SetMemoryWindow (0x90000000, 0xFFFFFFFF);
       T.Ecam.Remove (1, 0x00, 0);
       T.Ecam.Add (0xFF, 0x02, 1, T.Uart);
       T.Ecam.Add (0xFF, 0x02, 0, T.UartFunction0);
       T.Uart.SetBar (0, PciBarKind::Memory, 0x1000, 0xFFF00000);
     },
     0, false},
    // A real bridge to bus 0xFF is no absent one.
    {"BridgeToBus0xFF",
     [] (PciTopology &T) {
       T.BridgeA.SetBusNumbers (0, 1, 0xFF);
       T.BridgeB.SetBusNumbers (1, 0xFF, 0xFF);
       T.Ecam.Add (0xFF, 0x02, 1, T.Uart);
       T.Ecam.Add (0xFF, 0x02, 0, T.UartFunction0);
       T.Uart.SetBar (0, PciBarKind::Memory, 0x1000, 0x90000000);
     },
     0x90000000, false},
    {"IoWindowNotLookedAtInMemoryMode", [] (PciTopology &T) { T.BridgeA.SetIoWindow (0xF000, 0xEFFF); }, 0x90000000,
     true},
};

} // namespace
} // namespace serialtest

#endif
