// The gates of the DEBUG and ASSERT macros sit at the call site: a message
// or check they filter out never enters DebugPrint or DebugAssert. Every
// message that does enter asks the debug-output protocol for its level mask
// once, so an unasked mask proves the call never happened; a check that
// enters ends in a breakpoint.
#include "DebugStack.h"

#include <Library/DebugLib.h>

#include <gtest/gtest.h>

#include <vector>

namespace debugtest {
namespace {

typedef VOID EFIAPI ProbeFn (VOID);

// What a probe call site reaches under an image's settings.
enum Reaches : unsigned {
  kNothing = 0,
  kPrint = 1,  // DebugPrint (the protocol's mask is asked)
  kAssert = 2, // DebugAssert (the breakpoint)
  kBoth = kPrint | kAssert,
};

struct GateCase {
  const char *Image;
  const char *Probe;
  Reaches     Expected;
};

// The probes (Probe/DebugProbe.cpp) and, per image, what each one reaches.
constexpr const char *kProbes[] = {
    "DebugProbeInfoMessage",        // DEBUG at DEBUG_INFO
    "DebugProbeErrorMessage",       // DEBUG at DEBUG_ERROR
    "DebugProbeInfoErrorMessage",   // DEBUG at DEBUG_INFO | DEBUG_ERROR
    "DebugProbeFailedAssert",       // a false ASSERT
    "DebugProbeFailedEfiStatus",    // ASSERT_EFI_ERROR (EFI_NOT_FOUND)
    "DebugProbeFailedReturnStatus", // ASSERT_RETURN_ERROR (RETURN_DEVICE_ERROR)
};

struct ImageGates {
  const char *Image;
  Reaches     Expected[sizeof (kProbes) / sizeof (kProbes[0])];
};

// A status assertion prints its status as a DEBUG_ERROR message (gated like
// any DEBUG message) and then reports; both sit behind the assertion gate.
constexpr ImageGates kImages[] = {
    // Property mask 0x1F, fixed level 0xFFFFFFFF: everything enters.
    {"DebugProbeImage", {kPrint, kPrint, kPrint, kAssert, kBoth, kBoth}},
    // 0x1C: neither messages nor assertions.
    {"DebugGatesClosedProbe", {kNothing, kNothing, kNothing, kNothing, kNothing, kNothing}},
    // Fixed level DEBUG_ERROR: a level that shares that bit enters.
    {"DebugFixedLevelErrorProbe", {kNothing, kPrint, kPrint, kAssert, kBoth, kBoth}},
    // 0x1D: assertions without messages, also the status message.
    {"DebugAssertsOnlyProbe", {kNothing, kNothing, kNothing, kAssert, kAssert, kAssert}},
    // 0x1E: messages without assertions; a status check does nothing.
    {"DebugMessagesOnlyProbe", {kPrint, kPrint, kPrint, kNothing, kNothing, kNothing}},
};

std::vector<GateCase> AllCases ()
{
  std::vector<GateCase> Cases;
  for (const ImageGates &Image : kImages) {
    for (size_t Index = 0; Index < sizeof (kProbes) / sizeof (kProbes[0]); ++Index) {
      Cases.push_back ({Image.Image, kProbes[Index], Image.Expected[Index]});
    }
  }
  return Cases;
}

// GoogleTest prints a parameter by its fields, not its raw bytes (which
// include the padding after Expected).
void PrintTo (const GateCase &Case, std::ostream *Out)
{
  *Out << Case.Image << " " << Case.Probe << " reaches " << static_cast<unsigned> (Case.Expected);
}

class CallSiteGate : public ::testing::TestWithParam<GateCase> {};

TEST_P (CallSiteGate, FilteredCallsNeverReachTheLibrary)
{
  const GateCase &Case = GetParam ();
  DebugStack      Stack (Case.Image);
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0xFFFFFFFF);

  Stack.Entry<ProbeFn> (Case.Probe) ();

  const bool Printed = !Stack.Output.LevelMaskSelectors ().empty ();
  const bool Asserted = Stack.Machine.Breakpoints () != 0;
  EXPECT_EQ (Printed, (Case.Expected & kPrint) != 0);
  EXPECT_EQ (Asserted, (Case.Expected & kAssert) != 0);
  EXPECT_EQ (Stack.Output.Messages ().size (), Printed ? 1u : 0u);
  if (Case.Expected == kNothing) {
    EXPECT_TRUE (Stack.Com1.Transmitted ().empty ());
    EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
  }
}

INSTANTIATE_TEST_SUITE_P (Settings, CallSiteGate, ::testing::ValuesIn (AllCases ()),
                          [] (const ::testing::TestParamInfo<GateCase> &Info) {
                            return std::string (Info.param.Image) + "_" +
                                   (Info.param.Probe + sizeof ("DebugProbe") - 1);
                          });

// With the shipped gates open, the message reaches both sinks as written.
TEST (CallSiteGate, OpenGatesDeliverTheMessage)
{
  DebugStack Stack ("DebugProbeImage");
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0xFFFFFFFF);

  Stack.Entry<ProbeFn> ("DebugProbeInfoMessage") ();

  EXPECT_EQ (Stack.Com1.Transmitted (), "probe info message\r\n");
  EXPECT_EQ (Stack.Com2.Transmitted (), "probe info message\r\n");
  EXPECT_EQ (Stack.Output.Text (), "probe info message\r\n");
}

// The call-site queries of each image answer from its property mask and
// fixed level; a two-bit level counts when it shares one bit with it.
TEST (CallSiteGate, QueriesFollowTheImageSettings)
{
  struct {
    const char *Image;
    bool        AssertEnabled;
    bool        PrintEnabled;
    bool        InfoEnabled;
    bool        InfoErrorEnabled;
  } const Cases[] = {
      {"DebugProbeImage", true, true, true, true},
      {"DebugGatesClosedProbe", false, false, true, true},
      {"DebugFixedLevelErrorProbe", true, true, false, true},
      {"DebugAssertsOnlyProbe", true, false, true, true},
      {"DebugMessagesOnlyProbe", false, true, true, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Image);
    DebugStack Stack (Case.Image);
    EXPECT_EQ (Stack.DebugAssertEnabled () != FALSE, Case.AssertEnabled);
    EXPECT_EQ (Stack.DebugPrintEnabled () != FALSE, Case.PrintEnabled);
    EXPECT_EQ (Stack.DebugPrintLevelEnabled (DEBUG_INFO) != FALSE, Case.InfoEnabled);
    EXPECT_EQ (Stack.DebugPrintLevelEnabled (DEBUG_INFO | DEBUG_ERROR) != FALSE, Case.InfoErrorEnabled);
    EXPECT_EQ (Stack.DebugPrintLevelEnabled (0), FALSE);
  }
}

} // namespace
} // namespace debugtest
