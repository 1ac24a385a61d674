/** @file
  Test fixture: a DEBUG_OUTPUT_PROTOCOL as a platform's debug-output
  driver would publish it, writing what it is given to the debug console
  port 0x402 in frames the scenario runner picks out of that stream:

    DEBUG-OUTPUT installed status=<hex> mask=<hex>\n   once, at load
    DEBUG-OUTPUT get-level-mask selector=<hex>\n        per GetLevelMask call
    DEBUG-OUTPUT len=<decimal>: <exactly len bytes>\n   per WriteMessage call
    DEBUG-OUTPUT report-code code=<hex> address=<hex>\n per ReportCode call

  The message bytes are copied as given (a message ends in CR LF of its
  own), so the runner takes exactly <len> bytes after the colon and space.
  GetLevelMask answers DEBUG_OUTPUT_FIXTURE_LEVEL_MASK for every selector.

  Self-contained: no platform libraries, only the CPU instruction layer.
**/
#include "../Common/DebugConsole.h"
#include <Uefi.h>
#include <Platform/CpuInstructions.h>
#include <Protocol/DebugOutput.h>

extern "C" EFI_GUID gDebugOutputProtocolGuid = DEBUG_OUTPUT_PROTOCOL_GUID;

namespace {

using fixture::TraceText;
using fixture::TraceHex;
using fixture::TraceDecimal;


//
// The sink's own level mask: errors only (DEBUG_ERROR), so a scenario can
// tell an error message from an informational one by where it arrives.
//
constexpr UINT32 DEBUG_OUTPUT_FIXTURE_LEVEL_MASK = 0x80000000;


/**
  Frames Length bytes of Buffer on the debug console.

  @param[in]  Buffer  The message; not NUL-terminated as far as this sink cares.
  @param[in]  Length  Characters to write; a null Buffer writes none.
**/
VOID EFIAPI WriteMessage (IN CHAR8 *Buffer, IN UINTN Length)
{
  UINTN Written = Buffer == NULL ? 0 : Length;
  TraceText ("DEBUG-OUTPUT len=");
  TraceDecimal (Written);
  TraceText (": ");
  for (UINTN Index = 0; Index < Written; Index++) {
    CpuPortOut8 (fixture::DEBUGCON_PORT, (UINT8)Buffer[Index]);
  }
  TraceText ("\n");
}

/**
  Records a progress code and the code address that reported it.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI ReportCode (IN UINT8 Code, IN UINTN Address)
{
  TraceText ("DEBUG-OUTPUT report-code code=");
  TraceHex (Code);
  TraceText (" address=");
  TraceHex (Address);
  TraceText ("\n");
  return EFI_SUCCESS;
}

/**
  @return  DEBUG_OUTPUT_FIXTURE_LEVEL_MASK, whatever the Selector.
**/
UINT32 EFIAPI GetLevelMask (IN UINT8 Selector)
{
  TraceText ("DEBUG-OUTPUT get-level-mask selector=");
  TraceHex (Selector);
  TraceText ("\n");
  return DEBUG_OUTPUT_FIXTURE_LEVEL_MASK;
}

DEBUG_OUTPUT_PROTOCOL mDebugOutput = {
    WriteMessage,
    {NULL, NULL, NULL},
    ReportCode,
    GetLevelMask,
};

} // namespace

/**
  Image entry: installs the debug-output protocol on a new handle.

  @retval EFI_SUCCESS  The protocol is installed.
  @return              The installation's error status.
**/
extern "C" EFI_STATUS EFIAPI DebugOutputFixtureEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces (
      &Handle, &gDebugOutputProtocolGuid, &mDebugOutput, NULL);
  TraceText ("DEBUG-OUTPUT installed status=");
  TraceHex (Status);
  TraceText (" mask=");
  TraceHex (DEBUG_OUTPUT_FIXTURE_LEVEL_MASK);
  TraceText ("\n");
  return Status;
}
