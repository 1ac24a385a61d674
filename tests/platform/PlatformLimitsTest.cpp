// The platform libraries under the PlatformLimits settings: ASCII strings
// and print buffers limited to 16 characters, and a 64 MB PCI Express
// window at 0xE0000000.
#include <HostMachine/Machine.h>
#include <Library/BaseLib.h>
#include <Library/PciLib.h>
#include <Library/PrintLib.h>

#include "RecordingDebugLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kAsciiLimit = 16;
constexpr UINTN  kWindowBase = 0xE0000000;
constexpr UINTN  kWindowSize = 0x04000000;

constexpr UINT8 kUntouched = 0xCC;

// However large the buffer, the text stops at the limit and its NUL
// follows; a smaller buffer still bounds it.
TEST (PlatformLimits, PrintStopsAtTheAsciiStringLimit)
{
  const std::string Twenty = "abcdefghijklmnopqrst";
  const struct {
    std::string Argument;
    size_t      Size;
    size_t      Expected;
  } Cases[] = {
      {Twenty, 256, kAsciiLimit},
      {Twenty.substr (0, kAsciiLimit), 256, kAsciiLimit},
      {Twenty.substr (0, kAsciiLimit - 1), 256, kAsciiLimit - 1},
      {Twenty, kAsciiLimit + 1, kAsciiLimit},
      {Twenty, 10, 9},
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE ("\"" + Case.Argument + "\" into " + std::to_string (Case.Size) + " bytes");
    std::vector<UINT8> Memory (Case.Size, kUntouched);
    CHAR8             *Buffer = (CHAR8 *)Memory.data ();

    EXPECT_EQ (AsciiSPrint (Buffer, Case.Size, "%a", Case.Argument.c_str ()), Case.Expected);
    EXPECT_EQ (std::string (Buffer), Case.Argument.substr (0, Case.Expected));
    for (size_t Index = Case.Expected + 1; Index < Memory.size (); Index++) {
      ASSERT_EQ (Memory[Index], kUntouched) << "byte " << Index << " written";
    }
  }
}

// A string of the limit's length passes; each character beyond it raises
// the length assertion, and the length is still counted.
TEST (PlatformLimits, AsciiStrLenAssertsOnlyBeyondTheLimit)
{
  const std::string AtLimit (kAsciiLimit, 'x');
  platform_test::ClearDebugRecords ();
  EXPECT_EQ (AsciiStrLen (AtLimit.c_str ()), kAsciiLimit);
  EXPECT_TRUE (platform_test::RecordedAsserts ().empty ());

  const std::string Beyond (kAsciiLimit + 1, 'x');
  EXPECT_EQ (AsciiStrLen (Beyond.c_str ()), kAsciiLimit + 1);
  ASSERT_EQ (platform_test::RecordedAsserts ().size (), 1U);
  EXPECT_EQ (platform_test::RecordedAsserts ()[0].File, "BaseLib.cpp");
  EXPECT_EQ (platform_test::RecordedAsserts ()[0].Description, "Length < MaximumLength");
}

// The window starts where the settings place it and ends at their size.
TEST (PlatformLimits, PciExpressWindowFollowsItsSettings)
{
  host::Machine Machine;

  PciRead32 (PCI_LIB_ADDRESS (0, 0, 0, 0));
  PciWrite32 (PCI_LIB_ADDRESS (0x3F, 0x1F, 7, 0xFFC), 0x12345678);
  PciOr16 (PCI_LIB_ADDRESS (0x20, 3, 1, 4), 0x0006);
  EXPECT_EQ (Machine.MmioLog (), (std::vector<host::MmioAccess>{{kWindowBase, 4, 0xFFFFFFFF, false},
                                                                {kWindowBase + kWindowSize - 4, 4, 0x12345678, true},
                                                                {kWindowBase + 0x02019004, 2, 0xFFFF, false},
                                                                {kWindowBase + 0x02019004, 2, 0xFFFF, true}}));
  Machine.ClearLogs ();

  // Bus 64 and the rest of the shipped window lie beyond this one.
  for (UINTN Address : {kWindowSize, PCI_LIB_ADDRESS (0x40, 0, 0, 0), PCI_LIB_ADDRESS (0xFF, 0x1F, 7, 0xFFC)}) {
    EXPECT_EQ (PciRead8 (Address), 0xFF);
    EXPECT_EQ (PciRead16 (Address), 0xFFFF);
    EXPECT_EQ (PciRead32 (Address), 0xFFFFFFFFu);
    PciWrite32 (Address, 0);
    PciOr16 (Address, 0xFFFF);
    PciAnd16 (Address, 0);
  }
  EXPECT_TRUE (Machine.MmioLog ().empty ());
}

} // namespace
