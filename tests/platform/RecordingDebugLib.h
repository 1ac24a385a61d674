// A recording stand-in for the DebugLib functions the platform libraries
// call, linked into the platform unit tests in place of the module's own
// debug stack: every check is enabled, and every assertion is kept for the
// test to read (messages are dropped: no test here reads them).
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

std::vector<AssertRecord> &RecordedAsserts ();
void                       ClearDebugRecords ();

} // namespace platform_test

#endif
