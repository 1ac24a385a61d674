/** @file
  Stand-in for the EDK II library instances the example consumer links
  with (UefiApplicationEntryPoint, UefiBootServicesTableLib, DebugLib,
  MemoryAllocationLib), for running it in QEMU against the dispatched
  driver. What the module does is reported to the scenario runner the way
  the project's fixtures report, on QEMU's debug console (port 0x402):

    REDFISH-E2E <each line the module writes with DEBUG>
    REDFISH-E2E free buffer=<16 hex digits> status=<16 hex digits>   (each FreePool)
    REDFISH-E2E entry status=<16 hex digits>                        (the module entry's result)
    REDFISH-E2E done

  and the verdict goes to QEMU's isa-debug-exit port 0xF4: 0x10 when the
  module entry returned EFI_SUCCESS, 0x11 when it returned EFI_NOT_FOUND
  (no Redfish interface), 0x13 for any other status.

  The module entry itself is reached through ProcessModuleEntryPointList,
  which the module's generated AutoGen.c defines from the INF's
  ENTRY_POINT.
**/

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#define DEBUGCON_PORT        0x402
#define DEBUG_EXIT_PORT      0xF4
#define VERDICT_COMPLETED    0x10
#define VERDICT_NO_PROTOCOL  0x11
#define VERDICT_FAILED       0x13
#define LINE_ROOM            512

EFI_HANDLE         gImageHandle;
EFI_SYSTEM_TABLE   *gST;
EFI_BOOT_SERVICES  *gBS;

EFI_STATUS
EFIAPI
ProcessModuleEntryPointList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

STATIC CHAR8  mLine[LINE_ROOM];
STATIC UINTN  mLineLength;

STATIC
VOID
PortOut8 (
  IN UINT16  Port,
  IN UINT8   Value
  )
{
  __asm__ __volatile__ ("outb %0, %1" : : "a" (Value), "Nd" (Port));
}

/**
  Writes the line gathered so far, with the runner's prefix.
**/
STATIC
VOID
EndLine (
  VOID
  )
{
  STATIC CONST CHAR8  Prefix[] = "REDFISH-E2E ";
  UINTN               Index;

  for (Index = 0; Prefix[Index] != '\0'; Index++) {
    PortOut8 (DEBUGCON_PORT, (UINT8)Prefix[Index]);
  }

  for (Index = 0; Index < mLineLength; Index++) {
    PortOut8 (DEBUGCON_PORT, (UINT8)mLine[Index]);
  }

  PortOut8 (DEBUGCON_PORT, '\n');
  mLineLength = 0;
}

STATIC
VOID
PutChar (
  IN CHAR8  Char
  )
{
  if (Char == '\n') {
    EndLine ();
  } else if (mLineLength < LINE_ROOM) {
    mLine[mLineLength++] = Char;
  }
}

STATIC
VOID
PutNumber (
  IN UINT64   Value,
  IN UINT32   Base,
  IN BOOLEAN  Upper,
  IN BOOLEAN  Negative,
  IN UINTN    Width,
  IN CHAR8    Pad
  )
{
  CHAR8        Digits[24];
  UINTN        Count;
  CONST CHAR8  *Set;

  Set   = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  Count = 0;
  do {
    Digits[Count++] = Set[Value % Base];
    Value          /= Base;
  } while (Value != 0);

  if (Negative) {
    Digits[Count++] = '-';
  }

  while (Width > Count) {
    PutChar (Pad);
    Width--;
  }

  while (Count != 0) {
    PutChar (Digits[--Count]);
  }
}

STATIC
VOID
PutText (
  IN CONST CHAR8  *Text
  )
{
  while (*Text != '\0') {
    PutChar (*Text++);
  }
}

VOID
EFIAPI
DebugPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;
  UINTN    Width;
  CHAR8    Pad;
  BOOLEAN  Long;
  UINT64   Value;
  INT64    Signed;

  //
  // Every level is shown: the runner reads all of them.
  //
  (VOID)ErrorLevel;

  VA_START (Marker, Format);
  for ( ; *Format != '\0'; Format++) {
    if (*Format != '%') {
      PutChar (*Format);
      continue;
    }

    Format++;
    Pad   = ' ';
    Width = 0;
    Long  = FALSE;
    if (*Format == '0') {
      Pad = '0';
      Format++;
    }

    while (*Format >= '0' && *Format <= '9') {
      Width = Width * 10 + (UINTN)(*Format++ - '0');
    }

    if ((*Format == 'l') || (*Format == 'L')) {
      Long = TRUE;
      Format++;
    }

    switch (*Format) {
      case 'a':
        PutText (VA_ARG (Marker, CONST CHAR8 *));
        break;
      case 'd':
        Signed = Long ? VA_ARG (Marker, INT64) : VA_ARG (Marker, INT32);
        PutNumber (Signed < 0 ? 0 - (UINT64)Signed : (UINT64)Signed, 10, FALSE, (BOOLEAN)(Signed < 0), Width, Pad);
        break;
      case 'u':
      case 'x':
      case 'X':
        Value = Long ? VA_ARG (Marker, UINT64) : VA_ARG (Marker, UINT32);
        PutNumber (Value, *Format == 'u' ? 10 : 16, (BOOLEAN)(*Format == 'X'), FALSE, Width, Pad);
        break;
      case 'p':
        PutNumber ((UINT64)(UINTN)VA_ARG (Marker, VOID *), 16, FALSE, FALSE, 16, '0');
        break;
      case '%':
        PutChar ('%');
        break;
      default:
        //
        // A conversion this stand-in does not know: shown, not guessed at.
        //
        PutText ("<?>");
        if (*Format == '\0') {
          Format--;
        }

        break;
    }
  }

  VA_END (Marker);
}

VOID
EFIAPI
FreePool (
  IN VOID  *Buffer
  )
{
  EFI_STATUS  Status;

  Status = gBS->FreePool (Buffer);
  DebugPrint (DEBUG_INFO, "free buffer=%p status=%016lx\n", Buffer, Status);
}

/**
  The image's entry (UefiApplicationEntryPoint): records the tables, runs
  the module's entry point, reports its status and ends the run.
**/
EFI_STATUS
EFIAPI
_ModuleEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  gImageHandle = ImageHandle;
  gST          = SystemTable;
  gBS          = SystemTable->BootServices;

  Status = ProcessModuleEntryPointList (ImageHandle, SystemTable);
  if (mLineLength != 0) {
    EndLine ();
  }

  DebugPrint (DEBUG_INFO, "entry status=%016lx\n", Status);
  DebugPrint (DEBUG_INFO, "done\n");
  PortOut8 (
    DEBUG_EXIT_PORT,
    Status == EFI_SUCCESS ? VERDICT_COMPLETED : (Status == EFI_NOT_FOUND ? VERDICT_NO_PROTOCOL : VERDICT_FAILED)
    );
  return Status;
}
