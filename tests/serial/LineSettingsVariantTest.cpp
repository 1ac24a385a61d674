/** @file
  Line format and FIFO settings other than the shipped ones, in images built
  with them: a line control setting with bits outside the format, the
  64-byte FIFO mode with its extended write FIFO size, and the FIFOs off.
  The FIFO tests write and count their loads: one FIFO test and one pair of
  TEMT waits per load.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

// PcdSerialLineControl 0xDB: format 8E1 (0x1B) with DLAB and break set.
class LineControlVariant : public ::testing::Test {
protected:
  PortBoard   Board;
  SerialImage Image{"SerialLineControl"};
};

TEST_F (LineControlVariant, WritesTheConfiguredFormatWithoutItsDlabAndBreakBits)
{
  Board.Com2.Preset (0x03, 1); // 8N1: not the configured format

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x00, 0x000C, 1, 0x1B));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x03, 1, 1, 0x1B));
  EXPECT_EQ (Board.Com1.Format (), "8E1");
  EXPECT_EQ (Board.Com2.Lcr (), 0x1B);
}

TEST_F (LineControlVariant, AUartHoldingTheConfiguredFormatIsLeftAlone)
{
  Board.Com1.Preset (0x1B, 1, 0x01);
  Board.Com2.Preset (0x5B, 1, 0x01); // the same format with the break bit

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), DlabPairOnly (kCom1, 0x1B, 1));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), DlabPairOnly (kCom2, 0x5B, 1));
  EXPECT_EQ (Board.Com2.Lcr (), 0x5B);
}

// PcdSerialFifoControl 0x27 (FIFOs on, 64-byte mode, reset bits masked off),
// PcdSerialExtendedTxFifoSize 32.
class Fifo64Variant : public ::testing::Test {
protected:
  PortBoard   Board;
  SerialImage Image{"SerialFifo64"};
};

TEST_F (Fifo64Variant, ProgramsFcrWithFifoAndSixtyFourByteModeOnly)
{
  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x00, 0x000C, 1, 0x03, 0x21));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x00, 0x000C, 1, 0x03, 0x21));
  EXPECT_EQ (Board.Com1.FifoResets () + Board.Com2.FifoResets (), 0u);
}

TEST_F (Fifo64Variant, EachLoadIsTheExtendedWriteFifoSize)
{
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  std::string Message (70, '\0');
  for (size_t Index = 0; Index < Message.size (); ++Index) {
    Message[Index] = static_cast<char> ('0' + Index % 64);
  }
  Board.Machine.ClearLogs ();

  EXPECT_EQ (Write (Image, Message), 70u);

  // 32 + 32 + 6 bytes.
  EXPECT_EQ (Board.Machine.PortLog (), IdleWrite (Message, 32));
  EXPECT_EQ (Board.Com1.IirReads (), 3u);
  EXPECT_EQ (Board.Com2.Transmitted (), Message);
}

// PcdSerialFifoControl 0x26: FIFOE clear, so FCR gets 0x20 (bit 5 alone)
// and every load is one byte.
class FifoOffVariant : public ::testing::Test {
protected:
  PortBoard   Board;
  SerialImage Image{"SerialFifoOff"};
};

TEST_F (FifoOffVariant, ProgramsFcrWithoutFifoEnableAndTheFifoTestThenStopsWrites)
{
  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x00, 0x000C, 1, 0x03, 0x20));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x00, 0x000C, 1, 0x03, 0x20));
  Board.Machine.ClearLogs ();

  EXPECT_EQ (Write (Image, "off"), 0u);

  EXPECT_EQ (Board.Machine.PortLog (), std::vector<PortAccess>{In8 (Iir (kCom1), 0x01)});
  EXPECT_EQ (Board.Com1.Transmitted (), "");
}

TEST_F (FifoOffVariant, WithTheFifosLeftOnEachByteIsALoadOfItsOwn)
{
  // Earlier firmware left both UARTs with their FIFOs on.
  Board.Com1.Preset (0x03, 1, 0x01);
  Board.Com2.Preset (0x03, 1, 0x01);
  const std::string Message = "abcde";

  EXPECT_EQ (Write (Image, Message), 5u);

  EXPECT_EQ (Board.Machine.PortLog (), IdleWrite (Message, 1));
  EXPECT_EQ (Board.Com1.IirReads (), 5u);
  EXPECT_EQ (Board.Com2.LsrReads (), 5u);
  EXPECT_EQ (Board.Com2.Transmitted (), Message);
}

} // namespace
} // namespace serialtest
