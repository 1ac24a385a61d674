/** @file
  RedfishHostInfo: the bring-up tool shipped with the Redfish interface
  driver. A UEFI Shell application that asks the driver what the BMC
  says, as any other consumer would, and prints it for a board engineer:

    RedfishHostInfo             the interface version, then the IPv4 and
                                the IPv6 description
    RedfishHostInfo -4 | -6     one family only
    RedfishHostInfo -m          the driver's debug mask
    RedfishHostInfo -m MASK     set the debug mask; prints old and new
    RedfishHostInfo -p          the platform report: why a serial line
                                is silent, by the driver's own rules
    RedfishHostInfo -v          the version and the board it was built for
    RedfishHostInfo -h          usage

  The exit status says what went wrong, if anything: an EFI_STATUS, which
  the shell shows in %lasterror% without its top bit (EFI_NOT_FOUND as
  0xE); the values are in mUsage below and in docs/BRINGUP.md.

  Self-contained: the print library and the CPU instruction layer only; it
  takes the boot services from the system table it is given.
**/
#include "HostInfoReport.h"
#include "PlatformReport.h"

#include <Uefi.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/RedfishInterface.h>
#include <Protocol/ShellParameters.h>

extern "C" {
EFI_GUID gRedfishInterfaceProtocolGuid = REDFISH_INTERFACE_PROTOCOL_GUID;
EFI_GUID gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID gEfiShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;

///
/// The boot services, for the driver's library code linked into the tool
/// as for the tool itself.
///
EFI_BOOT_SERVICES *gBS = nullptr;
}

namespace {

//
// Exit statuses, one per kind of outcome.
//
constexpr EFI_STATUS HOST_INFO_EXIT_SUCCESS = EFI_SUCCESS;
constexpr EFI_STATUS HOST_INFO_EXIT_PROTOCOL_NOT_FOUND = EFI_NOT_FOUND;    // 0x800000000000000E
constexpr EFI_STATUS HOST_INFO_EXIT_CALL_FAILED = EFI_DEVICE_ERROR;        // 0x8000000000000007
constexpr EFI_STATUS HOST_INFO_EXIT_BAD_ARGUMENTS = EFI_INVALID_PARAMETER; // 0x8000000000000002

constexpr CHAR8 mToolName[] = "RedfishHostInfo";
constexpr CHAR8 mToolVersion[] = "1.0";

constexpr CONST CHAR8 *mUsage[] = {
    "Usage: RedfishHostInfo [-4] [-6] [-m [MASK]] [-p] [-v] [-h]",
    "  (no option)  Redfish interface version, then the IPv4 and IPv6 descriptions",
    "  -4           the IPv4 description only (with the version)",
    "  -6           the IPv6 description only (with the version)",
    "  -m           the driver's debug mask (Debug Mask protocol)",
    "  -m MASK      set the debug mask to MASK (hexadecimal, e.g. 0x80000040),",
    "               print the old and the new mask",
    "  -p           platform report: the debug level's sources, the Super I/O, the PCI UART",
    "               path and each UART, as the driver's rules decide them (reads only)",
    "  -v           the version and the board file the tool was built for",
    "  -h           this text",
    "  -m with -4 or -6: the mask first, then the descriptions; -p alone.",
    "Exit status (%lasterror% in the shell; the EFI_STATUS has the top bit set):",
    "  0x0  every call succeeded",
    "  0xE  a protocol is not installed (is the driver loaded?)   EFI_NOT_FOUND",
    "  0x7  a call into the driver failed                         EFI_DEVICE_ERROR",
    "  0x2  bad arguments, or -h                                  EFI_INVALID_PARAMETER",
    "  0x10 -p: a UART the driver needs is unusable, or no serial output  EFI_NO_RESPONSE",
};

constexpr UINTN MAX_MASK_DIGITS = 8; // the driver keeps a 32-bit mask

///
/// What the command line asks for.
///
struct HOST_INFO_OPTIONS {
  BOOLEAN Ipv4;
  BOOLEAN Ipv6;
  BOOLEAN Mask;    // -m
  BOOLEAN SetMask; // -m MASK
  BOOLEAN Platform; // -p
  BOOLEAN Version;  // -v
  UINT32  NewMask;
};

EFI_BOOT_SERVICES               *mBootServices;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mConOut;

/**
  Writes one line on the console (the shell's standard output), CR LF
  after it. Nothing is written when the system has no console.
**/
VOID WriteConsoleLine (VOID *Context, CONST CHAR8 *Line)
{
  constexpr UINTN PIECE = 128;
  CHAR16          Wide[PIECE + 3];
  UINTN           Length = 0;

  if (mConOut == NULL) {
    return;
  }
  for (;;) {
    if (*Line == '\0' || Length == PIECE) {
      if (*Line == '\0') {
        Wide[Length++] = u'\r';
        Wide[Length++] = u'\n';
      }
      Wide[Length] = 0;
      mConOut->OutputString (mConOut, Wide);
      Length = 0;
      if (*Line == '\0') {
        return;
      }
    }
    Wide[Length++] = (CHAR16)(UINT8)*Line++;
  }
}

constexpr HOST_INFO_OUTPUT mConsole = {WriteConsoleLine, NULL};

BOOLEAN SameArgument (CONST CHAR16 *Argument, CONST CHAR8 *Option)
{
  while (*Option != '\0' && *Argument == (CHAR16)*Option) {
    Argument++;
    Option++;
  }
  return *Option == '\0' && *Argument == 0;
}

/**
  Reads a mask: 1 to 8 hexadecimal digits, "0x" or "0X" before them allowed.

  @retval TRUE   *Mask holds the value.
  @retval FALSE  The text is not such a number.
**/
BOOLEAN ParseMask (CONST CHAR16 *Text, UINT32 *Mask)
{
  if (Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    Text += 2;
  }
  UINT32 Value = 0;
  UINTN  Digits = 0;
  for (; *Text != 0; Text++, Digits++) {
    UINT32 Digit;
    if (*Text >= u'0' && *Text <= u'9') {
      Digit = *Text - u'0';
    } else if (*Text >= u'a' && *Text <= u'f') {
      Digit = *Text - u'a' + 10;
    } else if (*Text >= u'A' && *Text <= u'F') {
      Digit = *Text - u'A' + 10;
    } else {
      return FALSE;
    }
    if (Digits == MAX_MASK_DIGITS) {
      return FALSE;
    }
    Value = (Value << 4) | Digit;
  }
  if (Digits == 0) {
    return FALSE;
  }
  *Mask = Value;
  return TRUE;
}

/**
  Parses the arguments after the command name.

  @param[in]   Argc     Count of Argv entries, the command name included.
  @param[in]   Argv     The shell's arguments.
  @param[out]  Options  What they ask for.

  @retval TRUE   Options is filled; with no option both families are asked for.
  @retval FALSE  A bad argument, or -h; the reason (if any) was printed.
**/
BOOLEAN ParseArguments (UINTN Argc, CHAR16 **Argv, HOST_INFO_OPTIONS *Options)
{
  *Options = HOST_INFO_OPTIONS{};
  for (UINTN Index = 1; Index < Argc; Index++) {
    CONST CHAR16 *Argument = Argv[Index];
    if (SameArgument (Argument, "-4")) {
      Options->Ipv4 = TRUE;
    } else if (SameArgument (Argument, "-6")) {
      Options->Ipv6 = TRUE;
    } else if (SameArgument (Argument, "-h")) {
      return FALSE;
    } else if (SameArgument (Argument, "-p")) {
      Options->Platform = TRUE;
    } else if (SameArgument (Argument, "-v")) {
      Options->Version = TRUE;
    } else if (SameArgument (Argument, "-m")) {
      if (Options->Mask) {
        HostInfoPrint (mConsole, "%a: -m given twice", mToolName);
        return FALSE;
      }
      Options->Mask = TRUE;
      if (Index + 1 < Argc && Argv[Index + 1][0] != u'-') {
        Index++;
        if (!ParseMask (Argv[Index], &Options->NewMask)) {
          HostInfoPrint (mConsole, "%a: the mask must be 1 to 8 hexadecimal digits, not '%s'", mToolName, Argv[Index]);
          return FALSE;
        }
        Options->SetMask = TRUE;
      }
    } else {
      HostInfoPrint (mConsole, "%a: unknown option '%s'", mToolName, Argument);
      return FALSE;
    }
  }
  if (Options->Platform && (Options->Ipv4 || Options->Ipv6 || Options->Mask || Options->Version)) {
    HostInfoPrint (mConsole, "%a: -p goes alone", mToolName);
    return FALSE;
  }
  if (Options->Version || Options->Platform) {
    return TRUE;
  }
  if (!Options->Ipv4 && !Options->Ipv6 && !Options->Mask) {
    Options->Ipv4 = TRUE;
    Options->Ipv6 = TRUE;
  }
  return TRUE;
}

VOID PrintUsage (VOID)
{
  for (CONST CHAR8 *Line : mUsage) {
    WriteConsoleLine (NULL, Line);
  }
}

/**
  The interface of the first handle carrying Protocol, or NULL.
**/
VOID *LocateInterface (EFI_GUID *Protocol, CONST CHAR8 *Name)
{
  VOID      *Interface = NULL;
  EFI_STATUS Status = mBootServices->LocateProtocol (Protocol, NULL, &Interface);
  if (EFI_ERROR (Status) || Interface == NULL) {
    HostInfoPrint (mConsole, "%a: the %a protocol is not installed (%r): is the driver loaded?", mToolName, Name,
                   EFI_ERROR (Status) ? Status : EFI_NOT_FOUND);
    return NULL;
  }
  return Interface;
}

/**
  -m: prints the debug mask; with a new mask, sets it and prints the old
  one and the one the driver holds afterwards.

  @return  A HOST_INFO_EXIT_ value.
**/
EFI_STATUS RunDebugMask (CONST HOST_INFO_OPTIONS &Options)
{
  auto *DebugMask = (EFI_DEBUG_MASK_PROTOCOL *)LocateInterface (&gEfiDebugMaskProtocolGuid, "Debug Mask");
  if (DebugMask == NULL) {
    return HOST_INFO_EXIT_PROTOCOL_NOT_FOUND;
  }

  UINTN      Old = 0;
  EFI_STATUS Status = DebugMask->GetDebugMask (DebugMask, &Old);
  if (EFI_ERROR (Status)) {
    HostInfoPrint (mConsole, "Debug mask: GetDebugMask failed (%r)", Status);
    return HOST_INFO_EXIT_CALL_FAILED;
  }
  if (!Options.SetMask) {
    HostInfoPrint (mConsole, "Debug mask: 0x%08lX", (UINT64)Old);
    return HOST_INFO_EXIT_SUCCESS;
  }

  Status = DebugMask->SetDebugMask (DebugMask, Options.NewMask);
  if (EFI_ERROR (Status)) {
    HostInfoPrint (mConsole, "Debug mask: 0x%08lX, SetDebugMask (0x%08X) failed (%r)", (UINT64)Old, Options.NewMask,
                   Status);
    return HOST_INFO_EXIT_CALL_FAILED;
  }
  UINTN New = 0;
  Status = DebugMask->GetDebugMask (DebugMask, &New);
  if (EFI_ERROR (Status)) {
    HostInfoPrint (mConsole, "Debug mask: old 0x%08lX, set 0x%08X, reading it back failed (%r)", (UINT64)Old,
                   Options.NewMask, Status);
    return HOST_INFO_EXIT_CALL_FAILED;
  }
  HostInfoPrint (mConsole, "Debug mask: old 0x%08lX, new 0x%08lX", (UINT64)Old, (UINT64)New);
  return HOST_INFO_EXIT_SUCCESS;
}

/**
  The version, then each description asked for: reported, and its buffer
  freed.

  @return  A HOST_INFO_EXIT_ value.
**/
EFI_STATUS RunDescriptions (CONST HOST_INFO_OPTIONS &Options)
{
  auto *Redfish = (REDFISH_INTERFACE_PROTOCOL *)LocateInterface (&gRedfishInterfaceProtocolGuid, "Redfish interface");
  if (Redfish == NULL) {
    return HOST_INFO_EXIT_PROTOCOL_NOT_FOUND;
  }
  HostInfoPrint (mConsole, "Redfish interface version: 0x%08X", Redfish->GetVersion (Redfish));

  struct {
    BOOLEAN                           Wanted;
    CONST CHAR8                      *Family;
    REDFISH_INTERFACE_GET_DESCRIPTION GetDescription;
  } const Families[] = {
      {Options.Ipv4, "IPv4", Redfish->IPv4GetDescription},
      {Options.Ipv6, "IPv6", Redfish->IPv6GetDescription},
  };

  EFI_STATUS Result = HOST_INFO_EXIT_SUCCESS;
  for (CONST auto &Family : Families) {
    if (!Family.Wanted) {
      continue;
    }
    UINTN      Size = 0;
    UINT8     *Description = nullptr;
    EFI_STATUS Status = Family.GetDescription (Redfish, &Size, &Description);
    ReportDescription (mConsole, Family.Family, Status, Size, Description);
    if (EFI_ERROR (Status)) {
      // The outputs are not the caller's after a failure.
      Result = HOST_INFO_EXIT_CALL_FAILED;
    } else if (Description != NULL) {
      mBootServices->FreePool (Description);
    }
  }
  return Result;
}

VOID PrintVersion (VOID)
{
  if (gHostInfoBoard[0] == '\0') {
    HostInfoPrint (mConsole, "%a %a, built with the shipped settings", mToolName, mToolVersion);
  } else {
    HostInfoPrint (mConsole, "%a %a, built for board %a", mToolName, mToolVersion, gHostInfoBoard);
  }
}

/**
  -p: the platform report, after the version line (which names the board
  whose settings the rules run with).
**/
EFI_STATUS RunPlatformReport (EFI_SYSTEM_TABLE *SystemTable)
{
  PrintVersion ();
  VOID  *Interface = NULL;
  UINTN  Mask = 0;
  BOOLEAN HaveMask = FALSE;
  if (!EFI_ERROR (mBootServices->LocateProtocol (&gEfiDebugMaskProtocolGuid, NULL, &Interface)) && Interface != NULL) {
    auto *DebugMask = (EFI_DEBUG_MASK_PROTOCOL *)Interface;
    HaveMask = !EFI_ERROR (DebugMask->GetDebugMask (DebugMask, &Mask));
  }
  return ReportPlatform (mConsole, SystemTable, HaveMask, Mask);
}

} // namespace

/**
  Application entry, called by the shell.

  @retval EFI_SUCCESS            Every call the tool made succeeded.
  @retval EFI_NOT_FOUND          The Redfish interface or the Debug Mask
                                 protocol is not installed.
  @retval EFI_DEVICE_ERROR       A call into the driver returned an error.
  @retval EFI_INVALID_PARAMETER  Bad arguments, or -h (usage printed).
  @retval EFI_NO_RESPONSE        -p: a UART the driver needs is unusable, or
                                 the driver would have no serial output.
**/
extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  mBootServices = SystemTable->BootServices;
  gBS = mBootServices;
  mConOut = SystemTable->ConOut;

  //
  // Started outside the shell (no parameters protocol): no arguments.
  //
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  if (EFI_ERROR (mBootServices->HandleProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters))) {
    Parameters = nullptr;
  }

  HOST_INFO_OPTIONS Options;
  if (!ParseArguments (Parameters != NULL ? Parameters->Argc : 0, Parameters != NULL ? Parameters->Argv : nullptr,
                       &Options)) {
    PrintUsage ();
    return HOST_INFO_EXIT_BAD_ARGUMENTS;
  }

  if (Options.Platform) {
    return RunPlatformReport (SystemTable);
  }
  if (Options.Version) {
    PrintVersion ();
    if (!Options.Ipv4 && !Options.Ipv6 && !Options.Mask) {
      return HOST_INFO_EXIT_SUCCESS;
    }
  }

  EFI_STATUS Result = HOST_INFO_EXIT_SUCCESS;
  if (Options.Mask) {
    Result = RunDebugMask (Options);
    if (Result == HOST_INFO_EXIT_PROTOCOL_NOT_FOUND) {
      return Result;
    }
  }
  if (Options.Ipv4 || Options.Ipv6) {
    EFI_STATUS Descriptions = RunDescriptions (Options);
    if (Descriptions != HOST_INFO_EXIT_SUCCESS) {
      Result = Descriptions;
    }
  }
  return Result;
}
