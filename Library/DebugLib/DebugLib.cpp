/** @file
  DebugLib instance of TolvexRedfishInterfaceDxe: debug messages and
  assertion reports.

  A message has two sinks, each behind a level gate of its own: the
  platform's debug-output protocol, which reports its own level mask, and
  the two serial ports, gated by the module's debug print error level
  (DebugPrintErrorLevelLib). A message is formatted at most once, into a
  256-byte buffer on the stack, and not at all when neither sink takes it.
  A failed assertion writes one line to the serial ports only, then ends
  as PcdDebugPropertyMask says: in a software breakpoint, or in a dead loop
  that first signals the failure to the debug-output protocol and on board
  I/O ports.

  The constructor runs first in the module's constructor list, before gBS
  is recorded: it reaches boot services through its SystemTable argument.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Platform/CpuInstructions.h>
#include <Protocol/DebugOutput.h>

//
// Size of the message buffer: at most 255 characters and the NUL.
//
#define MAX_DEBUG_MESSAGE_LENGTH  256

//
// The debug-output protocol is asked for the mask of this selector.
//
#define DEBUG_OUTPUT_LEVEL_SELECTOR  0

//
// Dead loop of a failed assertion. Port 0x84 answers reads without side
// effects; reading it only spends bus cycles, a delay before the board
// ports below are written.
//
#define ASSERT_DELAY_PORT         0x84
#define ASSERT_DELAY_READS        200000
#define ASSERT_REPORT_CODE        0xD4     // reported to the debug-output protocol
#define ASSERT_STATUS_BYTE_PORT   0xCB0
#define ASSERT_STATUS_BYTE        0xD2
#define ASSERT_STATUS_WORD_PORT   0xE8     // one 32-bit write covers 0xE8..0xEB

static_assert (ASSERT_DELAY_READS == 0x30D40, "200,000 delay reads");

//
// DebugAssert must call AssertDeadLoop as a real call, so that the return
// address the loop reports lies in DebugAssert. Its stack buffer escapes to
// the formatter, which already keeps compilers from a sibling call; clang
// is also told so directly.
//
#if defined(__has_attribute)
  #if __has_attribute (disable_tail_calls)
    #define DEBUG_LIB_NO_TAIL_CALLS  __attribute__ ((disable_tail_calls))
  #endif
#endif
#ifndef DEBUG_LIB_NO_TAIL_CALLS
  #define DEBUG_LIB_NO_TAIL_CALLS
#endif

extern "C" {

EFI_STATUS EFIAPI DebugLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

///
/// The debug-output protocol, located once by DebugLibConstructor; NULL
/// when it was not installed at that moment, and then for good.
///
DEBUG_OUTPUT_PROTOCOL  *mDebugOutput;

}

namespace {

///
/// Written to ports 0xE8..0xEB by the dead loop: "p", "o", "o", "L" from the
/// lowest port up ("Loop" read from the most significant byte down). Kept
/// in read-only data and loaded from there.
///
CONST volatile UINT32  mAssertLoopSignature = SIGNATURE_32 ('p', 'o', 'o', 'L');

static_assert (SIGNATURE_32 ('p', 'o', 'o', 'L') == 0x4C6F6F70, "dead-loop signature");

/**
  Gives a message to the debug-output protocol, if it was located.

  @param[in] Buffer  The message.
  @param[in] Length  Its characters, the NUL not counted.
**/
VOID
DebugOutputWriteMessage (
  IN CHAR8  *Buffer,
  IN UINTN  Length
  )
{
  if (mDebugOutput != NULL) {
    mDebugOutput->WriteMessage (Buffer, Length);
  }
}

/**
  Reports a code and a code address to the debug-output protocol.

  @param[in] Code     The code.
  @param[in] Address  The code address that goes with it.

  @retval EFI_NOT_FOUND  The protocol was not located.
  @return                Otherwise the protocol's status, unchanged.
**/
EFI_STATUS
DebugOutputReportCode (
  IN UINT8  Code,
  IN UINTN  Address
  )
{
  if (mDebugOutput == NULL) {
    return EFI_NOT_FOUND;
  }

  return mDebugOutput->ReportCode (Code, Address);
}

/**
  Asks the debug-output protocol for its level mask.

  @param[in] Selector  Which mask.

  @return  The protocol's mask; 0 (accept nothing) when it was not located.
**/
UINT32
DebugOutputGetLevelMask (
  IN UINT8  Selector
  )
{
  if (mDebugOutput == NULL) {
    return 0;
  }

  return mDebugOutput->GetLevelMask (Selector);
}

/**
  Formats a message into Buffer from whichever argument list is given.

  @param[out] Buffer          MAX_DEBUG_MESSAGE_LENGTH characters of room.
  @param[in]  Format          The format; not NULL.
  @param[in]  VaListMarker    The arguments, when BaseListMarker is NULL.
  @param[in]  BaseListMarker  The arguments as a BASE_LIST, or NULL.

  @return  The characters written, the NUL not counted (at most 255).
**/
UINTN
FormatMessage (
  OUT CHAR8       *Buffer,
  IN CONST CHAR8  *Format,
  IN VA_LIST      VaListMarker,
  IN BASE_LIST    BaseListMarker
  )
{
  if (BaseListMarker != NULL) {
    return AsciiBSPrint (Buffer, MAX_DEBUG_MESSAGE_LENGTH, Format, BaseListMarker);
  }

  return AsciiVSPrint (Buffer, MAX_DEBUG_MESSAGE_LENGTH, Format, VaListMarker);
}

/**
  Formats a message once and gives it to each sink whose gate accepts
  ErrorLevel: the debug-output protocol by its own level mask, the serial
  ports by the module's debug print error level.

  @param[in] ErrorLevel      The message's level.
  @param[in] Format          The format; NULL is asserted and prints nothing.
  @param[in] VaListMarker    The arguments, when BaseListMarker is NULL.
  @param[in] BaseListMarker  The arguments as a BASE_LIST, or NULL.
**/
VOID
DebugPrintCommon (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  IN VA_LIST      VaListMarker,
  IN BASE_LIST    BaseListMarker
  )
{
  CHAR8    Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  BOOLEAN  Formatted;
  UINTN    Length;

  ASSERT (Format != NULL);
  if (Format == NULL) {
    //
    // Resumed from the assertion: there is nothing to format from.
    //
    return;
  }

  Formatted = FALSE;

  if ((ErrorLevel & DebugOutputGetLevelMask (DEBUG_OUTPUT_LEVEL_SELECTOR)) != 0) {
    Length    = FormatMessage (Buffer, Format, VaListMarker, BaseListMarker);
    Formatted = TRUE;
    DebugOutputWriteMessage (Buffer, Length);
  }

  if ((ErrorLevel & GetDebugPrintErrorLevel ()) == 0) {
    return;
  }

  if (!Formatted) {
    FormatMessage (Buffer, Format, VaListMarker, BaseListMarker);
  }

  SerialPortWrite (reinterpret_cast<UINT8 *> (Buffer), AsciiStrLen (Buffer));
}

/**
  Dead loop of a failed assertion. Signals the failure, then spins until a
  debugger changes the loop counter, and returns to DebugAssert.

  Kept out of line: the code address it reports is its own return address,
  the point in DebugAssert just behind the call.
**/
__attribute__ ((noinline)) VOID
AssertDeadLoop (
  VOID
  )
{
  UINT32          Index;
  volatile UINTN  Resume;

  //
  // Plain port instructions: the delay and the board signals do not go
  // through the I/O library.
  //
  for (Index = 0; Index < ASSERT_DELAY_READS; Index++) {
    CpuPortIn8 (ASSERT_DELAY_PORT);
  }

  DebugOutputReportCode (ASSERT_REPORT_CODE, (UINTN)__builtin_return_address (0));

  CpuPortOut8 (ASSERT_STATUS_BYTE_PORT, ASSERT_STATUS_BYTE);
  CpuPortOut32 (ASSERT_STATUS_WORD_PORT, mAssertLoopSignature);

  Resume = 0;
  while (Resume == 0) {
    CpuPause ();
  }
}

}  // namespace

extern "C" {

/**
  Prints a debug message through the sinks that accept ErrorLevel.

  @param[in] ErrorLevel  The message's level.
  @param[in] Format      The format, followed by its arguments.
**/
VOID
EFIAPI
DebugPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}

/**
  Prints a debug message from a VA_LIST.

  @param[in] ErrorLevel    The message's level.
  @param[in] Format        The format.
  @param[in] VaListMarker  Its arguments.
**/
VOID
EFIAPI
DebugVPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  IN VA_LIST      VaListMarker
  )
{
  DebugPrintCommon (ErrorLevel, Format, VaListMarker, nullptr);
}

/**
  Prints a debug message from a BASE_LIST.

  @param[in] ErrorLevel      The message's level.
  @param[in] Format          The format.
  @param[in] BaseListMarker  Its arguments, one UINTN slot each.
**/
VOID
EFIAPI
DebugBPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  IN BASE_LIST    BaseListMarker
  )
{
  VA_LIST  NoVaList = {};

  DebugPrintCommon (ErrorLevel, Format, NoVaList, BaseListMarker);
}

/**
  Reports a failed assertion on the serial ports, whatever the level, and
  ends as PcdDebugPropertyMask says: the breakpoint (bit 0x10) wins over
  the dead loop (bit 0x20); with neither bit it returns.

  @param[in] FileName     Base name of the source file.
  @param[in] LineNumber   Line of the check.
  @param[in] Description  Text of the failed expression.
**/
DEBUG_LIB_NO_TAIL_CALLS
VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  CHAR8  Buffer[MAX_DEBUG_MESSAGE_LENGTH];

  AsciiSPrint (
    Buffer,
    sizeof (Buffer),
    "ASSERT [%a] %a(%d): %a\n",
    gEfiCallerBaseName,
    FileName,
    LineNumber,
    Description
    );

  SerialPortWrite (reinterpret_cast<UINT8 *> (Buffer), AsciiStrLen (Buffer));

  if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    CpuBreakpoint ();
  } else if ((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    AssertDeadLoop ();
  }
}

/**
  @retval TRUE   PcdDebugPropertyMask enables assertions.
  @retval FALSE  It does not.
**/
BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0);
}

/**
  @retval TRUE   PcdDebugPropertyMask enables DEBUG messages.
  @retval FALSE  It does not.
**/
BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID
  )
{
  return (BOOLEAN)((PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0);
}

/**
  @param[in] ErrorLevel  A message's level.

  @retval TRUE   The level shares a bit with PcdFixedDebugPrintErrorLevel.
  @retval FALSE  It does not; the message is never issued.
**/
BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN CONST UINTN  ErrorLevel
  )
{
  return (BOOLEAN)((ErrorLevel & PcdGet32 (PcdFixedDebugPrintErrorLevel)) != 0);
}

/**
  Locates the debug-output protocol, once, for the life of the module.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table; its boot services are used.

  @retval EFI_SUCCESS  Always; a missing protocol closes that sink silently.
**/
EFI_STATUS
EFIAPI
DebugLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = SystemTable->BootServices->LocateProtocol (&gDebugOutputProtocolGuid, NULL, (VOID **)&mDebugOutput);
  if (EFI_ERROR (Status)) {
    //
    // Whatever a failing LocateProtocol left behind is no interface.
    //
    mDebugOutput = nullptr;
  }

  return EFI_SUCCESS;
}

}
