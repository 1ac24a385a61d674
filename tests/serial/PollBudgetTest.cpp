/** @file
  The bounded waits: a UART whose line status reads 0x00 for ever (a wedged
  or missing transmitter) costs one wait of exactly the poll budget, after
  which it is given up (no more waits, no more bytes) until the next
  SerialPortInitialize, while the other UART goes on alone. A UART that
  answers within its budget, however late, is never given up.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

// 18 bytes: two FIFO loads (16 + 2) per message.
const std::string kFirst  = "0123456789ABCDEFXY";
const std::string kSecond = "second message ..\n";

class PollBudget : public ::testing::Test {
protected:
  PollBudget ()
  {
    // A million polls per wait: keep only the counts.
    Board.Machine.LogPortReads = false;
  }

  UINTN Write (std::string Text)
  {
    return Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Text.data ()), Text.size ());
  }

  host::PortUart16550 &Uart (int Index) { return (Index == 0) ? Board.Com1 : Board.Com2; }

  PortBoard   Board;
  SerialImage Image{"TolvexRedfishInterfaceDxe"};
};

TEST_F (PollBudget, UartsWedgedAtStartUpAreProgrammedThenLeftAlone)
{
  Board.Com1.SetStuck (true);
  Board.Com2.SetStuck (true);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (Board.Com1.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com1.Format (), "8N1");
  EXPECT_EQ (Board.Com1.Divisor (), 1);
  EXPECT_EQ (Board.Com2.Divisor (), 1);
  EXPECT_EQ (Board.Com2.Fcr (), 0x01);

  // Both given up: a message costs no wait and sends nothing.
  EXPECT_EQ (Write (kFirst), 0u);
  EXPECT_EQ (Write (""), 0u);
  EXPECT_EQ (Board.Com1.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com1.Transmitted (), "");
  EXPECT_EQ (Board.Com2.Transmitted (), "");
}

TEST_F (PollBudget, OneUartWedgedAtStartUpDoesNotDelayOrSilenceTheOther)
{
  Board.Com2.SetStuck (true);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Board.Com1.LsrReads (), 1u);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);

  EXPECT_EQ (Write (kFirst), kFirst.size ());

  EXPECT_EQ (Board.Com1.Transmitted (), kFirst);
  EXPECT_EQ (Board.Com1.LsrReads (), 1u + 2u);
  EXPECT_EQ (Board.Com2.Transmitted (), "");
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
}

// A missing COM1 reads 0x00 everywhere: given up at start-up, it is never
// asked for the FIFO test either (its IIR says FIFOs off), so COM2 gets
// every byte, its own IIR gating each load.
TEST_F (PollBudget, AUartReadingZeroEverywhereIsNotAskedForTheFifoTest)
{
  Board.Com1.SetStuck (true);
  Board.Com1.ForceIir (0x00);
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  const UINT64 Com1IirReads = Board.Com1.IirReads ();

  EXPECT_EQ (Write (kFirst), kFirst.size ());
  EXPECT_EQ (Write (kSecond), kSecond.size ());

  EXPECT_EQ (Board.Com2.Transmitted (), kFirst + kSecond);
  EXPECT_EQ (Board.Com1.Transmitted (), "");
  EXPECT_EQ (Board.Com1.IirReads (), Com1IirReads);
  EXPECT_EQ (Board.Com2.IirReads (), 4u) << "one FIFO test per load, two loads a message";
}

// Which UARTs wedge after start-up (bit 0 COM1, bit 1 COM2).
class WedgedAfterStartUp : public PollBudget, public ::testing::WithParamInterface<int> {};

TEST_P (WedgedAfterStartUp, CostsOneWaitForTheBootAndTheOtherUartKeepsEveryByte)
{
  const int Wedged = GetParam ();
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  const UINT64 Before[2] = { Board.Com1.LsrReads (), Board.Com2.LsrReads () };
  for (int Index = 0; Index < 2; ++Index) {
    Uart (Index).SetStuck ((Wedged & (1 << Index)) != 0);
  }

  const UINTN FirstResult  = Write (kFirst);
  const UINTN SecondResult = Write (kSecond);
  const UINTN FlushResult  = Write ("");

  const bool AnyLeft = (Wedged != 3);
  EXPECT_EQ (FirstResult, AnyLeft ? kFirst.size () : 0u);
  EXPECT_EQ (SecondResult, AnyLeft ? kSecond.size () : 0u);
  EXPECT_EQ (FlushResult, 0u);
  for (int Index = 0; Index < 2; ++Index) {
    SCOPED_TRACE (Index == 0 ? "COM1" : "COM2");
    const UINT64 Reads = Uart (Index).LsrReads () - Before[Index];
    if ((Wedged & (1 << Index)) != 0) {
      // The first load's wait runs out; nothing after it asks again.
      EXPECT_EQ (Reads, kPollBudget);
      EXPECT_EQ (Uart (Index).Transmitted (), "");
    } else {
      // One TEMT read per load (two loads a message), one for the flush.
      EXPECT_EQ (Reads, 2u + 2u + 1u);
      EXPECT_EQ (Uart (Index).Transmitted (), kFirst + kSecond);
    }
  }
}

INSTANTIATE_TEST_SUITE_P (Uarts, WedgedAfterStartUp, ::testing::Values (1, 2, 3), [] (const auto &Info) {
  return std::string (Info.param == 1 ? "Com1" : Info.param == 2 ? "Com2" : "Both");
});

TEST_F (PollBudget, InitializeGivesAGivenUpUartAnotherChance)
{
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  Board.Com2.SetStuck (true);
  ASSERT_EQ (Write (kFirst), kFirst.size ());
  Board.Com2.SetStuck (false);

  // Recovered, but still given up until the next initialisation.
  EXPECT_EQ (Write ("a"), 1u);
  EXPECT_EQ (Board.Com2.Transmitted (), "");

  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Write ("b"), 1u);
  EXPECT_EQ (Board.Com1.Transmitted (), kFirst + "ab");
  EXPECT_EQ (Board.Com2.Transmitted (), "b");
}

TEST_F (PollBudget, AUartThatAnswersAtItsLastPollIsNeverGivenUp)
{
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  const UINT64 Before = Board.Com2.LsrReads ();
  Board.Com2.SetTransmitterBusy (kPollBudget - 1);

  EXPECT_EQ (Write ("slow"), 4u);
  EXPECT_EQ (Write ("line"), 4u);

  EXPECT_EQ (Board.Com2.LsrReads () - Before, kPollBudget + 1u);
  EXPECT_EQ (Board.Com1.Transmitted (), "slowline");
  EXPECT_EQ (Board.Com2.Transmitted (), "slowline");
}

TEST_F (PollBudget, FlushGivesUpTransmittersThatNeverDrain)
{
  Board.Com1.SetStuck (true);
  Board.Com2.SetStuck (true);

  EXPECT_EQ (Write (""), 0u);
  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Com1.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
}

} // namespace
} // namespace serialtest
