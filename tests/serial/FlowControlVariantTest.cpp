/** @file
  Hardware flow control (images built with it on, with and without cable
  detection): SerialPortWritable follows the modem-status lines; while
  writing, either UART being ready lets a byte go to both; the flush waits
  for COM1 and then for COM2. Lines held off for a whole poll budget drop
  the rest of the message and are asked again for the next one.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

struct WritableCase {
  bool Dsr;
  bool Cts;
  bool WithoutCableDetection;
  bool WithCableDetection;
};

class Writable : public ::testing::TestWithParam<WritableCase> {};

TEST_P (Writable, FollowsTheDsrCtsTable)
{
  const WritableCase &Case = GetParam ();
  const UINT8         Lines = static_cast<UINT8> ((Case.Dsr ? 0x20 : 0) | (Case.Cts ? 0x10 : 0));
  for (auto [ImageName, Expected] : {std::pair{"SerialFlowControl", Case.WithoutCableDetection},
                                     std::pair{"SerialFlowControlCable", Case.WithCableDetection}}) {
    PortBoard   Board;
    SerialImage Image (ImageName);
    Board.Com2.SetModemLines (Case.Cts, Case.Dsr);

    EXPECT_EQ (Image.SerialPortWritable (kCom2), Expected ? TRUE : FALSE) << ImageName;
    EXPECT_EQ (Board.Machine.PortLog (), std::vector<PortAccess>{In8 (Msr (kCom2), Lines)}) << ImageName;

    // The delta bits, RI and DCD do not count.
    for (UINT8 Others : {0x01, 0x02, 0x04, 0x08, 0x40, 0x80, 0xCF}) {
      Board.Com2.SetModemStatus (static_cast<UINT8> (Lines | Others));
      EXPECT_EQ (Image.SerialPortWritable (kCom2), Expected ? TRUE : FALSE)
          << ImageName << " MSR 0x" << std::hex << (Lines | Others);
    }
  }
}

INSTANTIATE_TEST_SUITE_P (ModemLines, Writable,
                          ::testing::Values (WritableCase{false, false, true, false},
                                             WritableCase{false, true, true, false},
                                             WritableCase{true, false, false, false},
                                             WritableCase{true, true, true, true}));

TEST (FlowControlOff, WritableIsTrueWithoutReadingTheUart)
{
  PortBoard   Board;
  SerialImage Image ("TolvexRedfishInterfaceDxe");
  Board.Com1.SetModemLines (false, true);

  EXPECT_EQ (Image.SerialPortWritable (kCom1), TRUE);
  EXPECT_TRUE (Board.Machine.PortLog ().empty ());
}

class FlowControlWrite : public ::testing::Test {
protected:
  FlowControlWrite ()
  {
    Board.Com1.Preset (0x03, 1, 0x01);
    Board.Com2.Preset (0x03, 1, 0x01);
  }

  UINTN Write (std::string Text)
  {
    Board.Machine.ClearLogs ();
    return Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Text.data ()), Text.size ());
  }

  PortBoard   Board;
  SerialImage Image{"SerialFlowControlCable"};
};

TEST_F (FlowControlWrite, EitherReadyUartLetsEachByteGoToBoth)
{
  Board.Com1.SetModemLines (true, false); // no cable on COM1
  Board.Com2.SetModemLines (true, true);

  EXPECT_EQ (Write ("ok"), 2u);

  EXPECT_EQ (Board.Machine.PortLog (),
             (std::vector<PortAccess>{In8 (Iir (kCom1), 0xC1), In8 (Lsr (kCom1), 0x60), In8 (Lsr (kCom2), 0x60),
                                      In8 (Msr (kCom1), 0x10), In8 (Msr (kCom2), 0x30), Out8 (Thr (kCom1), 'o'),
                                      Out8 (Thr (kCom2), 'o'), In8 (Msr (kCom1), 0x10), In8 (Msr (kCom2), 0x30),
                                      Out8 (Thr (kCom1), 'k'), Out8 (Thr (kCom2), 'k')}));
  EXPECT_EQ (Board.Com1.Transmitted (), "ok");
}

TEST_F (FlowControlWrite, ReadyCom1IsNotFollowedByACom2Check)
{
  Board.Com1.SetModemLines (true, true);

  EXPECT_EQ (Write ("k"), 1u);

  EXPECT_EQ (Board.Com2.MsrReads (), 0u);
  EXPECT_EQ (Board.Com1.MsrReads (), 1u);
}

TEST_F (FlowControlWrite, FlushWaitsForCom1ThenCom2)
{
  Board.Com1.SetModemLines (true, true);
  Board.Com2.SetModemLines (true, true);

  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Machine.PortLog (), (std::vector<PortAccess>{In8 (Lsr (kCom1), 0x60), In8 (Lsr (kCom2), 0x60),
                                                                In8 (Msr (kCom1), 0x30), In8 (Msr (kCom2), 0x30)}));
}

TEST_F (FlowControlWrite, HeldOffLinesDropTheRestOfTheMessageButAreNeverGivenUp)
{
  Board.Machine.LogPortReads = false;
  // DSR on, CTS off on both: the far ends are there and ask us to wait.
  Board.Com1.SetModemLines (false, true);
  Board.Com2.SetModemLines (false, true);

  // One wait, then the message is dropped: no byte is pushed at a receiver
  // that holds CTS off.
  EXPECT_EQ (Write ("held"), 0u);
  EXPECT_EQ (Board.Com1.MsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.MsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com1.Transmitted (), "");
  EXPECT_EQ (Board.Com2.Transmitted (), "");

  // The next message waits again, and goes out once CTS comes on.
  Board.Com2.SetModemLines (true, true);
  EXPECT_EQ (Write ("go"), 2u);
  EXPECT_EQ (Board.Com1.Transmitted (), "go");
  EXPECT_EQ (Board.Com2.Transmitted (), "go");
}

TEST_F (FlowControlWrite, AGivenUpUartsModemLinesLetNoByteGoToTheOther)
{
  Board.Machine.LogPortReads = false;
  // COM1 is wedged (its transmitter never drains) but shows CTS on; COM2
  // works and holds CTS off.
  Board.Com1.SetStuck (true);
  Board.Com1.SetModemLines (true, true);
  Board.Com2.SetModemLines (false, true);

  EXPECT_EQ (Write ("x"), 0u);

  EXPECT_EQ (Board.Com1.Transmitted (), "");
  EXPECT_EQ (Board.Com2.Transmitted (), "");
  EXPECT_EQ (Board.Com1.MsrReads (), 0u);
}

TEST_F (FlowControlWrite, FlushAsksNoGivenUpUartForItsModemLines)
{
  Board.Machine.LogPortReads = false;
  Board.Com1.SetStuck (true);
  Board.Com1.SetModemLines (true, true);
  Board.Com2.SetModemLines (true, true);

  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Com1.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com1.MsrReads (), 0u);
  EXPECT_EQ (Board.Com2.MsrReads (), 1u);
}

TEST_F (FlowControlWrite, AHoldOffAfterTheFirstBytesKeepsWhatWasSent)
{
  Board.Machine.LogPortReads = false;
  Board.Com1.SetModemLines (true, true);
  Board.Com2.SetModemLines (false, true);
  UINTN Sent = 0;
  Board.Com1.OnTransmit = [&] (UINT8) {
    if (++Sent == 3) {
      Board.Com1.SetModemLines (false, true);
    }
  };

  EXPECT_EQ (Write ("abcdef"), 0u);

  EXPECT_EQ (Board.Com1.Transmitted (), "abc");
  EXPECT_EQ (Board.Com2.Transmitted (), "abc");
}

TEST_F (FlowControlWrite, FlushWithNeitherUartReadyWaitsTheBudgetOnEach)
{
  Board.Machine.LogPortReads = false;

  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Com1.MsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.MsrReads (), kPollBudget);
}

} // namespace
} // namespace serialtest
