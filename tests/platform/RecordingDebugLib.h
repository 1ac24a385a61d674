// A recording stand-in for the DebugLib functions the platform libraries
// call, linked into the platform unit tests in place of the module's own
// debug stack: every check is enabled, and every assertion and message is
// kept for the test to read.
#ifndef TESTS_PLATFORM_RECORDING_DEBUG_LIB_H_
#define TESTS_PLATFORM_RECORDING_DEBUG_LIB_H_

#include <Uefi/UefiBaseType.h>

#include <string>
#include <vector>

namespace platform_test {

struct AssertRecord {
  std::string File;
  UINTN       Line;
  std::string Description;
};

struct PrintRecord {
  UINTN       ErrorLevel;
  std::string Text;
};

std::vector<AssertRecord> &RecordedAsserts ();
std::vector<PrintRecord>  &RecordedPrints ();
void                       ClearDebugRecords ();

} // namespace platform_test

#endif
