/** @file
  The debug print error level's start-up rules run for a report: every
  source they consult, what each holds and the one they take. The
  bring-up tool links this; the driver never calls it.
**/
#ifndef DEBUG_LEVEL_REPORT_H_
#define DEBUG_LEVEL_REPORT_H_

#include <Uefi.h>

///
/// The sources, in the order the rules consult them.
///
enum DEBUG_LEVEL_SOURCE : UINT8 {
  DebugLevelSourcePcd,            // PcdDebugPrintErrorLevel, nonzero
  DebugLevelSourceNoConfigTable,  // PcdDebugPrintErrorLevelNoConfigTable, bit 63 set
  DebugLevelSourceHob,            // a level GUID HOB
  DebugLevelSourceCmos,           // CMOS 0x7A-0x7D
};

///
/// What the rules make of one level HOB.
///
enum DEBUG_LEVEL_HOB_VERDICT : UINT8 {
  DebugLevelHobTaken,        // the first acceptable one: it settles the level
  DebugLevelHobRefused,      // the first of the second kind, bit 63 set: refused
  DebugLevelHobPassedOver,   // second kind after a refused one
  DebugLevelHobTooShort,     // data shorter than its value: passed over
  DebugLevelHobNotRead,      // after the one taken: the rules stop before it
};

enum DEBUG_LEVEL_HOB_KIND : UINT8 {
  DebugLevelHobGenericVariable,  // gEfiGenericVariableGuid: a 32-bit level
  DebugLevelHobErrorLevel,       // gDebugPrintErrorLevelHobGuid: a 64-bit value
};

struct DEBUG_LEVEL_REPORT {
  VOID                  *Context;
  // Each level HOB in list order (Value as read; 0 when too short).
  VOID                  (*Hob)(VOID *Context, UINT8 Kind, UINT64 Value, UINT8 Verdict);
  // Filled by DebugPrintErrorLevelLibReport:
  BOOLEAN               HobListFound;  // the configuration table names a HOB list
  BOOLEAN               HobListBroken; // a HOB shorter than its header ended the walk
  UINTN                 ConfigurationTables;
  UINT8                 Source;        // DEBUG_LEVEL_SOURCE the rules take
  UINT32                Level;         // the level they give
};

extern "C" {

/**
  Runs the constructor's rules against SystemTable without installing
  anything: the level the driver settles at start-up, its source, and each
  level HOB with its verdict. The CMOS bytes are read only when the rules
  get to them (index writes to 0x70).

  @param[in]     SystemTable  The system table the driver was given.
  @param[in,out] Report       Hob and Context in; the outcome out.
**/
VOID
EFIAPI
DebugPrintErrorLevelLibReport (
  IN     EFI_SYSTEM_TABLE    *SystemTable,
  IN OUT DEBUG_LEVEL_REPORT  *Report
  );

UINT32
ReadCmosDebugLevel (
  VOID
  );

}

#endif
