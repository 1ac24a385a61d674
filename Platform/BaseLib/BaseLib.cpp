/** @file
  BaseLib: ASCII string length and the two processor hints.
**/
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Platform/CpuInstructions.h>

extern "C" {

UINTN
EFIAPI
AsciiStrLen (
  IN CONST CHAR8  *String
  )
{
  UINTN  Length;

  ASSERT (String != NULL);
  if (String == NULL) {
    return 0;
  }

  //
  // A nonzero PcdMaximumAsciiStringLength bounds the scan; 0 means no limit.
  // Held in a constant so that a limit of 0 leaves no always-false compare.
  //
  constexpr UINTN  MaximumLength = PcdGet32 (PcdMaximumAsciiStringLength);

  for (Length = 0; String[Length] != '\0'; Length++) {
    if (MaximumLength != 0) {
      ASSERT (Length < MaximumLength);
    }
  }

  return Length;
}

VOID
EFIAPI
CpuBreakpoint (
  VOID
  )
{
  CpuInt3 ();
}

VOID
EFIAPI
CpuPause (
  VOID
  )
{
  CpuPauseHint ();
}

}
