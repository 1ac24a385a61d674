// Debug print: the two sinks and their independent gates, one formatting
// per message and none when no sink takes it, the 255-character cut, the
// BASE_LIST entry, and the debug-output protocol located once.
#include "DebugStack.h"

#include <Library/DebugLib.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using debugtest::DebugStack;
using host::DebugOutputFake;

// A pointer to memory that faults when read: a message formatted with it as
// a "%a" argument crashes the test, so a test that survives shows the
// message was never formatted.
class UnreadablePage {
public:
  UnreadablePage ()
  {
    Size_ = static_cast<size_t> (sysconf (_SC_PAGESIZE));
    Page_ = mmap (nullptr, Size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~UnreadablePage () { munmap (Page_, Size_); }
  const CHAR8 *Pointer () const { return static_cast<const CHAR8 *> (Page_); }

private:
  void  *Page_;
  size_t Size_;
};

// One message, Expected, on the protocol (with its length) and on both UARTs.
void ExpectOnBothSinks (DebugStack &Stack, const std::string &Expected)
{
  ASSERT_EQ (Stack.Output.Messages ().size (), 1u);
  EXPECT_EQ (Stack.Output.Messages ()[0].Text, Expected);
  EXPECT_EQ (Stack.Output.Messages ()[0].Length, Expected.size ());
  EXPECT_EQ (Stack.Com1.Transmitted (), Expected);
  EXPECT_EQ (Stack.Com2.Transmitted (), Expected);
}

struct GateCase {
  const char *Name;
  UINTN       Level;
  UINT32      ProtocolMask;
  UINT32      ModuleLevel;
  bool        ToProtocol;
  bool        ToSerial;
};

// A sink takes a message whose level shares a bit with the sink's mask:
// neither the mask nor the level has to hold the other whole.
TEST (DebugPrint, EachSinkHasItsOwnLevelGate)
{
  const GateCase Cases[] = {
      {"protocol only", DEBUG_INFO, DEBUG_INFO, 0, true, false},
      {"serial only", DEBUG_INFO, 0, DEBUG_INFO, false, true},
      {"serial only, protocol takes other levels", DEBUG_INFO, DEBUG_ERROR, DEBUG_INFO | DEBUG_WARN, false, true},
      {"protocol only, module takes other levels", DEBUG_INFO, DEBUG_INFO | DEBUG_ERROR, DEBUG_WARN, true, false},
      {"both", DEBUG_INFO, DEBUG_INFO, DEBUG_ERROR | DEBUG_INFO, true, true},
      {"neither", DEBUG_INFO, DEBUG_ERROR, DEBUG_ERROR, false, false},
      {"two-bit level, each sink takes one of its bits", DEBUG_INFO | DEBUG_ERROR, DEBUG_ERROR, DEBUG_INFO, true, true},
      {"two-bit level, protocol takes one bit, module neither", DEBUG_INFO | DEBUG_WARN, DEBUG_WARN | DEBUG_VERBOSE,
       DEBUG_ERROR, true, false},
      {"two-bit level, module takes one bit, protocol neither", DEBUG_INFO | DEBUG_WARN, DEBUG_ERROR,
       DEBUG_VERBOSE | DEBUG_INFO, false, true},
      // The 32-bit masks are zero-extended: a level above bit 31 shares no
      // bit with them, also not with masks whose bit 31 is set.
      {"level above bit 31 against full masks", UINTN (1) << 32, 0xFFFFFFFF, 0xFFFFFFFF, false, false},
  };
  const std::string Expected = "Level 7 of 0x1F reached\r\n";

  for (const GateCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    DebugStack Stack;
    Stack.Output.SetLevelMask (Case.ProtocolMask);
    Stack.ConstructWithLevel (Case.ModuleLevel);
    // The debug stack runs before gBS is recorded, and works without it.
    ASSERT_EQ (*Stack.Image->Get<EFI_BOOT_SERVICES *> ("gBS"), nullptr);

    Stack.DebugPrint (Case.Level, "Level %d of 0x%X reached\n", 7, 0x1F);

    if (Case.ToProtocol) {
      ASSERT_EQ (Stack.Output.Messages ().size (), 1u);
      EXPECT_EQ (Stack.Output.Messages ()[0].Text, Expected);
      EXPECT_EQ (Stack.Output.Messages ()[0].Length, Expected.size ());
    } else {
      EXPECT_TRUE (Stack.Output.Messages ().empty ());
    }
    EXPECT_EQ (Stack.Com1.Transmitted (), Case.ToSerial ? Expected : "");
    EXPECT_EQ (Stack.Com2.Transmitted (), Case.ToSerial ? Expected : "");
    // The protocol is asked once per message, always for selector 0.
    EXPECT_EQ (Stack.Output.LevelMaskSelectors (), std::vector<UINT8>{0});
    if (!Case.ToSerial) {
      EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
    }
    EXPECT_EQ (Stack.Machine.Breakpoints (), 0u);
  }
}

TEST (DebugPrint, BothSinksGetTheOneFormattedBuffer)
{
  DebugStack Stack;
  Stack.Output.SetLevelMask (DEBUG_INFO);
  Stack.ConstructWithLevel (DEBUG_INFO);

  // The argument changes while the protocol holds the message: a second
  // formatting for the serial ports would show the new text.
  char Argument[] = "first";
  Stack.Output.OnWriteMessage = [&] (const DebugOutputFake::Message &) { std::strcpy (Argument, "again"); };

  Stack.DebugPrint (DEBUG_INFO, "%a pass\n", Argument);

  ExpectOnBothSinks (Stack, "first pass\r\n");
}

TEST (DebugPrint, MessageNoSinkTakesIsNeverFormattedAndTouchesNoPort)
{
  UnreadablePage Unreadable;
  struct {
    const char               *Name;
    DebugOutputFake::Presence Output;
    UINT32                    ProtocolMask;
    UINT32                    ModuleLevel;
  } const Cases[] = {
      {"no protocol, module level 0", DebugOutputFake::Presence::Absent, 0, 0},
      {"protocol and module take other levels", DebugOutputFake::Presence::Installed, DEBUG_ERROR, DEBUG_WARN},
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    DebugStack Stack ("TolvexRedfishInterfaceDxe", Case.Output);
    Stack.Output.SetLevelMask (Case.ProtocolMask);
    Stack.ConstructWithLevel (Case.ModuleLevel);

    Stack.DebugPrint (DEBUG_INFO, "%a\n", Unreadable.Pointer ());

    EXPECT_TRUE (Stack.Output.Messages ().empty ());
    EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
    EXPECT_EQ (Stack.Machine.PortReadCount (), 0u);
  }
}

TEST (DebugPrint, MessageLongerThan255CharactersIsCutOnBothSinks)
{
  std::string Long;
  for (int Index = 0; Index < 300; ++Index) {
    Long += static_cast<char> ('A' + Index % 26);
  }

  for (const bool BaseList : {false, true}) {
    SCOPED_TRACE (BaseList ? "DebugBPrint" : "DebugPrint");
    DebugStack Stack;
    Stack.Output.SetLevelMask (DEBUG_INFO);
    Stack.ConstructWithLevel (DEBUG_INFO);

    if (BaseList) {
      UINTN Args[] = {reinterpret_cast<UINTN> (Long.c_str ())};
      Stack.DebugBPrint (DEBUG_INFO, "%a", Args);
    } else {
      Stack.DebugPrint (DEBUG_INFO, "%a", Long.c_str ());
    }

    ExpectOnBothSinks (Stack, Long.substr (0, 255));
  }
}

// The protocol receives the formatter's count of characters, the serial
// ports the string's length: the same number for any message without a
// NUL in it. A "%c" of 0 puts one inside, and each sink shows which
// number it was given.
TEST (DebugPrint, ProtocolGetsTheFormattedCountSerialPortsTheStringLength)
{
  DebugStack Stack;
  Stack.Output.SetLevelMask (DEBUG_INFO);
  Stack.ConstructWithLevel (DEBUG_INFO);

  Stack.DebugPrint (DEBUG_INFO, "ab%cc\n", 0);

  ASSERT_EQ (Stack.Output.Messages ().size (), 1u);
  EXPECT_EQ (Stack.Output.Messages ()[0].Text, "ab");
  EXPECT_EQ (Stack.Output.Messages ()[0].Length, 6u); // a, b, NUL, c, CR, LF
  EXPECT_EQ (Stack.Com1.Transmitted (), "ab");
  EXPECT_EQ (Stack.Com2.Transmitted (), "ab");
}

TEST (DebugPrint, BaseListArgumentsReachBothSinks)
{
  DebugStack Stack;
  Stack.Output.SetLevelMask (DEBUG_ERROR);
  Stack.ConstructWithLevel (DEBUG_ERROR);

  const char *Name = "Count";
  UINTN       Args[] = {reinterpret_cast<UINTN> (Name), 42, EFI_NOT_FOUND};
  Stack.DebugBPrint (DEBUG_ERROR, "%a=%d (%r)\n", Args);

  ExpectOnBothSinks (Stack, "Count=42 (Not Found)\r\n");
}

TEST (DebugPrint, ProtocolInstalledAfterConstructionIsNeverUsed)
{
  DebugStack Stack ("TolvexRedfishInterfaceDxe", DebugOutputFake::Presence::Absent);
  EXPECT_EQ (Stack.DebugLibConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_SUCCESS);
  Stack.Cmos.Set32 (0x7A, DEBUG_INFO);
  Stack.LevelConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ());
  Stack.SerialConstructor ();
  Stack.ClearRecords ();

  Stack.Output.SetLevelMask (DEBUG_INFO);
  Stack.Output.SetPresence (DebugOutputFake::Presence::Installed);
  Stack.DebugPrint (DEBUG_INFO, "late\n");

  EXPECT_TRUE (Stack.Output.LevelMaskSelectors ().empty ());
  EXPECT_TRUE (Stack.Output.Messages ().empty ());
  EXPECT_EQ (Stack.Com1.Transmitted (), "late\r\n");
  EXPECT_EQ (Stack.Com2.Transmitted (), "late\r\n");
}

// A LocateProtocol that fails but leaves a pointer behind.
EFI_STATUS EFIAPI LocateLeavingGarbage (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  *Interface = reinterpret_cast<VOID *> (static_cast<UINTN> (0x10));
  return EFI_NOT_FOUND;
}

TEST (DebugPrint, FailedLocateLeavesTheProtocolSinkClosed)
{
  DebugStack Stack ("TolvexRedfishInterfaceDxe", DebugOutputFake::Presence::Absent);
  Stack.Uefi.BootServices ()->LocateProtocol = LocateLeavingGarbage;
  EXPECT_EQ (Stack.DebugLibConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_SUCCESS);
  EXPECT_EQ (*Stack.Image->Get<void *> ("mDebugOutput"), nullptr);

  Stack.Cmos.Set32 (0x7A, DEBUG_INFO);
  Stack.LevelConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ());
  Stack.SerialConstructor ();
  Stack.ClearRecords ();

  Stack.DebugPrint (DEBUG_INFO, "still here\n");
  EXPECT_EQ (Stack.Com1.Transmitted (), "still here\r\n");
}

TEST (DebugPrint, CallSiteQueriesFollowTheBuildSettings)
{
  DebugStack Stack;
  // Property mask 0x1F, fixed level 0xFFFFFFFF.
  EXPECT_TRUE (Stack.DebugAssertEnabled ());
  EXPECT_TRUE (Stack.DebugPrintEnabled ());
  EXPECT_TRUE (Stack.DebugPrintLevelEnabled (DEBUG_INFO));
  EXPECT_TRUE (Stack.DebugPrintLevelEnabled (DEBUG_ERROR));
  EXPECT_FALSE (Stack.DebugPrintLevelEnabled (0));
  // None of them reaches the machine or the protocol.
  EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
  EXPECT_TRUE (Stack.Output.LevelMaskSelectors ().empty ());
}

} // namespace
