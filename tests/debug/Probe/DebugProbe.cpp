/** @file
  Call sites of the status-assertion macros, linked into a probe image with
  the shipped sources and settings. Each records the source line of its
  check in mDebugProbeLine, so a test can expect the exact report.
**/
#include <Uefi.h>
#include <Library/DebugLib.h>

extern "C" {

UINTN mDebugProbeLine;

VOID EFIAPI DebugProbeAssertEfiError (IN EFI_STATUS Status)
{
  mDebugProbeLine = __LINE__ + 1;
  ASSERT_EFI_ERROR (Status);
}

VOID EFIAPI DebugProbeAssertReturnError (IN RETURN_STATUS Status)
{
  mDebugProbeLine = __LINE__ + 1;
  ASSERT_RETURN_ERROR (Status);
}
}

//
// Plain call sites of DEBUG and ASSERT, so a test can see what the macros'
// own gates (the property mask and the fixed level) let through.
//
extern "C" {

VOID EFIAPI DebugProbeInfoMessage (VOID)
{
  DEBUG ((DEBUG_INFO, "probe info %a\n", "message"));
}

VOID EFIAPI DebugProbeErrorMessage (VOID)
{
  DEBUG ((DEBUG_ERROR, "probe error %a\n", "message"));
}

// A level of two bits: it shares a bit with a fixed level that holds only
// one of them.
VOID EFIAPI DebugProbeInfoErrorMessage (VOID)
{
  DEBUG ((DEBUG_INFO | DEBUG_ERROR, "probe info and error %a\n", "message"));
}

VOID EFIAPI DebugProbeFailedAssert (VOID)
{
  mDebugProbeLine = __LINE__ + 1;
  ASSERT (mDebugProbeLine == 0);
}

VOID EFIAPI DebugProbeFailedEfiStatus (VOID)
{
  DebugProbeAssertEfiError (EFI_NOT_FOUND);
}

VOID EFIAPI DebugProbeFailedReturnStatus (VOID)
{
  DebugProbeAssertReturnError (RETURN_DEVICE_ERROR);
}
}
