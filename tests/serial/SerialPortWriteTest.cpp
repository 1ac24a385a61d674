/** @file
  SerialPortWrite: every byte goes to COM1 then COM2, in FIFO loads of 16,
  each load preceded by the FIFO test (IIR of the configured UART) and the
  TEMT waits on COM1 and then COM2.
**/
#include "SerialTestSupport.h"

#include <numeric>

namespace serialtest {
namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

class SerialPortWriteTest : public ::testing::Test {
protected:
  UINTN Write (const std::string &Text)
  {
    Board.Machine.ClearLogs ();
    return Image.SerialPortWrite (reinterpret_cast<UINT8 *> (const_cast<char *> (Text.data ())), Text.size ());
  }

  PortBoard   Board;
  SerialImage Image{"TolvexRedfishInterfaceDxe"};

  void SetUp () override
  {
    ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
    Board.Com1.ClearTransmitted ();
    Board.Com2.ClearTransmitted ();
  }
};

TEST_F (SerialPortWriteTest, SendsTheSameBytesToBothUartsInLockstep)
{
  const std::string Message = "Redfish\r\n";

  EXPECT_EQ (Write (Message), Message.size ());

  EXPECT_EQ (Board.Machine.PortLog (), IdleWrite (Message));
  EXPECT_EQ (Board.Com1.Transmitted (), Message);
  EXPECT_EQ (Board.Com2.Transmitted (), Message);
}

TEST_F (SerialPortWriteTest, NullBufferReturnsZeroWithoutAnyAccess)
{
  Board.Machine.ClearLogs ();

  EXPECT_EQ (Image.SerialPortWrite (nullptr, 5), 0u);
  EXPECT_EQ (Image.SerialPortWrite (nullptr, 0), 0u);

  EXPECT_TRUE (Board.Machine.PortLog ().empty ());
  EXPECT_TRUE (Board.Machine.MmioLog ().empty ());
}

TEST_F (SerialPortWriteTest, ZeroBytesFlushesBothTransmittersAndSendsNothing)
{
  Board.Com2.SetTransmitterBusy (2, 0x20);

  EXPECT_EQ (Write (""), 0u);

  EXPECT_EQ (Board.Machine.PortLog (), (std::vector<PortAccess>{In8 (Lsr (kCom1), 0x60), In8 (Lsr (kCom2), 0x20),
                                                                In8 (Lsr (kCom2), 0x20), In8 (Lsr (kCom2), 0x60)}));
  EXPECT_EQ (Board.Com1.IirReads (), 0u) << "no FIFO test";
}

TEST_F (SerialPortWriteTest, SeventeenBytesMakeTwoLoadsEachWithFifoTestAndTemtWaits)
{
  const std::string Message = "0123456789ABCDEFG";
  Board.Com1.SetTransmitterBusy (1, 0x20); // THRE without TEMT does not start a load

  EXPECT_EQ (Write (Message), 17u);

  std::vector<PortAccess> Expected = IdleWrite (Message);
  Expected.insert (Expected.begin () + 1, In8 (Lsr (kCom1), 0x20));
  EXPECT_EQ (Board.Machine.PortLog (), Expected);
  EXPECT_EQ (Board.Com1.IirReads (), 2u);
  EXPECT_EQ (Board.Com2.IirReads (), 0u) << "the FIFO test reads the configured UART only";
  EXPECT_EQ (Board.Com2.Transmitted (), Message);
}

struct IirCase {
  UINT8 Iir;
  bool  Sends;
};

class FifoTest : public SerialPortWriteTest, public ::testing::WithParamInterface<IirCase> {};

TEST_P (FifoTest, EitherFifoStatusBitLetsTheWriteGoAhead)
{
  Board.Com1.ForceIir (GetParam ().Iir);

  const UINTN Result = Write ("abc");

  if (GetParam ().Sends) {
    EXPECT_EQ (Result, 3u);
    EXPECT_EQ (Board.Com2.Transmitted (), "abc");
  } else {
    EXPECT_EQ (Result, 0u);
    EXPECT_EQ (Board.Machine.PortLog (), std::vector<PortAccess>{In8 (Iir (kCom1), GetParam ().Iir)});
    EXPECT_EQ (Board.Com1.Transmitted (), "");
    EXPECT_EQ (Board.Com2.Transmitted (), "");
  }
}

// Bits 4-5 both set is no UART's IIR (a 16550 reads them 0, a 16750 in
// 64-byte mode sets bit 5 alone): the all ones of an address where nothing
// answers says nothing about FIFOs.
INSTANTIATE_TEST_SUITE_P (Iir, FifoTest,
                          ::testing::Values (IirCase{0x00, false}, IirCase{0x01, false}, IirCase{0x3F, false},
                                             IirCase{0x40, true}, IirCase{0x80, true}, IirCase{0xC1, true},
                                             IirCase{0xE1, true}, IirCase{0xFF, false}, IirCase{0xF1, false}));

TEST_F (SerialPortWriteTest, Com2FifosOffDoNotStopTheWrite)
{
  Board.Com2.ForceIir (0x00);

  EXPECT_EQ (Write ("xy"), 2u);
  EXPECT_EQ (Board.Com2.Transmitted (), "xy");
}

TEST_F (SerialPortWriteTest, FifoTestFailingOnTheSecondLoadKeepsTheFirstSixteenBytesSent)
{
  const std::string Message = "ABCDEFGHIJKLMNOPQRST";
  Board.Com1.OnTransmit = [this] (UINT8) {
    if (Board.Com1.Transmitted ().size () == 16) {
      Board.Com1.ForceIir (0x00);
    }
  };

  EXPECT_EQ (Write (Message), 0u);

  EXPECT_EQ (Board.Com1.Transmitted (), Message.substr (0, 16));
  EXPECT_EQ (Board.Com2.Transmitted (), Message.substr (0, 16));
  EXPECT_EQ (Board.Machine.PortLog ().back (), In8 (Iir (kCom1), 0x00));
}

TEST_F (SerialPortWriteTest, LongWriteOfEveryByteValueArrivesWhole)
{
  std::string Message (300, '\0');
  std::iota (Message.begin (), Message.end (), '\0'); // 0x00..0xFF, then 0x00..0x2B

  EXPECT_EQ (Write (Message), 300u);

  EXPECT_EQ (Board.Com1.Transmitted (), Message);
  EXPECT_EQ (Board.Com2.Transmitted (), Message);
  EXPECT_EQ (Board.Machine.PortLog (), IdleWrite (Message));
  EXPECT_EQ (Board.Com1.IirReads (), 19u);
}

TEST (SerialPortWriteUninitialized, SendsAtTheSettingsTheUartsHold)
{
  PortBoard   Fresh;
  SerialImage Other ("TolvexRedfishInterfaceDxe");
  Fresh.Com1.Preset (0x03, 12, 0x01);
  std::string Message = "early";

  EXPECT_EQ (Other.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 5u);

  EXPECT_EQ (Fresh.Com1.Transmitted (), "early");
  EXPECT_EQ (Fresh.Com1.Divisor (), 12);
  EXPECT_TRUE (Fresh.Machine.PortLogIn (0x4E, 0x71).empty ()) << "no Super I/O or CMOS access";
}

} // namespace
} // namespace serialtest
