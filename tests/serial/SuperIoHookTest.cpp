/** @file
  The Super I/O hook: it reads both serial devices' activate registers and
  writes the enabling table only when neither reads exactly 0x01.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

constexpr UINT16 kIndex = 0x4E;
constexpr UINT16 kData = 0x4F;

std::vector<PortAccess> ActivationReads (UINT8 Device3, UINT8 Device2)
{
  return {Out8 (kIndex, 0x07), Out8 (kData, 0x03), Out8 (kIndex, 0x30), In8 (kData, Device3),
          Out8 (kIndex, 0x07), Out8 (kData, 0x02), Out8 (kIndex, 0x30), In8 (kData, Device2)};
}

std::vector<PortAccess> EnablingTable ()
{
  const UINT8             Pairs[10][2] = {{0x07, 0x03}, {0x60, 0x03}, {0x61, 0xF8}, {0x70, 0x04}, {0x30, 0x01},
                                          {0x07, 0x02}, {0x60, 0x02}, {0x61, 0xF8}, {0x70, 0x03}, {0x30, 0x01}};
  std::vector<PortAccess> Writes;
  for (const auto &Pair : Pairs) {
    Writes.push_back (Out8 (kIndex, Pair[0]));
    Writes.push_back (Out8 (kData, Pair[1]));
  }
  return Writes;
}

struct ActivationCase {
  const char *Name;
  UINT8       Device3;
  UINT8       Device2;
  bool        TableWritten;
};

// GoogleTest prints a parameter by its fields, not its raw bytes (which
// include the padding after TableWritten).
void PrintTo (const ActivationCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class SuperIoHook : public ::testing::TestWithParam<ActivationCase> {
protected:
  PortBoard   Board;
  SerialImage Image{"TolvexRedfishInterfaceDxe"};
};

TEST_P (SuperIoHook, WritesTheTableOnlyWhenNeitherDeviceReadsActive)
{
  const ActivationCase &Case = GetParam ();
  Board.Sio.SetActivation (3, Case.Device3);
  Board.Sio.SetActivation (2, Case.Device2);

  EXPECT_EQ (Image.PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  std::vector<PortAccess> Expected = ActivationReads (Case.Device3, Case.Device2);
  if (Case.TableWritten) {
    const auto Table = EnablingTable ();
    Expected.insert (Expected.end (), Table.begin (), Table.end ());
  }
  EXPECT_EQ (Board.Machine.PortLog (), Expected);
  EXPECT_EQ (Board.Sio.SelectedDevice (), 2) << "logical device 2 is left selected";
  if (Case.TableWritten) {
    EXPECT_EQ (Board.Sio.IoBase (3), 0x3F8);
    EXPECT_EQ (Board.Sio.Irq (3), 4);
    EXPECT_EQ (Board.Sio.Activation (3), 0x01);
    EXPECT_EQ (Board.Sio.IoBase (2), 0x2F8);
    EXPECT_EQ (Board.Sio.Irq (2), 3);
    EXPECT_EQ (Board.Sio.Activation (2), 0x01);
  } else {
    EXPECT_EQ (Board.Sio.IoBase (3), 0x0000);
    EXPECT_EQ (Board.Sio.IoBase (2), 0x0000);
  }
}

INSTANTIATE_TEST_SUITE_P (Activation, SuperIoHook,
                          ::testing::Values (ActivationCase{"BothInactive", 0x00, 0x00, true},
                                             ActivationCase{"Com1Active", 0x01, 0x00, false},
                                             ActivationCase{"Com2Active", 0x00, 0x01, false},
                                             ActivationCase{"BothActive", 0x01, 0x01, false},
                                             ActivationCase{"BitZeroWithOtherBitsCountsInactive", 0x81, 0x81, true},
                                             ActivationCase{"AllOnesCountsInactive", 0xFF, 0x00, true}),
                          [] (const ::testing::TestParamInfo<ActivationCase> &Info) {
                            return std::string (Info.param.Name);
                          });

TEST (SuperIoHookAbsent, WritesTheTableWhenNoControllerAnswers)
{
  PortBoard   Board;
  SerialImage Image ("TolvexRedfishInterfaceDxe");
  Board.Sio.SetPresent (false);

  EXPECT_EQ (Image.PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  std::vector<PortAccess> Expected = ActivationReads (0xFF, 0xFF);
  const auto              Table = EnablingTable ();
  Expected.insert (Expected.end (), Table.begin (), Table.end ());
  EXPECT_EQ (Board.Machine.PortLog (), Expected);
}

TEST (SuperIoHookInInitialize, UartsAreProgrammedEvenWhenOnlyCom1IsActive)
{
  PortBoard   Board;
  SerialImage Image ("TolvexRedfishInterfaceDxe");
  Board.Sio.SetActivation (3, 0x01);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (Board.Machine.PortLogIn (kIndex, kData), ActivationReads (0x01, 0x00));
  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x00, 0x000C, 1));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x00, 0x000C, 1));
}

} // namespace
} // namespace serialtest
