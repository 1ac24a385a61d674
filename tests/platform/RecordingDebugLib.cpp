#include "RecordingDebugLib.h"

#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

namespace platform_test {

std::vector<AssertRecord> &RecordedAsserts ()
{
  static std::vector<AssertRecord> Records;
  return Records;
}

std::vector<PrintRecord> &RecordedPrints ()
{
  static std::vector<PrintRecord> Records;
  return Records;
}

void ClearDebugRecords ()
{
  RecordedAsserts ().clear ();
  RecordedPrints ().clear ();
}

} // namespace platform_test

extern "C" {

VOID EFIAPI DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  CHAR8   Text[256];
  VA_LIST Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  VA_END (Marker);
  platform_test::RecordedPrints ().push_back ({ErrorLevel, Text});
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
