// Device models of the board: the RTC CMOS and the dead-loop board ports,
// driven through the CPU seam as the image drives them.
#include <HostMachine/BoardPorts.h>
#include <HostMachine/RtcCmos.h>

#include "../../Platform/Cpu/Host/HostCpuBus.h"

#include <gtest/gtest.h>

namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

struct CmosFixture : testing::Test {
  host::Machine M;
  host::RtcCmos Cmos;
  CmosFixture () { M.Attach (Cmos); }
};

TEST_F (CmosFixture, DataPortReadsAndWritesTheSelectedByte)
{
  Cmos.Set32 (0x7A, 0x80000040);
  std::vector<UINT8> Read;
  for (UINT8 Index = 0x7A; Index <= 0x7D; ++Index) {
    HostCpuPortWrite (0x70, 1, Index);
    Read.push_back ((UINT8)HostCpuPortRead (0x71, 1));
  }
  EXPECT_EQ (Read, (std::vector<UINT8>{0x40, 0x00, 0x00, 0x80}));

  HostCpuPortWrite (0x70, 1, 0x6F);
  HostCpuPortWrite (0x71, 1, 0x06);
  EXPECT_EQ (Cmos.Get (0x6F), 0x06);
  EXPECT_EQ (Cmos.SelectedIndices (), (std::vector<UINT8>{0x7A, 0x7B, 0x7C, 0x7D, 0x6F}));

  const std::vector<PortAccess> Expected = {Out8 (0x70, 0x7A), In8 (0x71, 0x40), Out8 (0x70, 0x7B), In8 (0x71, 0x00),
                                            Out8 (0x70, 0x7C), In8 (0x71, 0x00), Out8 (0x70, 0x7D), In8 (0x71, 0x80),
                                            Out8 (0x70, 0x6F), Out8 (0x71, 0x06)};
  EXPECT_EQ (M.PortLog (), Expected);
}

TEST_F (CmosFixture, IndexBitSevenIsTheNmiMaskNotPartOfTheIndex)
{
  Cmos.Set (0x6F, 0xF9);
  HostCpuPortWrite (0x70, 1, 0x80 | 0x6F);
  EXPECT_EQ (HostCpuPortRead (0x71, 1), 0xF9u);
  EXPECT_TRUE (Cmos.NmiMasked ());
  EXPECT_EQ (Cmos.SelectedIndex (), 0x6F);
  HostCpuPortWrite (0x70, 1, 0x10);
  EXPECT_FALSE (Cmos.NmiMasked ());
  EXPECT_EQ (Cmos.SelectedIndices (), (std::vector<UINT8>{0x6F, 0x10}));
}

TEST_F (CmosFixture, IndexPortIsWriteOnlyAndReadsFloat)
{
  HostCpuPortWrite (0x70, 1, 0x0A);
  EXPECT_EQ (HostCpuPortRead (0x70, 1), 0xFFu);
  EXPECT_EQ (Cmos.SelectedIndex (), 0x0A); // a read does not change the selection
}

struct BoardFixture : testing::Test {
  host::Machine    M;
  host::BoardPorts Board;
  BoardFixture () { M.Attach (Board); }
};

TEST_F (BoardFixture, DeadLoopSignalsAreRecorded)
{
  Board.SetDelayPortValue (0x5C);
  EXPECT_EQ (HostCpuPortRead (0x84, 1), 0x5Cu);
  EXPECT_EQ (HostCpuPortRead (0x84, 1), 0x5Cu);
  HostCpuPortWrite (0xCB0, 1, 0xD2);
  HostCpuPortWrite (0xE8, 4, 0x4C6F6F70);

  EXPECT_EQ (Board.DelayPortReads (), 2u);
  EXPECT_EQ (Board.StatusBytes (), (std::vector<UINT8>{0xD2}));
  EXPECT_EQ (Board.StatusWords (), (std::vector<UINT32>{0x4C6F6F70}));
  // One 32-bit write lands on 0xE8..0xEB lowest byte first: "pooL".
  EXPECT_EQ (Board.StatusWordByte (0xE8), 'p');
  EXPECT_EQ (Board.StatusWordByte (0xE9), 'o');
  EXPECT_EQ (Board.StatusWordByte (0xEA), 'o');
  EXPECT_EQ (Board.StatusWordByte (0xEB), 'L');
  const std::vector<PortAccess> Expected = {In8 (0x84, 0x5C), In8 (0x84, 0x5C), Out8 (0xCB0, 0xD2),
                                            host::Out32 (0xE8, 0x4C6F6F70)};
  EXPECT_EQ (M.PortLog (), Expected);
}

TEST_F (BoardFixture, DelayPortAnswersZeroByDefaultAndByteWritesAreNotAWord)
{
  EXPECT_EQ (HostCpuPortRead (0x84, 1), 0x00u);
  for (UINT16 Port = 0xE8; Port <= 0xEB; ++Port) {
    HostCpuPortWrite (Port, 1, 0x41);
  }
  EXPECT_TRUE (Board.StatusWords ().empty ());
  EXPECT_EQ (HostCpuPortRead (0xE8, 4), 0x41414141u);
}

} // namespace
