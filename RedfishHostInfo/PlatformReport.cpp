/** @file
  The platform report of the bring-up tool (-p): why a serial line is
  silent, in the driver's terms. Each verdict comes from the driver's own
  library code, built with the board's settings into this tool and run in
  its read-only form (the level's start-up rules, the Super I/O hook's
  reads and decision, the PCI UART walk, each UART's tests); this file only
  reads registers to show them and words the outcomes. docs/BRINGUP.md
  explains the lines; change both together.
**/
#include "PlatformReport.h"

#include "../Library/DebugPrintErrorLevelLib/DebugLevelReport.h"
#include "../Library/PlatformHookLib/PlatformHookReport.h"
#include "../Library/SerialPortLib/SerialPortLibInternal.h"
#include "../Library/SerialPortLib/SerialPortLibReport.h"

#include <Library/PcdLib.h>
#include <Library/PciLib.h>
#include <Library/PrintLib.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>

extern "C" {
// These GUID variables are defined with C linkage so that library sources built into this tool can
// refer to them by their plain names; the values come from the Guid headers.
EFI_GUID gEfiHobListGuid = EFI_HOB_LIST_GUID;
EFI_GUID gEfiGenericVariableGuid = EFI_GENERIC_VARIABLE_GUID;
EFI_GUID gDebugPrintErrorLevelHobGuid = DEBUG_PRINT_ERROR_LEVEL_HOB_GUID;

//
// The level settings as this build made them; the driver's copy may since
// have been patched in its binary.
//
#ifdef _PCD_VALUE_PcdDebugPrintErrorLevel
volatile UINT32 _gPcd_BinaryPatch_PcdDebugPrintErrorLevel = _PCD_VALUE_PcdDebugPrintErrorLevel;
#endif
#ifdef _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable
// The name is the one a patchable PCD is read through, so the PcdGet64 in ReportDebugLevel sees
// this variable. The guard leaves it undefined when the build supplies no value macro for it.
volatile UINT64 _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable =
    _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable;
#endif
}

namespace {

// Bit 63 marks the 64-bit NoConfigTable setting as holding a level. It is used here only to word
// the line; which source wins is decided by the library.
constexpr UINT64 DEBUG_LEVEL_VALUE_FLAG = 0x8000000000000000ULL;
// These limits bound what the report keeps, not how far the walk goes: the callbacks drop whatever
// comes after an array is full.
constexpr UINTN  MAX_WALK_ENTRIES = 16;
constexpr UINTN  MAX_WALK_CHECKS = 64;
constexpr UINTN  MAX_WALK_WRITES = 32;
// The rate that divisor 1 gives; BaudOf divides it by the divisor.
constexpr UINT32 UART_INPUT_BAUD_RATE = 115200;
constexpr UINT8  R_PCI_DEVICE_ID = 0x02;
constexpr UINT8  V_SIO_ACTIVE = 0x01;
constexpr CONST CHAR8 *mUartNames[] = {"COM1", "COM2"};

// Names the address space the UART registers are in. The same setting picks which bridge window is
// read and how WindowText scales it, so the word and the numbers agree.
CONST CHAR8 *Space ()
{
  return PcdGetBool (PcdSerialUseMmio) ? "memory" : "I/O";
}

// "BB:DD.F" of a PCI_LIB_ADDRESS.
struct PCI_NAME {
  // "BB:DD.F" takes 7 characters and a NUL. Callers pass PCI_NAME (Address).Text straight to
  // HostInfoPrint; the temporary lives until that full expression ends, so the pointer holds for
  // the call but must not be kept.
  CHAR8 Text[12];
  explicit PCI_NAME (UINTN Address)
  {
    // Bus is in bits 27-20, device in 19-15 and function in 14-12: 0x219000 gives "02:03.1". The
    // register offset in the low 12 bits is ignored, so the address of a register names its
    // function too.
    AsciiSPrint (Text, sizeof (Text), "%02X:%02X.%X", (UINT32)((Address >> 20) & 0xFF), (UINT32)((Address >> 15) & 0x1F),
                 (UINT32)((Address >> 12) & 0x7));
  }
};

// ----------------------------------------------------------------------
// Debug level
// ----------------------------------------------------------------------

struct LEVEL_CONTEXT {
  // Handed to ReportHob through the report's Context pointer. Count lets ReportDebugLevel tell,
  // after the library call, whether a level HOB was reported at all.
  CONST HOST_INFO_OUTPUT *Out;
  UINTN                   Count;
};

CONST CHAR8 *HobVerdict (UINT8 Verdict)
{
  switch (Verdict) {
  case DebugLevelHobTaken:
    return "taken: it settles the level";
  case DebugLevelHobRefused:
    return "refused: bit 63 set (later HOBs of this kind are passed over)";
  case DebugLevelHobPassedOver:
    return "passed over: an earlier HOB of this kind was refused";
  case DebugLevelHobTooShort:
    return "passed over: its data is shorter than its value";
  // A verdict other than the four above is worded as a HOB that comes after the settling one, so a
  // verdict added to the library needs its own case here.
  default:
    return "not read: an earlier HOB settles the level";
  }
}

// Callback for DebugPrintErrorLevelLibReport; it prints at once, so its lines land wherever the
// output stands at that call. Context must be the LEVEL_CONTEXT set in Report.Context. A
// generic-variable HOB is shown as 32 bits, the other kind in full so that bit 63 can be seen.
VOID ReportHob (VOID *Context, UINT8 Kind, UINT64 Value, UINT8 Verdict)
{
  auto *Level = (LEVEL_CONTEXT *)Context;
  Level->Count++;
  if (Kind == DebugLevelHobGenericVariable) {
    HostInfoPrint (*Level->Out, "    gEfiGenericVariableGuid HOB       0x%08X: %a", (UINT32)Value, HobVerdict (Verdict));
  } else {
    HostInfoPrint (*Level->Out, "    gDebugPrintErrorLevelHobGuid HOB  0x%016lX: %a", Value, HobVerdict (Verdict));
  }
}

/**
  The level: every source with what it holds and the one the rules take.

  @return TRUE when the level in use passes no message to the serial lines.
**/
BOOLEAN ReportDebugLevel (CONST HOST_INFO_OUTPUT &Out, EFI_SYSTEM_TABLE *SystemTable, BOOLEAN HaveMask, UINTN Mask)
{
  LEVEL_CONTEXT      Level = {&Out, 0};
  DEBUG_LEVEL_REPORT Report = {};
  Report.Context = &Level;
  Report.Hob = ReportHob;

  HostInfoPrint (Out, "Debug level");
  if (HaveMask) {
    HostInfoPrint (Out, "  current mask (Debug Mask protocol)  0x%08lX", (UINT64)Mask);
  } else {
    HostInfoPrint (Out, "  current mask (Debug Mask protocol)  not installed: is the driver loaded?");
  }

  CONST UINT32 Pcd = PcdGet32 (PcdDebugPrintErrorLevel);
  CONST UINT64 NoConfigTable = PcdGet64 (PcdDebugPrintErrorLevelNoConfigTable);
  HostInfoPrint (Out, "  PcdDebugPrintErrorLevel (as built)  0x%08X%a", Pcd,
                 Pcd != 0 ? "" : ": 0, the rules go on to the next source");
  HostInfoPrint (Out, "  level HOBs (configuration tables: %d)%a", (UINT32)SystemTable->NumberOfTableEntries,
                 SystemTable->NumberOfTableEntries == 0 ? ": none, the HOB list is not looked for" : "");
  // This call has to stay between the "level HOBs" heading and the lines below: ReportHob writes
  // its lines during it, and the Source, Level and HobList fields read from here on are filled in
  // by it.
  DebugPrintErrorLevelLibReport (SystemTable, &Report);
  // Only one of the three explanations is printed, the most basic first: no list, then a list the
  // build setting makes irrelevant, then a list without level HOBs. With no configuration tables
  // the heading has already said so.
  if (SystemTable->NumberOfTableEntries != 0) {
    if (!Report.HobListFound) {
      HostInfoPrint (Out, "    no HOB list in the configuration table");
    } else if (Pcd != 0) {
      HostInfoPrint (Out, "    not consulted: the build setting settles the level");
    } else if (Level.Count == 0) {
      HostInfoPrint (Out, "    none in the HOB list");
    }
    // Tested on its own, because a list can break off after level HOBs have already been reported.
    if (Report.HobListBroken) {
      HostInfoPrint (Out, "    the HOB list breaks off (a HOB shorter than its header): the rules stop there");
    }
  }
  HostInfoPrint (Out, "  PcdDebugPrintErrorLevelNoConfigTable 0x%016lX%a%a", NoConfigTable,
                 (NoConfigTable & DEBUG_LEVEL_VALUE_FLAG) != 0 ? ": bit 63 set, a level" : ": bit 63 clear, no level",
                 SystemTable->NumberOfTableEntries != 0 ? " (consulted only with no configuration tables)" : "");
  // The CMOS value is read and shown even when another source wins, so the reader sees what it
  // would give; the suffix tells the two cases apart.
  HostInfoPrint (Out, "  CMOS 0x7A-0x7D                      0x%08X%a", ReadCmosDebugLevel (),
                 Report.Source == DebugLevelSourceCmos ? "" : " (not consulted: an earlier source settles the level)");

  // CMOS is the last source in the rules, so it is the name left when none of the others matches.
  CONST CHAR8 *Source = "CMOS 0x7A-0x7D";
  if (Report.Source == DebugLevelSourcePcd) {
    Source = "PcdDebugPrintErrorLevel";
  } else if (Report.Source == DebugLevelSourceNoConfigTable) {
    Source = "PcdDebugPrintErrorLevelNoConfigTable";
  } else if (Report.Source == DebugLevelSourceHob) {
    Source = "the level HOB taken";
  }
  HostInfoPrint (Out, "  the rules take: %a, level 0x%08X", Source, Report.Level);
  // The mask is a UINTN and the level 32 bits wide, so only the low 32 bits are compared. Without
  // an installed mask there is nothing to compare.
  if (HaveMask && (UINT32)Mask != Report.Level) {
    HostInfoPrint (Out, "  the current mask differs from what the rules give: SetDebugMask was called since start-up"
                        " (or the driver's binary holds another PcdDebugPrintErrorLevel than this build)");
  }

  // The installed mask is what the driver filters with now, so it outranks the computed level,
  // which stands in only when no mask was found. Only 0 counts as silent: a level with few bits
  // set still returns FALSE, even if it passes little.
  CONST UINT32 InUse = HaveMask ? (UINT32)Mask : Report.Level;
  if (InUse == 0) {
    HostInfoPrint (Out, "  level 0: no message reaches COM1 or COM2");
  }
  return InUse == 0;
}

// ----------------------------------------------------------------------
// Super I/O
// ----------------------------------------------------------------------

VOID ReportSuperIo (CONST HOST_INFO_OUTPUT &Out)
{
  // The library fills in both the register values and the WritesTable decision; the code below
  // words that decision and does not work it out again.
  SIO_SERIAL_REPORT Report;
  PlatformHookSerialPortReport (&Report);

  HostInfoPrint (Out, "Super I/O at 0x4E/0x4F (the report writes only index 0x4E and the logical-device select, as the "
                      "hook's reads do)");
  // Stays TRUE only if activation, base and IRQ of both devices read all ones, which is what reads
  // give where nothing drives the bus. Such a device prints as "not active", since 0xFF is not
  // 0x01, so this separate line is needed to tell an absent chip from an inactive one.
  BOOLEAN AllOnes = TRUE;
  for (UINTN Index = 0; Index < 2; Index++) {
    CONST SIO_SERIAL_DEVICE_REPORT &Device = Report.Device[Index];
    HostInfoPrint (Out, "  logical device %d (%a): activation 0x%02X (%a), base 0x%04X, IRQ %d; the hook's table: 0x%04X, "
                        "IRQ %d",
                   Device.LogicalDevice, mUartNames[Index], Device.Activation,
                   Device.Activation == V_SIO_ACTIVE ? "active" : "not active", Device.Base, Device.Irq, Device.TableBase,
                   Device.TableIrq);
    AllOnes = AllOnes && Device.Activation == 0xFF && Device.Base == 0xFFFF && Device.Irq == 0xFF;
  }
  if (Report.WritesTable) {
    HostInfoPrint (Out, "  the hook writes its table at start-up (neither device reads active 0x01)");
  } else {
    HostInfoPrint (Out, "  the hook writes nothing: a device reads active (0x01), earlier firmware set it up");
  }
  if (AllOnes) {
    HostInfoPrint (Out, "  every register reads 0xFF: no Super I/O answers at 0x4E; the table's writes go nowhere, and COM1 and "
                        "COM2 work only where the board decodes them without it");
  }
}

// ----------------------------------------------------------------------
// PCI UART path
// ----------------------------------------------------------------------

struct WALK_ENTRY {
  UINTN Bus;
  UINTN Address;
};

// Width is the size in bytes of a configuration write. Width 0 marks a write to the UART itself;
// Address is then a UART address and not a PCI_LIB_ADDRESS, so it must not go through PCI_NAME.
struct WALK_WRITE {
  UINTN  Address;
  UINT8  Width;
  UINT32 Value;
};

// Filled by the three callbacks during the walk and printed by ReportPciPath afterwards, so that
// each entry's registers can be shown ahead of the checks made on it.
struct WALK_CONTEXT {
  WALK_ENTRY            Entries[MAX_WALK_ENTRIES];
  UINTN                 EntryCount;
  PCI_UART_CHECK_RESULT Checks[MAX_WALK_CHECKS];
  UINTN                 CheckCount;
  WALK_WRITE            Writes[MAX_WALK_WRITES];
  UINTN                 WriteCount;
  BOOLEAN               BarAssumed;
};

// The count is set from the entry's index and not incremented, so it stays right if an entry is
// reported twice. It relies on entries being reported in table order from 0; a skipped index would
// leave a zeroed slot inside the count.
VOID WalkReached (VOID *Context, UINTN Entry, UINTN Bus, UINTN Address)
{
  auto *Walk = (WALK_CONTEXT *)Context;
  if (Entry < MAX_WALK_ENTRIES) {
    Walk->Entries[Entry] = {Bus, Address};
    Walk->EntryCount = Entry + 1;
  }
}

VOID WalkChecked (VOID *Context, CONST PCI_UART_CHECK_RESULT *Result)
{
  auto *Walk = (WALK_CONTEXT *)Context;
  if (Walk->CheckCount < MAX_WALK_CHECKS) {
    Walk->Checks[Walk->CheckCount++] = *Result;
  }
}

VOID WalkWrite (VOID *Context, UINTN Address, UINT8 Width, UINT32 Value)
{
  auto *Walk = (WALK_CONTEXT *)Context;
  // This test comes before the capacity test so that BarAssumed is set even when the write itself
  // no longer fits in the array. Requiring a 4-byte width keeps out UART writes (width 0), whose
  // low address bits could fall in the BAR range by chance.
  if ((Width == sizeof (UINT32)) && ((Address & 0xFFF) >= R_PCI_BAR0) &&
      ((Address & 0xFFF) < R_PCI_BAR0 + 4 * PCI_BAR_COUNT)) {
    Walk->BarAssumed = TRUE;
  }
  if (Walk->WriteCount < MAX_WALK_WRITES) {
    Walk->Writes[Walk->WriteCount++] = {Address, Width, Value};
  }
}

// A bridge window in addresses: memory in 1 MB units (bits 15-4), I/O in 4 KB units.
VOID WindowText (CHAR8 *Text, UINTN Size, UINT32 Base, UINT32 Limit)
{
  if (PcdGetBool (PcdSerialUseMmio)) {
    // Base 0xFE10 and limit 0xFE20 give 0xFE100000-0xFE2FFFFF: the limit names the last 1 MB
    // block, so its low 20 bits are filled with ones to show the last address inside.
    AsciiSPrint (Text, Size, "%a window 0x%08X-0x%08X", Space (), Base << 16, (Limit << 16) | 0xFFFFF);
  } else {
    // Base 0xE and limit 0xE give 0xE000-0xEFFF, a single 4 KB block.
    AsciiSPrint (Text, Size, "%a window 0x%X-0x%X", Space (), Base << 12, (Limit << 12) | 0xFFF);
  }
}

/**
  What the registers of one table entry hold, read for the reader (the
  walk reads what its checks need).
**/
VOID ReportEntryRegisters (CONST HOST_INFO_OUTPUT &Out, UINTN Address, CONST PCI_UART_DEVICE_INFO &Info, BOOLEAN Bridge)
{
  HostInfoPrint (Out, "    vendor 0x%04X, device 0x%04X, header type 0x%02X, command 0x%04X", PciRead16 (Address + R_PCI_VENDOR_ID),
                 PciRead16 (Address + R_PCI_DEVICE_ID), PciRead8 (Address + R_PCI_HEADER_TYPE),
                 PciRead16 (Address + R_PCI_COMMAND));
  if (Bridge) {
    CHAR8  Window[64];
    UINT32 Base, Limit;
    // Both branches must leave Base and Limit in the units WindowText expects: the masked 16-bit
    // register for memory, a count of 4 KB blocks for I/O.
    if (PcdGetBool (PcdSerialUseMmio)) {
      Base = PciRead16 (Address + R_PCI_BRIDGE_MEMORY_BASE) & B_PCI_BRIDGE_MEMORY_ADDRESS;
      Limit = PciRead16 (Address + R_PCI_BRIDGE_MEMORY_LIMIT) & B_PCI_BRIDGE_MEMORY_ADDRESS;
    } else {
      UINT8 Low = PciRead8 (Address + R_PCI_BRIDGE_IO_BASE);
      UINT8 High = PciRead8 (Address + R_PCI_BRIDGE_IO_LIMIT);
      // The high nibble holds address bits 15-12. With 32-bit decoding the upper register adds
      // bits 31-16 above it: nibble 2 and upper half 0x0001 give 0x12, shown as 0x12000. The
      // capability bit is taken from the base register and applied to both ends.
      Base = Low >> 4;
      Limit = High >> 4;
      if ((Low & B_PCI_BRIDGE_IO_32BIT) != 0) {
        Base |= (UINT32)PciRead16 (Address + R_PCI_BRIDGE_IO_BASE_UPPER16) << 4;
        Limit |= (UINT32)PciRead16 (Address + R_PCI_BRIDGE_IO_LIMIT_UPPER16) << 4;
      }
    }
    WindowText (Window, sizeof (Window), Base, Limit);
    HostInfoPrint (Out, "    secondary bus 0x%02X, subordinate bus 0x%02X, %a",
                   PciRead8 (Address + R_PCI_BRIDGE_SECONDARY_BUS), PciRead8 (Address + R_PCI_BRIDGE_SUBORDINATE_BUS),
                   Window);
  } else {
    for (UINTN Index = 0; Index < PCI_BAR_COUNT; Index++) {
      UINT32 Bar = PciRead32 (Address + R_PCI_BAR0 + 4 * Index);
      // The raw value is printed for each slot. All ones gets no kind, because bit 0 of a read
      // that nothing answered says nothing about the BAR.
      HostInfoPrint (Out, "    BAR %d 0x%08X%a", (UINT32)Index, Bar,
                     Bar == V_PCI_ALL_ONES_32 ? "" : ((Bar & B_PCI_BAR_IO_SPACE) != 0 ? " (I/O)" : " (memory)"));
    }
  }
  // The PMCSR offset comes from the device table and is not searched for in the capability list.
  // The ID byte a fixed distance before it is therefore shown, to reveal whether the table points
  // at a power management capability on this device.
  CONST UINTN Pmcsr = Info.PowerManagementStatusAndControlRegister;
  if (Pmcsr == 0) {
    HostInfoPrint (Out, "    PMCSR: none in the table");
  } else {
    UINT16 Control = PciRead16 (Address + Pmcsr);
    UINT8  Capability = Pmcsr >= PCI_PMCSR_CAPABILITY_OFFSET ? PciRead8 (Address + Pmcsr - PCI_PMCSR_CAPABILITY_OFFSET) : 0;
    HostInfoPrint (Out, "    PMCSR at 0x%02X: 0x%04X (D%d%a); capability at 0x%02X: ID 0x%02X (%a)", (UINT32)Pmcsr, Control,
                   Control & B_PCI_PMCSR_POWER_STATE, (Control & B_PCI_PMCSR_NO_SOFT_RESET) != 0 ? ", No_Soft_Reset" : "",
                   (UINT32)(Pmcsr - PCI_PMCSR_CAPABILITY_OFFSET), Capability,
                   Capability == V_PCI_CAPABILITY_ID_POWER_MANAGEMENT
                       ? "power management"
                       : "not power management: the driver leaves the power state alone");
  }
}

/**
  One check in words: "ok: ..." when it passed, or its refusal, named by
  the function it stopped at.
**/
VOID ReportCheck (CONST HOST_INFO_OUTPUT &Out, CONST PCI_UART_CHECK_RESULT &Check, UINTN Address, UINT8 Function)
{
  CONST PCI_NAME Name (Address);
  CHAR8          Window[64];
  CHAR8          ParentWindow[64];

  // The result's fields change meaning with the check. For the bus range, Value is the secondary
  // bus, Base the bridge's own bus, Limit the highest bus forwarded from above and Extra the
  // subordinate bus. For a window, Value to Extra is the bridge's own and Base to Limit the one
  // above. For the BAR checks Value is the BAR's index, except in PciUartCheckBarInWindow, where
  // it is the base address.
  switch (Check.Check) {
  case PciUartCheckFunction:
    if (Check.Passed) {
      HostInfoPrint (Out, "    ok: function %d%a", Function,
                     Function == 0 ? "" : ", function 0 is a multi-function device");
    } else {
      // Clears the function bits to reach function 0 of the same device: 0x219000 becomes
      // 0x218000. The registers are read again because the refusal alone does not tell an absent
      // device from a single-function one.
      UINTN Function0 = Address & ~(UINTN)(PCI_FUNCTION_MASK << 12);
      if (PciRead16 (Function0 + R_PCI_VENDOR_ID) == V_PCI_VENDOR_ID_NONE) {
        HostInfoPrint (Out, "  %a: function 0 does not answer (vendor ID 0xFFFF): no function %d", Name.Text, Function);
      } else {
        HostInfoPrint (Out, "  %a: function 0 is single-function (header type 0x%02X): no function %d", Name.Text,
                       PciRead8 (Function0 + R_PCI_HEADER_TYPE), Function);
      }
    }
    return;
  case PciUartCheckBusRange:
    if (Check.Passed) {
      HostInfoPrint (Out, "    ok: secondary bus 0x%02X below bus 0x%02X, within the buses forwarded above (to 0x%02X) and "
                          "its subordinate bus 0x%02X",
                     Check.Value, Check.Base, Check.Limit, Check.Extra);
    } else if (Check.Value <= Check.Base) {
      // The refusals are tested one after another, so the last branch is reached by elimination.
      // Own bus 0x00, forwarded up to 0xFF, secondary 0x03 and subordinate 0x02 passes the first
      // two tests and ends there.
      HostInfoPrint (Out, "  %a: secondary bus 0x%02X is not below the bridge's own bus 0x%02X", Name.Text, Check.Value,
                     Check.Base);
    } else if (Check.Value > Check.Limit) {
      HostInfoPrint (Out, "  %a: secondary bus 0x%02X is outside the buses the bridge above forwards (to 0x%02X)",
                     Name.Text, Check.Value, Check.Limit);
    } else {
      HostInfoPrint (Out, "  %a: secondary bus 0x%02X is above its subordinate bus 0x%02X", Name.Text, Check.Value,
                     Check.Extra);
    }
    return;
  // Passed is not looked at here, nor for PciUartCheckBarAnswers and PciUartCheckBarBelow4G: these
  // cases have words for a refusal only, so the walk must report these checks only when they fail.
  case PciUartCheckBusAnswers:
    HostInfoPrint (Out, "  %a: secondary bus 0xFF: no function answers", Name.Text);
    return;
  case PciUartCheckWindow:
    WindowText (Window, sizeof (Window), Check.Value, Check.Extra);
    WindowText (ParentWindow, sizeof (ParentWindow), Check.Base, Check.Limit);
    if (Check.Passed) {
      HostInfoPrint (Out, "    ok: %a inside the %a above", Window, ParentWindow);
    } else if (Check.Extra < Check.Value) {
      // A limit below the base is how a PCI bridge closes a window. It is tested before
      // containment, since comparing a closed window with the one above would give a misleading
      // reason.
      HostInfoPrint (Out, "  %a: %a is off (its limit is below its base)", Name.Text, Window);
    } else {
      HostInfoPrint (Out, "  %a: %a is not inside the %a above", Name.Text, Window, ParentWindow);
    }
    return;
  case PciUartCheckBarAnswers:
    HostInfoPrint (Out, "  %a: BAR %d reads 0xFFFFFFFF: no function answers", Name.Text, Check.Value);
    return;
  case PciUartCheckBarKind:
    if (Check.Passed) {
      HostInfoPrint (Out, "    ok: BAR %d is the first %a BAR", Check.Value, Space ());
    } else {
      HostInfoPrint (Out, "  %a: no %a BAR", Name.Text, Space ());
    }
    return;
  case PciUartCheckBarBelow4G:
    // A 64-bit BAR takes two consecutive slots. One in the last slot has no partner, and this test
    // also keeps the other branch from reading the register after the BARs as an upper half.
    if (Check.Value + 1 == PCI_BAR_COUNT) {
      HostInfoPrint (Out, "  %a: BAR %d is a 64-bit BAR in the last slot: no room for its upper half", Name.Text,
                     Check.Value);
    } else {
      HostInfoPrint (Out, "  %a: BAR %d is a 64-bit BAR above 4 GB (upper half 0x%08X)", Name.Text, Check.Value,
                     PciRead32 (Address + R_PCI_BAR0 + 4 * static_cast<UINTN> (Check.Value + 1)));
    }
    return;
  case PciUartCheckBarInWindow:
    WindowText (ParentWindow, sizeof (ParentWindow), Check.Base, Check.Limit);
    if (Check.Passed) {
      HostInfoPrint (Out, "    ok: base 0x%X inside the %a above", Check.Value, ParentWindow);
    } else if (Check.Value == 0) {
      HostInfoPrint (Out, "  %a: the BAR holds no address even after the driver's write: it decodes nothing", Name.Text);
    } else {
      HostInfoPrint (Out, "  %a: base 0x%X is outside the %a above", Name.Text, Check.Value, ParentWindow);
    }
    return;
  // A check without a case here still shows up, by number, so a refusal is not lost from the
  // report.
  default:
    HostInfoPrint (Out, "  %a: refused by check %d", Name.Text, Check.Check);
    return;
  }
}

/**
  The PCI UART path, entry by entry.

  @return The base the driver would use; 0 when the walk refuses the path.
**/
UINTN ReportPciPath (CONST HOST_INFO_OUTPUT &Out)
{
  CONST auto *Table = (CONST PCI_UART_DEVICE_INFO *)PcdGetPtr (PcdSerialPciDeviceInfo);
  // An end marker in the first entry means there is no PCI path to walk. The base then comes from
  // the setting alone, and no callbacks are needed.
  if (Table[0].Device == PCI_UART_DEVICE_INFO_END) {
    UINTN Base = GetSerialRegisterBaseReport (nullptr);
    HostInfoPrint (Out, "Register base: 0x%lX (PcdSerialRegisterBase; this build has no PCI device table)", (UINT64)Base);
    return Base;
  }

  // Counts the entries before the end marker. The last one is the UART and those ahead of it are
  // bridges: a count of 3 means two bridges, then the UART.
  UINTN Count = 0;
  while (Table[Count].Device != PCI_UART_DEVICE_INFO_END) {
    Count++;
  }

  static WALK_CONTEXT  Walk;
  // Static storage keeps its contents between calls, so the counts and BarAssumed are cleared
  // here; otherwise a second report would add to the first one's records.
  Walk = WALK_CONTEXT{};
  PCI_UART_WALK_REPORT Report = {&Walk, WalkReached, WalkChecked, WalkWrite};
  HostInfoPrint (Out, "PCI UART path (%d bridge(s), then the UART; PCI Express window 0x%lX; configuration reads only)",
                 (UINT32)(Count - 1), (UINT64)PcdGet64 (PcdPciExpressBaseAddress));
  CONST UINTN Base = GetSerialRegisterBaseReport (&Report);

  // Next moves through the recorded checks once, across all entries. Each entry takes the run of
  // checks carrying its index, which relies on the walk reporting checks in entry order; one out
  // of order would stop the cursor and hide those after it.
  UINTN Next = 0;
  for (UINTN Entry = 0; Entry < Walk.EntryCount; Entry++) {
    CONST UINTN   Address = Walk.Entries[Entry].Address;
    CONST BOOLEAN Bridge = Entry + 1 < Count;
    HostInfoPrint (Out, "  %a %a (table entry %d)", Bridge ? "bridge" : "UART", PCI_NAME (Address).Text, (UINT32)Entry);
    ReportEntryRegisters (Out, Address, Table[Entry], Bridge);
    for (; Next < Walk.CheckCount && Walk.Checks[Next].Entry == Entry; Next++) {
      ReportCheck (Out, Walk.Checks[Next], Address, Table[Entry].Function & PCI_FUNCTION_MASK);
    }
  }

  if (Base == 0) {
    //
    // No vendor ID (all ones where nothing decodes, all zeros where memory
    // answers) at the path's last function and at the host bridge: the
    // window is not where the machine decodes configuration space.
    //
    if (Walk.EntryCount != 0) {
      CONST UINT16 Vendor = PciRead16 (Walk.Entries[Walk.EntryCount - 1].Address + R_PCI_VENDOR_ID);
      if (Vendor == V_PCI_VENDOR_ID_NONE || Vendor == 0) {
        CONST UINT16 HostBridge = PciRead16 (PCI_LIB_ADDRESS (0, 0, 0, R_PCI_VENDOR_ID));
        if (HostBridge == V_PCI_VENDOR_ID_NONE || HostBridge == 0) {
          HostInfoPrint (Out, "  00:00.0 does not answer either (vendor ID 0x%04X): nothing decodes the PCI Express window "
                              "at 0x%lX (PcdPciExpressBaseAddress does not fit this machine)",
                         HostBridge, (UINT64)PcdGet64 (PcdPciExpressBaseAddress));
        } else {
          HostInfoPrint (Out, "  00:00.0 answers: the window fits; the slot on this path is empty");
        }
      }
    }
    HostInfoPrint (Out, "  the walk refuses the path: GetSerialRegisterBase gives 0, SerialPortInitialize fails and the "
                        "driver has no serial output");
    // The recorded writes are not listed for a refused path, and the 0 makes ReportUarts say that
    // neither UART is reached.
    return 0;
  }

  // These are the writes the driver would make, as the walk reported them through WalkWrite; none
  // was carried out for the report.
  for (UINTN Index = 0; Index < Walk.WriteCount; Index++) {
    CONST WALK_WRITE &Write = Walk.Writes[Index];
    if (Write.Width == 0) {
      HostInfoPrint (Out, "  the driver writes 0x%02X to the UART at 0x%lX (FIFOs back on after D0)", Write.Value,
                     (UINT64)Write.Address);
    } else {
      HostInfoPrint (Out, Write.Width == sizeof (UINT16) ? "  the driver writes %a register 0x%03X <- 0x%04X"
                                                         : "  the driver writes %a register 0x%03X <- 0x%08X",
                     PCI_NAME (Write.Address).Text, (UINT32)(Write.Address & 0xFFF), Write.Value);
    }
  }
  HostInfoPrint (Out, "  base the driver uses: 0x%lX (%a)%a", (UINT64)Base, Space (),
                 Walk.BarAssumed ? "; the BAR is empty (or cleared by leaving D3hot): the driver writes the configured "
                                   "base and uses what it reads back, which the report, writing nothing, takes to be it"
                                 : "");
  return Base;
}

// ----------------------------------------------------------------------
// UARTs
// ----------------------------------------------------------------------

UINT32 BaudOf (UINT32 Divisor)
{
  // Divisor 12 gives 9600 and divisor 1 gives 115200; the division rounds down. A latch that reads
  // 0 is shown as 0 baud instead of being divided by.
  return Divisor == 0 ? 0 : UART_INPUT_BAUD_RATE / Divisor;
}

// "8 data bits, no parity, 1 stop bit" of an LCR.
VOID LineFormatText (CHAR8 *Text, UINTN Size, UINT8 Lcr)
{
  // Indexed by LCR bits 5-3. Bit 3 enables parity, so every even index reads "no parity" whatever
  // the other two bits say. LCR 0x1A gives index 3: 7 data bits, even parity, 1 stop bit.
  static constexpr CONST CHAR8 *Parity[] = {"no parity", "odd parity", "no parity", "even parity",
                                            "no parity", "mark parity", "no parity", "space parity"};
  CONST UINT32 DataBits = (Lcr & 0x03) + 5;
  // Bit 2 asks for a longer stop: 2 bits, or 1.5 when the characters have 5 data bits.
  CONST CHAR8 *StopBits = (Lcr & 0x04) == 0 ? "1" : (DataBits == 5 ? "1.5" : "2");
  AsciiSPrint (Text, Size, "%d data bits, %a, %a stop bit%a%a%a", DataBits, Parity[(Lcr >> 3) & 0x07], StopBits,
               (Lcr & 0x04) == 0 ? "" : "s", (Lcr & 0x40) != 0 ? ", break" : "", (Lcr & B_UART_LCR_DLAB) != 0 ? ", DLAB set" : "");
}

CONST CHAR8 *FifoText (UINT8 Iir)
{
  switch (Iir & B_UART_IIR_FIFOS) {
  case 0xC0:
    return "FIFOs on";
  case 0x00:
    return "FIFOs off";
  // Reached when just one of the two top bits is set, which is neither the on nor the off state.
  default:
    return "one FIFO status bit set";
  }
}

/**
  Both UARTs and the FIFO test.

  @return TRUE when a UART the driver writes to (or whose IIR gates every
          write) is unusable.
**/
BOOLEAN ReportUarts (CONST HOST_INFO_OUTPUT &Out, UINTN RegisterBase, BOOLEAN *NoOutput)
{
  SERIAL_PORT_REPORT Report;
  SerialPortReport (RegisterBase, &Report);
  *NoOutput = FALSE;
  if (RegisterBase == 0) {
    HostInfoPrint (Out, "Serial ports: not reached (no register base: the driver touches neither UART)");
    *NoOutput = TRUE;
    return TRUE;
  }

  CHAR8 Format[96];
  // The mask keeps only the line format bits of the setting, so the text describes the format that
  // is compared and not other LCR bits.
  LineFormatText (Format, sizeof (Format), (UINT8)(PcdGet8 (PcdSerialLineControl) & B_UART_LCR_LINE_FORMAT));
  HostInfoPrint (Out, "Serial ports (CMOS 0x6F = 0x%02X: bits 1-2 select %d baud, divisor %d; configured: %a)",
                 Report.Selection, BaudOf (Report.Divisor), Report.Divisor, Format);
  // Unusable becomes TRUE as soon as one UART is lost, while NoOutput needs both lost or the FIFO
  // test failing. With COM1 given up, COM2 in use and the test passing, this returns TRUE with
  // NoOutput FALSE, and the verdict is output on part of the lines.
  BOOLEAN Unusable = FALSE;
  UINTN   InUse = 0;
  for (UINTN Index = 0; Index < 2; Index++) {
    CONST SERIAL_UART_CHECK &Uart = Report.Uart[Index];
    LineFormatText (Format, sizeof (Format), Uart.LineControl);
    HostInfoPrint (Out, "  %a at %a 0x%lX", mUartNames[Index], Space (), (UINT64)Uart.Base);
    HostInfoPrint (Out, "    LCR 0x%02X: %a; divisor latch %d: %d baud", Uart.LineControl, Format, Uart.Divisor,
                   BaudOf (Uart.Divisor));
    HostInfoPrint (Out, "    LSR 0x%02X, IIR 0x%02X: %a", Uart.LineStatus, Uart.InterruptId, FifoText (Uart.InterruptId));
    // Being held off by the modem lines is only shown: it can change at any moment and does not
    // affect Unusable, InUse or the verdict.
    if (PcdGetBool (PcdSerialUseHardwareFlowControl)) {
      HostInfoPrint (Out, "    MSR 0x%02X: CTS %d, DSR %d: %a%a", Uart.ModemStatus, (Uart.ModemStatus & B_UART_MSR_CTS) != 0,
                     (Uart.ModemStatus & B_UART_MSR_DSR) != 0,
                     Uart.Writable ? "may be given a byte" : "held off: a message waits, then is dropped",
                     PcdGetBool (PcdSerialDetectCable) ? " (cable detection on: DSR and CTS both needed)" : "");
    }
    // An address where nothing answers is tested first, so that it is not described as a UART with
    // a stuck transmitter.
    if (!Uart.Answers) {
      HostInfoPrint (Out, "    given up: nothing answers at 0x%lX (LSR 0xFF, IIR bits 4-5 both set): never programmed, "
                          "never fed",
                     (UINT64)Uart.Base);
      Unusable = TRUE;
    } else if (Uart.GivenUp) {
      HostInfoPrint (Out, "    given up: its transmitter never reported empty in %d line-status reads (LSR 0x%02X): no "
                          "further waits or bytes",
                     PcdGet32 (PcdSerialPollBudget), Uart.LineStatus);
      Unusable = TRUE;
    } else if (Uart.HoldsSettings) {
      HostInfoPrint (Out, "    in use: it holds the configured line format and the selected divisor, and is left as it is");
      InUse++;
    } else {
      HostInfoPrint (Out, "    in use: the driver programs it (line format and divisor differ from those above)");
      InUse++;
    }
  }

  if (Report.FifoTestBase == 0) {
    HostInfoPrint (Out, "  FIFO test of each write: no UART left: every write returns 0");
  } else {
    HostInfoPrint (Out, "  FIFO test of each write: IIR of the UART at 0x%lX reads 0x%02X: %a", (UINT64)Report.FifoTestBase,
                   Report.FifoTestIir,
                   Report.FifoTestPasses ? "passes"
                                         : "fails (FIFOs off, or no UART answers): every write stops before its first byte");
  }
  // The IIR of one UART gates the writes to both lines, so a failed test silences a UART counted
  // in InUse as well.
  if (!Report.FifoTestPasses) {
    Unusable = TRUE;
  }
  *NoOutput = InUse == 0 || !Report.FifoTestPasses;
  return Unusable;
}

} // namespace

// Runs all four sections even when an early one already explains the silence, so that one run
// shows every cause. HaveMask says whether Mask holds a value; without it the computed level is
// judged instead. The result is EFI_SUCCESS only when both lines can carry messages.
EFI_STATUS ReportPlatform (CONST HOST_INFO_OUTPUT &Out, EFI_SYSTEM_TABLE *SystemTable, BOOLEAN HaveMask, UINTN Mask)
{
  HostInfoPrint (Out, "Platform report, by the driver's own rules run with reads only: no configuration register is written; "
                      "the only I/O writes are CMOS index 0x70, Super I/O 0x4E/0x4F (index, logical-device select) and "
                      "each UART's LCR (DLAB on and back, to read the divisor latch)");
  CONST BOOLEAN LevelSilent = ReportDebugLevel (Out, SystemTable, HaveMask, Mask);
  ReportSuperIo (Out);
  // The UART section depends on this base, so the path must be walked first; 0 tells it that the
  // driver gets no UART at all.
  CONST UINTN RegisterBase = ReportPciPath (Out);
  BOOLEAN     NoOutput = FALSE;
  CONST BOOLEAN Unusable = ReportUarts (Out, RegisterBase, &NoOutput);

  // Total silence is judged before partial loss. The level is named as the cause only when the
  // UARTs themselves would work.
  if (NoOutput || LevelSilent) {
    HostInfoPrint (Out, "Verdict: no serial output%a", LevelSilent && !NoOutput ? " (the level passes no message)" : "");
  } else if (Unusable) {
    HostInfoPrint (Out, "Verdict: serial output on part of the lines only: a UART the driver writes to is given up");
  } else {
    HostInfoPrint (Out, "Verdict: serial output on COM1 and COM2");
  }
  // Partial output also gives the failure status, so a script that checks the exit status cannot
  // tell one lost line from two; the verdict line can.
  return (NoOutput || LevelSilent || Unusable) ? HOST_INFO_EXIT_NO_SERIAL_OUTPUT : EFI_SUCCESS;
}
