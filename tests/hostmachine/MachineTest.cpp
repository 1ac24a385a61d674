// The CPU bus of the simulated machine: routing, floating reads, the access
// logs, and the breakpoint and pause counters, all reached through the same
// seam functions that the image's host CPU layer calls.
#include <HostMachine/Machine.h>

#include "../../Platform/Cpu/Host/HostCpuBus.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using host::In8;
using host::Machine;
using host::MmioAccess;
using host::Out8;
using host::PortAccess;

// A device that answers reads with a fixed value and remembers writes.
class EchoPort : public host::PortDevice {
public:
  EchoPort (UINT16 First, UINT16 Last, UINT32 Answer) : First_ (First), Last_ (Last), Answer_ (Answer) {}
  bool   Claims (UINT16 Port) const override { return Port >= First_ && Port <= Last_; }
  UINT32 Read (UINT16 Port, UINT8 Width) override { return Answer_; }
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override { Writes.push_back ({Port, Width, Value, true}); }
  std::vector<PortAccess> Writes;

private:
  UINT16 First_, Last_;
  UINT32 Answer_;
};

class RamWindow : public host::MmioDevice {
public:
  bool                    Claims (UINTN Address) const override { return Address >= 0x1000 && Address < 0x1010; }
  UINT32                  Read (UINTN Address, UINT8 Width) override { return Words[Address]; }
  void                    Write (UINTN Address, UINT8 Width, UINT32 Value) override { Words[Address] = Value; }
  std::map<UINTN, UINT32> Words;
};

TEST (MachineBus, UnclaimedPortReadsAllOnesForTheWidthAndIsLogged)
{
  Machine M;
  EXPECT_EQ (HostCpuPortRead (0x300, 1), 0xFFu);
  EXPECT_EQ (HostCpuPortRead (0x302, 2), 0xFFFFu);
  EXPECT_EQ (HostCpuPortRead (0x304, 4), 0xFFFFFFFFu);
  HostCpuPortWrite (0x306, 1, 0x5A);
  const std::vector<PortAccess> Expected = {
      {0x300, 1, 0xFF, false},
      {0x302, 2, 0xFFFF, false},
      {0x304, 4, 0xFFFFFFFF, false},
      {0x306, 1, 0x5A, true},
  };
  EXPECT_EQ (M.PortLog (), Expected);
}

TEST (MachineBus, AccessesGoToTheFirstClaimingDeviceAndAreLoggedInOrder)
{
  Machine  M;
  EchoPort First (0x60, 0x6F, 0x11);
  EchoPort Overlapping (0x64, 0x64, 0x22); // hidden behind First
  EchoPort Other (0x70, 0x71, 0x33);
  M.Attach (First);
  M.Attach (Overlapping);
  M.Attach (Other);

  HostCpuPortWrite (0x64, 1, 0xAA);
  EXPECT_EQ (HostCpuPortRead (0x64, 1), 0x11u);
  EXPECT_EQ (HostCpuPortRead (0x71, 1), 0x33u);
  HostCpuPortWrite (0x80, 1, 0x01); // nobody
  HostCpuPortWrite (0x70, 2, 0x1234);

  const std::vector<PortAccess> Expected = {
      Out8 (0x64, 0xAA), In8 (0x64, 0x11), In8 (0x71, 0x33), Out8 (0x80, 0x01), {0x70, 2, 0x1234, true},
  };
  EXPECT_EQ (M.PortLog (), Expected);
  EXPECT_EQ (First.Writes, std::vector<PortAccess> ({Out8 (0x64, 0xAA)}));
  EXPECT_TRUE (Overlapping.Writes.empty ());
  EXPECT_EQ (Other.Writes, std::vector<PortAccess> ({{0x70, 2, 0x1234, true}}));
  EXPECT_EQ (M.PortLogIn (0x70, 0x71), std::vector<PortAccess> ({In8 (0x71, 0x33), {0x70, 2, 0x1234, true}}));
}

TEST (MachineBus, DeviceAnswerIsCutToTheAccessWidth)
{
  Machine  M;
  EchoPort Wide (0x10, 0x10, 0xA1B2C3D4);
  M.Attach (Wide);
  EXPECT_EQ (HostCpuPortRead (0x10, 1), 0xD4u);
  EXPECT_EQ (HostCpuPortRead (0x10, 2), 0xC3D4u);
  EXPECT_EQ (M.PortLog ().back (), (PortAccess{0x10, 2, 0xC3D4, false}));
}

TEST (MachineBus, UnloggedReadsAreCountedButWritesStillLogged)
{
  Machine M;
  M.LogPortReads = false;
  for (int Index = 0; Index < 1000; ++Index) {
    HostCpuPortRead (0x84, 1);
  }
  HostCpuPortWrite (0xCB0, 1, 0xD2);
  EXPECT_EQ (M.PortReadCount (), 1000u);
  EXPECT_EQ (M.PortLog (), std::vector<PortAccess> ({Out8 (0xCB0, 0xD2)}));
  M.ClearLogs ();
  EXPECT_TRUE (M.PortLog ().empty ());
  EXPECT_EQ (M.PortReadCount (), 0u);
}

TEST (MachineBus, MmioIsRoutedAndLoggedApartFromPorts)
{
  Machine   M;
  RamWindow Window;
  M.Attach (Window);
  HostCpuMmioWrite (0x1004, 4, 0xCAFEF00D);
  EXPECT_EQ (HostCpuMmioRead (0x1004, 4), 0xCAFEF00Du);
  EXPECT_EQ (HostCpuMmioRead (0x2000, 1), 0xFFu); // nothing there
  EXPECT_EQ (HostCpuMmioRead (0x2000, 2), 0xFFFFu);
  HostCpuMmioWrite (0x2000, 1, 0x77); // dropped
  const std::vector<MmioAccess> Expected = {
      {0x1004, 4, 0xCAFEF00D, true}, {0x1004, 4, 0xCAFEF00D, false}, {0x2000, 1, 0xFF, false},
      {0x2000, 2, 0xFFFF, false},    {0x2000, 1, 0x77, true},
  };
  EXPECT_EQ (M.MmioLog (), Expected);
  EXPECT_TRUE (M.PortLog ().empty ());
}

TEST (MachineBus, BreakpointAndPauseAreCountedBeforeTheirHooksRun)
{
  Machine M;
  UINT64  PausesSeenByHook = 0;
  UINT64  BreakpointsSeenByHook = 0;
  M.OnPause = [&] { PausesSeenByHook = M.Pauses (); };
  M.OnBreakpoint = [&] { BreakpointsSeenByHook = M.Breakpoints (); };
  HostCpuPause ();
  HostCpuPause ();
  HostCpuBreakpoint ();
  EXPECT_EQ (M.Pauses (), 2u);
  EXPECT_EQ (M.Breakpoints (), 1u);
  EXPECT_EQ (PausesSeenByHook, 2u);
  EXPECT_EQ (BreakpointsSeenByHook, 1u);
}

TEST (MachineBus, InnerMachineIsCurrentUntilItIsDestroyed)
{
  Machine Outer;
  {
    Machine Inner;
    EXPECT_EQ (&Machine::Current (), &Inner);
    HostCpuPortWrite (0x80, 1, 1);
    EXPECT_EQ (Inner.PortLog ().size (), 1u);
  }
  EXPECT_EQ (&Machine::Current (), &Outer);
  EXPECT_TRUE (Outer.PortLog ().empty ());
}

TEST (MachineBusDeathTest, ALogPastItsLimitKeepsItsSizeAndCannotBeReadUntilCleared)
{
  Machine  M;
  EchoPort Port (0x80, 0x80, 0x11);
  M.Attach (Port);
  M.LogLimit = 4;
  for (UINT32 Index = 0; Index < 6; ++Index) {
    HostCpuPortWrite (0x80, 1, Index);
    HostCpuPortRead (0x80, 1);
    HostCpuMmioRead (0x2000, 1);
  }
  // Accesses still reach their devices and are counted.
  EXPECT_EQ (Port.Writes.size (), 6u);
  EXPECT_EQ (M.PortReadCount (), 6u);
  EXPECT_DEATH ((void)M.PortLog (), "port log passed its limit of 4 accesses");
  EXPECT_DEATH ((void)M.PortLogIn (0x80, 0x80), "port log passed its limit");
  EXPECT_DEATH ((void)M.MmioLog (), "MMIO log passed its limit of 4 accesses");

  M.ClearLogs ();
  HostCpuPortWrite (0x80, 1, 0x5A);
  EXPECT_EQ (M.PortLog (), std::vector<PortAccess> ({Out8 (0x80, 0x5A)}));
  EXPECT_TRUE (M.MmioLog ().empty ());
}

TEST (MachineBusDeathTest, BusAccessWithoutAMachineAborts)
{
  ASSERT_FALSE (Machine::HasCurrent ());
  EXPECT_DEATH (HostCpuPortRead (0x80, 1), "no host::Machine exists");
  EXPECT_DEATH (HostCpuMmioWrite (0x1000, 4, 0), "no host::Machine exists");
}

} // namespace
