#include "RecordingDebugLib.h"

#include <Library/DebugLib.h>

namespace platform_test {

std::vector<AssertRecord> &RecordedAsserts ()
{
  static std::vector<AssertRecord> Records;
  return Records;
}

void ClearDebugRecords ()
{
  RecordedAsserts ().clear ();
}

} // namespace platform_test

extern "C" {

VOID EFIAPI DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
}

VOID EFIAPI DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  platform_test::RecordedAsserts ().push_back ({FileName, LineNumber, Description});
}

BOOLEAN EFIAPI DebugAssertEnabled (VOID)
{
  return TRUE;
}
BOOLEAN EFIAPI DebugPrintEnabled (VOID)
{
  return TRUE;
}
BOOLEAN EFIAPI DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel)
{
  return TRUE;
}
}
