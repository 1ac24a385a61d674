// BaseLib: ASCII string length, and the assertion on a NULL string.
#include <Library/BaseLib.h>

#include "RecordingDebugLib.h"

#include <gtest/gtest.h>

namespace {

TEST (BaseLib, AsciiStrLenCountsUpToNul)
{
  platform_test::ClearDebugRecords ();
  EXPECT_EQ (AsciiStrLen (""), 0U);
  EXPECT_EQ (AsciiStrLen ("a"), 1U);
  EXPECT_EQ (AsciiStrLen ("Redfish\0tail"), 7U);
  const std::string Long (100000, 'x');
  EXPECT_EQ (AsciiStrLen (Long.c_str ()), 100000U);
  EXPECT_TRUE (platform_test::RecordedAsserts ().empty ());
}

TEST (BaseLib, AsciiStrLenOfNullAssertsAndReturnsZero)
{
  platform_test::ClearDebugRecords ();
  EXPECT_EQ (AsciiStrLen (nullptr), 0U);
  ASSERT_EQ (platform_test::RecordedAsserts ().size (), 1U);
  EXPECT_EQ (platform_test::RecordedAsserts ()[0].File, "BaseLib.cpp");
  EXPECT_EQ (platform_test::RecordedAsserts ()[0].Description, "String != ((void *) 0)");
}

} // namespace
