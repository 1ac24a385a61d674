/** @file
  The bounded waits: a UART whose line status reads 0x00 for ever (a wedged
  or missing transmitter) costs each wait exactly the poll budget, after
  which the serial code carries on as if the UART had answered.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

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

  PortBoard   Board;
  SerialImage Image{"TolvexRedfishInterfaceDxe"};
};

TEST_F (PollBudget, InitializeReturnsAndProgramsBothUartsWhenTheirTransmittersNeverDrain)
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
}

TEST_F (PollBudget, OneStuckUartDoesNotDelayTheOther)
{
  Board.Com2.SetStuck (true);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (Board.Com1.LsrReads (), 1u);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
}

TEST_F (PollBudget, WriteReturnsAndSendsEveryByteWhenTemtNeverComes)
{
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  Board.Com1.SetStuck (true);
  Board.Com2.SetStuck (true);
  const UINT64 Before = Board.Com1.LsrReads ();

  EXPECT_EQ (Write ("0123456789ABCDEFXY"), 18u);

  // Two FIFO loads, each waiting the budget on COM1 and on COM2.
  EXPECT_EQ (Board.Com1.LsrReads () - Before, 2 * kPollBudget);
  EXPECT_EQ (Board.Com2.LsrReads (), 1 + 2 * kPollBudget);
  EXPECT_EQ (Board.Com1.Transmitted (), "0123456789ABCDEFXY");
  EXPECT_EQ (Board.Com2.Transmitted (), "0123456789ABCDEFXY");
}

TEST_F (PollBudget, FlushReturnsWhenTheTransmittersNeverDrain)
{
  Board.Com1.SetStuck (true);
  Board.Com2.SetStuck (true);

  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Com1.LsrReads (), kPollBudget);
  EXPECT_EQ (Board.Com2.LsrReads (), kPollBudget);
}

} // namespace
} // namespace serialtest
