// Assertions: the report line on both UARTs (never the protocol, no level
// gate), the null-format check, the status-assertion macros, and the three
// endings the property mask selects: breakpoint, dead loop, return.
#include "DebugStack.h"

#include <SourceLine.h>

#include <Library/DebugLib.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <csetjmp>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using debugtest::DebugStack;
using host::DebugOutputFake;

const std::string kLinePrefix = "ASSERT [TolvexRedfishInterfaceDxe] ";

TEST (DebugAssert, ReportGoesToBothUartsWhateverTheLevelThenBreakpoint)
{
  DebugStack Stack;
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0);
  std::string AtBreakpoint;
  Stack.Machine.OnBreakpoint = [&] () { AtBreakpoint = Stack.Com1.Transmitted () + "|" + Stack.Com2.Transmitted (); };

  Stack.DebugAssert ("Probe.c", 1234, "Value == 3");

  const std::string Expected = kLinePrefix + "Probe.c(1234): Value == 3\r\n";
  EXPECT_EQ (Stack.Com1.Transmitted (), Expected);
  EXPECT_EQ (Stack.Com2.Transmitted (), Expected);
  // The whole line is out on both UARTs before the breakpoint.
  EXPECT_EQ (AtBreakpoint, Expected + "|" + Expected);
  EXPECT_TRUE (Stack.Output.Messages ().empty ());
  EXPECT_TRUE (Stack.Output.LevelMaskSelectors ().empty ());
  EXPECT_TRUE (Stack.Output.Reports ().empty ());
  EXPECT_EQ (Stack.Machine.Breakpoints (), 1u);
  EXPECT_EQ (Stack.Ports.DelayPortReads (), 0u);
}

TEST (DebugAssert, NullFormatAssertsAndThenPrintsNothing)
{
  DebugStack Stack;
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0xFFFFFFFF);

  // The host breakpoint returns, as a debugger resuming the check would.
  Stack.DebugPrint (DEBUG_ERROR, nullptr);

  const UINTN Line = tolvex::test::SourceLineAfter (
      std::string (DEBUG_TEST_SOURCE_ROOT "/Library/DebugLib/DebugLib.cpp"), "", "ASSERT (Format != NULL);");
  ASSERT_NE (Line, 0u);
  const std::string Expected = kLinePrefix + "DebugLib.cpp(" + std::to_string (Line) + "): Format != ((void *) 0)\r\n";
  EXPECT_EQ (Stack.Com1.Transmitted (), Expected);
  EXPECT_EQ (Stack.Com2.Transmitted (), Expected);
  EXPECT_EQ (Stack.Machine.Breakpoints (), 1u);
  EXPECT_TRUE (Stack.Output.Messages ().empty ());
  EXPECT_TRUE (Stack.Output.LevelMaskSelectors ().empty ());
}

// With assertions off (property mask 0x1E) the null-format check is not
// made either: nothing is reported, nothing printed, nothing stops.
TEST (DebugAssert, NullFormatWithAssertionsOffPrintsNothing)
{
  DebugStack Stack ("DebugMessagesOnlyProbe");
  Stack.Output.SetLevelMask (0xFFFFFFFF);
  Stack.ConstructWithLevel (0xFFFFFFFF);

  Stack.DebugPrint (DEBUG_ERROR, nullptr);

  EXPECT_TRUE (Stack.Com1.Transmitted ().empty ());
  EXPECT_TRUE (Stack.Com2.Transmitted ().empty ());
  EXPECT_EQ (Stack.Machine.Breakpoints (), 0u);
  EXPECT_TRUE (Stack.Output.Messages ().empty ());
}

TEST (DebugAssert, ReportLongerThan255CharactersIsCut)
{
  DebugStack Stack;
  Stack.ConstructWithLevel (0);
  const std::string Description (300, 'x');

  Stack.DebugAssert ("Long.c", 5, Description.c_str ());

  const std::string Expected = (kLinePrefix + "Long.c(5): " + Description).substr (0, 255);
  EXPECT_EQ (Stack.Com1.Transmitted (), Expected);
  EXPECT_EQ (Stack.Com2.Transmitted (), Expected);
  EXPECT_EQ (Stack.Machine.Breakpoints (), 1u);
}

TEST (DebugAssert, StatusChecksReportTheStatusAtErrorLevelThenAssert)
{
  typedef VOID EFIAPI ProbeFn (EFI_STATUS Status);
  const std::string   Description = "!(((INTN)(RETURN_STATUS)(Status)) < 0)";
  struct {
    const char *Probe;
    EFI_STATUS  Status;
    UINT32      ModuleLevel;
    const char *StatusText; // NULL: nothing at all is reported
    bool        TextOnSerial;
  } const Cases[] = {
      {"DebugProbeAssertEfiError", EFI_SUCCESS, 0xFFFFFFFF, nullptr, false},
      {"DebugProbeAssertEfiError", EFI_WARN_STALE_DATA, 0xFFFFFFFF, nullptr, false},
      {"DebugProbeAssertEfiError", EFI_NOT_FOUND, DEBUG_ERROR, "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n", true},
      // The status text is an ordinary DEBUG_ERROR message: the module level
      // gates it on the serial ports; the assertion line is not gated.
      {"DebugProbeAssertEfiError", EFI_NOT_FOUND, DEBUG_INFO, "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n", false},
      {"DebugProbeAssertReturnError", RETURN_SUCCESS, 0xFFFFFFFF, nullptr, false},
      {"DebugProbeAssertReturnError", RETURN_WARN_BUFFER_TOO_SMALL, 0xFFFFFFFF, nullptr, false},
      {"DebugProbeAssertReturnError", RETURN_DEVICE_ERROR, DEBUG_ERROR,
       "\r\nASSERT_RETURN_ERROR (Status = Device Error)\r\n", true},
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Probe) + " " + std::to_string (Case.Status) + " level " +
                  std::to_string (Case.ModuleLevel));
    DebugStack Stack ("DebugProbeImage");
    Stack.Output.SetLevelMask (DEBUG_ERROR);
    Stack.ConstructWithLevel (Case.ModuleLevel);

    Stack.Entry<ProbeFn> (Case.Probe) (Case.Status);

    if (Case.StatusText == nullptr) {
      EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
      EXPECT_TRUE (Stack.Output.LevelMaskSelectors ().empty ());
      EXPECT_TRUE (Stack.Output.Messages ().empty ());
      EXPECT_EQ (Stack.Machine.Breakpoints (), 0u);
      continue;
    }

    const UINTN       Line = *Stack.Image->Get<UINTN> ("mDebugProbeLine");
    const std::string Report = kLinePrefix + "DebugProbe.cpp(" + std::to_string (Line) + "): " + Description + "\r\n";
    const std::string Expected = (Case.TextOnSerial ? std::string (Case.StatusText) : std::string ()) + Report;
    ASSERT_EQ (Stack.Output.Messages ().size (), 1u);
    EXPECT_EQ (Stack.Output.Messages ()[0].Text, Case.StatusText);
    EXPECT_EQ (Stack.Com1.Transmitted (), Expected);
    EXPECT_EQ (Stack.Com2.Transmitted (), Expected);
    EXPECT_EQ (Stack.Machine.Breakpoints (), 1u);
  }
}

//
// The dead loop spins on CpuPause until a debugger changes its counter; the
// test leaves it from the pause hook after a few pauses.
//
std::jmp_buf     gLeaveDeadLoop;
constexpr UINT64 kPausesBeforeLeaving = 3;

// Runs Body; false when the pause hook left it through gLeaveDeadLoop. The
// jump lands in this frame, which holds nothing the body changes.
bool Returns (const std::function<void ()> &Body)
{
  if (setjmp (gLeaveDeadLoop) != 0) {
    return false;
  }
  Body ();
  return true;
}

// Without the dead-loop ending the check returns after its report, through
// the breakpoint when bit 0x10 is set (also with bit 0x20: the breakpoint
// wins) and at once with neither bit. A dead loop entered by mistake is
// left from its first pause.
TEST (DebugAssert, WithoutTheDeadLoopTheCheckReturnsAfterTheReport)
{
  struct {
    const char *Image;
    UINT64      Breakpoints;
  } const Cases[] = {
      {"TolvexRedfishInterfaceDxe", 1}, // 0x1F
      {"DebugBothEndings", 1},          // 0x3F
      {"DebugAssertReturns", 0},        // 0x0F
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Image);
    DebugStack Stack (Case.Image);
    Stack.Output.SetLevelMask (0xFFFFFFFF);
    Stack.ConstructWithLevel (0);
    Stack.Machine.OnPause = [] () { std::longjmp (gLeaveDeadLoop, 1); };

    const bool Returned = Returns ([&] { Stack.DebugAssert ("Caller.c", 7, "Ready"); });
    Stack.Machine.OnPause = nullptr;

    EXPECT_TRUE (Returned) << "the check entered the dead loop";
    EXPECT_EQ (Stack.Com1.Transmitted (), kLinePrefix + "Caller.c(7): Ready\r\n");
    EXPECT_EQ (Stack.Com2.Transmitted (), kLinePrefix + "Caller.c(7): Ready\r\n");
    EXPECT_EQ (Stack.Machine.Breakpoints (), Case.Breakpoints);
    EXPECT_EQ (Stack.Machine.Pauses (), 0u);
    EXPECT_EQ (Stack.Ports.DelayPortReads (), 0u);
    EXPECT_TRUE (Stack.Ports.StatusBytes ().empty ());
    EXPECT_TRUE (Stack.Output.Reports ().empty ());
  }
}

bool IsBoardPort (UINT16 Port)
{
  return Port == host::BoardPorts::kDelayPort || Port == host::BoardPorts::kStatusBytePort ||
         (Port >= host::BoardPorts::kStatusWordPort && Port <= host::BoardPorts::kStatusWordLast);
}

TEST (DebugAssert, DeadLoopSignalsTheFailureThenPauses)
{
  for (const auto Presence : {DebugOutputFake::Presence::Installed, DebugOutputFake::Presence::Absent}) {
    SCOPED_TRACE (Presence == DebugOutputFake::Presence::Installed ? "protocol installed" : "protocol absent");
    DebugStack Stack ("DebugDeadLoop", Presence);
    Stack.ConstructWithLevel (0);
    Stack.Ports.SetDelayPortValue (0x5A);

    // What the board had seen when the protocol got the code, and when the
    // loop first paused.
    UINT64              DelayReadsAtReport = 0;
    size_t              StatusBytesAtReport = 99;
    std::vector<UINT8>  StatusBytesAtPause;
    std::vector<UINT32> StatusWordsAtPause;
    Stack.Output.OnReportCode = [&] (const DebugOutputFake::Report &) {
      DelayReadsAtReport = Stack.Ports.DelayPortReads ();
      StatusBytesAtReport = Stack.Ports.StatusBytes ().size ();
    };
    Stack.Machine.OnPause = [&] () {
      if (Stack.Machine.Pauses () == 1) {
        StatusBytesAtPause = Stack.Ports.StatusBytes ();
        StatusWordsAtPause = Stack.Ports.StatusWords ();
      }
      if (Stack.Machine.Pauses () == kPausesBeforeLeaving) {
        std::longjmp (gLeaveDeadLoop, 1);
      }
    };

    if (Returns ([&] { Stack.DebugAssert ("Loop.c", 99, "Never"); })) {
      ADD_FAILURE () << "the dead loop returned";
    }
    Stack.Machine.OnPause = nullptr;

    EXPECT_EQ (Stack.Com1.Transmitted (), kLinePrefix + "Loop.c(99): Never\r\n");
    EXPECT_EQ (Stack.Com2.Transmitted (), kLinePrefix + "Loop.c(99): Never\r\n");
    EXPECT_EQ (Stack.Machine.Breakpoints (), 0u);
    EXPECT_EQ (Stack.Machine.Pauses (), kPausesBeforeLeaving);

    // 200,000 byte reads of 0x84, then 0xD2 to 0xCB0, then one 32-bit
    // write to 0xE8, and nothing else on these ports.
    std::vector<host::PortAccess> Board;
    for (const host::PortAccess &Access : Stack.Machine.PortLog ()) {
      if (IsBoardPort (Access.Port)) {
        Board.push_back (Access);
      }
    }
    std::vector<host::PortAccess> Expected (200000, host::In8 (0x84, 0x5A));
    Expected.push_back (host::Out8 (0xCB0, 0xD2));
    Expected.push_back (host::Out32 (0xE8, 0x4C6F6F70));
    EXPECT_TRUE (Board == Expected) << Board.size () << " board-port accesses";
    EXPECT_EQ (StatusBytesAtPause, std::vector<UINT8>{0xD2});
    EXPECT_EQ (StatusWordsAtPause, std::vector<UINT32>{0x4C6F6F70});
    // Lowest port first: "p", "o", "o", "L".
    EXPECT_EQ (Stack.Ports.StatusWordByte (0xE8), 'p');
    EXPECT_EQ (Stack.Ports.StatusWordByte (0xE9), 'o');
    EXPECT_EQ (Stack.Ports.StatusWordByte (0xEA), 'o');
    EXPECT_EQ (Stack.Ports.StatusWordByte (0xEB), 'L');

    if (Presence == DebugOutputFake::Presence::Absent) {
      continue;
    }

    // The code 0xD4 comes after the delay and before the board writes, with
    // a code address just behind a call inside DebugAssert.
    ASSERT_EQ (Stack.Output.Reports ().size (), 1u);
    EXPECT_EQ (Stack.Output.Reports ()[0].Code, 0xD4);
    EXPECT_EQ (DelayReadsAtReport, 200000u);
    EXPECT_EQ (StatusBytesAtReport, 0u);

    const UINTN Address = Stack.Output.Reports ()[0].Address;
    Dl_info     Info{};
    ElfW (Sym) *Symbol = nullptr;
    ASSERT_NE (dladdr1 (reinterpret_cast<void *> (Address), &Info, reinterpret_cast<void **> (&Symbol), RTLD_DL_SYMENT),
               0);
    ASSERT_NE (Info.dli_sname, nullptr);
    EXPECT_STREQ (Info.dli_sname, "DebugAssert");
    ASSERT_NE (Symbol, nullptr);
    EXPECT_LT (Address - reinterpret_cast<UINTN> (Info.dli_saddr), Symbol->st_size);
    EXPECT_EQ (*reinterpret_cast<const UINT8 *> (Address - 5), 0xE8) << "no call rel32 ends at the address";
  }
}

} // namespace
