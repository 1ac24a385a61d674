// The gates of the DEBUG and ASSERT macros sit at the call site: a message
// or check they filter out never enters DebugPrint or DebugAssert. Every
// message that does enter asks the debug-output protocol for its level mask
// once, so an unasked mask proves the call never happened; a check that
// enters ends in a breakpoint.
#include "DebugStack.h"

#include <gtest/gtest.h>

namespace debugtest {
namespace {

typedef VOID EFIAPI ProbeFn (VOID);

struct GateCase {
  const char *Image;
  const char *Probe;
  bool        Enters;
};

// GoogleTest prints a parameter by its fields, not its raw bytes (which
// include the padding after Enters).
void PrintTo (const GateCase &Case, std::ostream *Out)
{
  *Out << Case.Image << " " << Case.Probe << (Case.Enters ? " enters" : " is filtered");
}

class CallSiteGate : public ::testing::TestWithParam<GateCase> {};

TEST_P (CallSiteGate, FilteredCallsNeverReachTheLibrary)
{
  const GateCase &Case = GetParam ();
  DebugStack      Stack (Case.Image);
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0xFFFFFFFF);

  Stack.Entry<ProbeFn> (Case.Probe) ();

  const bool Entered = !Stack.Output.LevelMaskSelectors ().empty () || Stack.Machine.Breakpoints () != 0;
  EXPECT_EQ (Entered, Case.Enters);
  if (!Case.Enters) {
    EXPECT_TRUE (Stack.Com1.Transmitted ().empty ());
    EXPECT_TRUE (Stack.Output.Messages ().empty ());
    EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
  }
}

INSTANTIATE_TEST_SUITE_P (
  Settings, CallSiteGate,
  ::testing::Values (
    GateCase { "DebugProbeImage", "DebugProbeInfoMessage", true },
    GateCase { "DebugProbeImage", "DebugProbeErrorMessage", true },
    GateCase { "DebugProbeImage", "DebugProbeFailedAssert", true },
    GateCase { "DebugGatesClosedProbe", "DebugProbeInfoMessage", false },
    GateCase { "DebugGatesClosedProbe", "DebugProbeErrorMessage", false },
    GateCase { "DebugGatesClosedProbe", "DebugProbeFailedAssert", false },
    GateCase { "DebugFixedLevelErrorProbe", "DebugProbeInfoMessage", false },
    GateCase { "DebugFixedLevelErrorProbe", "DebugProbeErrorMessage", true },
    GateCase { "DebugFixedLevelErrorProbe", "DebugProbeFailedAssert", true }),
  [] (const ::testing::TestParamInfo<GateCase> &Info) {
    return std::string (Info.param.Image) + "_" + (Info.param.Probe + sizeof ("DebugProbe") - 1);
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

}  // namespace
}  // namespace debugtest
