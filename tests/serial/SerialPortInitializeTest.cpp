/** @file
  SerialPortInitialize: the Super I/O hook, one CMOS read of the baud-rate
  selection, then COM1 and COM2, each left alone when it already holds the
  line format and divisor and fully programmed otherwise.
**/
#include "SerialTestSupport.h"

#include <algorithm>

namespace serialtest {
namespace {

using host::In8;
using host::Out8;
using host::PortAccess;

class SerialPortInitializeTest : public ::testing::Test {
protected:
  PortBoard   Board;
  SerialImage Image{"TolvexRedfishInterfaceDxe"};
};

TEST_F (SerialPortInitializeTest, RunsTheHookThenCmosThenCom1ThenCom2)
{
  Board.Cmos.Set (0x6F, 0x06);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  // Areas in the order they are first touched, with no return to an earlier one.
  std::vector<std::string> Areas;
  for (const PortAccess &Access : Board.Machine.PortLog ()) {
    std::string Area = Access.Port == 0x4E || Access.Port == 0x4F         ? "sio"
                       : Access.Port == 0x70 || Access.Port == 0x71       ? "cmos"
                       : Access.Port >= kCom1 && Access.Port <= kCom1 + 7 ? "com1"
                       : Access.Port >= kCom2 && Access.Port <= kCom2 + 7 ? "com2"
                                                                          : "other";
    if (Areas.empty () || Areas.back () != Area) {
      Areas.push_back (Area);
    }
  }
  EXPECT_EQ (Areas, (std::vector<std::string>{"sio", "cmos", "com1", "com2"}));
  EXPECT_EQ (Board.Machine.PortLogIn (0x70, 0x71), (std::vector<PortAccess>{Out8 (0x70, 0x6F), In8 (0x71, 0x06)}));
  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x00, 0x000C, 12));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x00, 0x000C, 12));
}

TEST_F (SerialPortInitializeTest, TheDebugLibConstructorReturnsTheInitializeStatus)
{
  EXPECT_EQ (Image.BaseDebugLibSerialPortConstructor (), RETURN_SUCCESS);
  EXPECT_EQ (Board.Com1.Format (), "8N1");
  EXPECT_EQ (Board.Com2.Format (), "8N1");
}

struct BaudCase {
  UINT8  Cmos;
  UINT16 Divisor;
  UINT32 Baud;
};

class BaudSelection : public SerialPortInitializeTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P (BaudSelection, OnlyBitsOneAndTwoOfCmos6FCount)
{
  Board.Cmos.Set (0x6F, GetParam ().Cmos);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  for (const host::Uart16550 *Uart :
       {static_cast<host::Uart16550 *> (&Board.Com1), static_cast<host::Uart16550 *> (&Board.Com2)}) {
    EXPECT_EQ (Uart->Divisor (), GetParam ().Divisor);
    EXPECT_EQ (Uart->Baud (), GetParam ().Baud);
    EXPECT_EQ (Uart->Format (), "8N1");
    EXPECT_EQ (Uart->Lcr (), 0x03) << "DLAB ends clear";
    EXPECT_EQ (Uart->Fcr (), 0x01);
    EXPECT_EQ (Uart->FifoResets (), 0u);
    EXPECT_EQ (Uart->Ier (), 0x00);
    EXPECT_EQ (Uart->Mcr (), 0x00);
  }
  EXPECT_EQ (Board.Cmos.SelectedIndices (), std::vector<UINT8>{0x6F});
  EXPECT_FALSE (Board.Cmos.NmiMasked ());
}

INSTANTIATE_TEST_SUITE_P (Cmos6F, BaudSelection,
                          ::testing::Values (BaudCase{0x00, 1, 115200}, BaudCase{0x02, 2, 57600},
                                             BaudCase{0x04, 6, 19200}, BaudCase{0x06, 12, 9600},
                                             BaudCase{0xF9, 1, 115200}, BaudCase{0xFF, 12, 9600},
                                             BaudCase{0x7D, 6, 19200}));

TEST_F (SerialPortInitializeTest, UartsAlreadyProgrammedOnlySeeTheDlabPair)
{
  Board.Com1.Preset (0x03, 1, 0x01);
  Board.Com2.Preset (0x03, 1, 0x01);
  Board.Com1.SetTransmitterBusy (1000); // bytes still going out
  Board.Com2.SetTransmitterBusy (1000);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), DlabPairOnly (kCom1, 0x03, 1));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), DlabPairOnly (kCom2, 0x03, 1));
  EXPECT_EQ (BothUartsLog (Board.Machine).size (), 14u);
  EXPECT_EQ (Board.Com1.LsrReads (), 0u) << "no wait for an untouched UART";
  EXPECT_EQ (Board.Com1.FifoResets () + Board.Com2.FifoResets (), 0u);
}

TEST_F (SerialPortInitializeTest, Com1ProgrammedCom2NotOnlyCom2IsProgrammed)
{
  Board.Com1.Preset (0x03, 1);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), DlabPairOnly (kCom1, 0x03, 1));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x00, 0x000C, 1));
}

TEST_F (SerialPortInitializeTest, RightFormatWrongDivisorIsFullyReprogrammed)
{
  Board.Cmos.Set (0x6F, 0x02); // 57600
  Board.Com1.Preset (0x03, 1);
  Board.Com2.Preset (0x03, 2);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x03, 1, 2));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), DlabPairOnly (kCom2, 0x03, 2));
  EXPECT_EQ (Board.Com1.Baud (), 57600u);
}

TEST_F (SerialPortInitializeTest, OtherFormatRightDivisorIsFullyReprogrammed)
{
  Board.Com1.Preset (0x1B, 1); // 8E1
  Board.Com2.Preset (0x07, 1); // 8N2

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, 0x1B, 1, 1));
  EXPECT_EQ (UartLog (Board.Machine, kCom2), FullProgramming (kCom2, 0x07, 1, 1));
  EXPECT_EQ (Board.Com1.Format (), "8N1");
}

TEST_F (SerialPortInitializeTest, DlabFoundSetEndsClearAndNothingElseChanges)
{
  Board.Com1.Preset (0x83, 1, 0x01);
  Board.Com2.Preset (0x03, 1, 0x01);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), DlabPairOnly (kCom1, 0x83, 1));
  EXPECT_EQ (Board.Com1.Lcr (), 0x03);
  EXPECT_EQ (Board.Com1.Divisor (), 1);
  EXPECT_EQ (Board.Com1.Fcr (), 0x01);
}

// A UART holding 8N1 and the selected divisor, with LCR bits outside the
// line format set (DLAB, break): only the DLAB pair, which keeps the break.
class LcrBitsOutsideTheFormat : public SerialPortInitializeTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P (LcrBitsOutsideTheFormat, DoNotMakeTheUartLookUnprogrammed)
{
  const UINT8 Found = GetParam ();
  Board.Com1.Preset (Found, 1, 0x01);
  Board.Com2.Preset (Found, 1, 0x01);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  for (auto [Base, Uart] : {std::pair<UINT16, host::Uart16550 *>{kCom1, &Board.Com1}, {kCom2, &Board.Com2}}) {
    EXPECT_EQ (UartLog (Board.Machine, Base), DlabPairOnly (Base, Found, 1)) << std::hex << Base;
    EXPECT_EQ (Uart->Lcr (), Found & 0x7F) << "only DLAB is cleared";
    EXPECT_EQ (Uart->Divisor (), 1);
    EXPECT_EQ (Uart->FifoResets (), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P (Lcr, LcrBitsOutsideTheFormat, ::testing::Values (0x43, 0xC3, 0x83));

struct FoundDivisorCase {
  UINT8  Lcr;
  UINT16 Divisor;
};

class OtherDivisor : public SerialPortInitializeTest, public ::testing::WithParamInterface<FoundDivisorCase> {};

TEST_P (OtherDivisor, IsFullyReprogrammedWhicheverLatchByteDiffers)
{
  Board.Cmos.Set (0x6F, 0x02); // divisor 2
  Board.Com1.Preset (GetParam ().Lcr, GetParam ().Divisor);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (UartLog (Board.Machine, kCom1), FullProgramming (kCom1, GetParam ().Lcr, GetParam ().Divisor, 2));
  EXPECT_EQ (Board.Com1.Divisor (), 2);
  EXPECT_EQ (Board.Com1.Lcr (), 0x03);
}

INSTANTIATE_TEST_SUITE_P (Latch, OtherDivisor,
                          ::testing::Values (FoundDivisorCase{0x03, 0x0102}, // DLL matches, DLM does not
                                             FoundDivisorCase{0x03, 0x0200}, FoundDivisorCase{0x43, 0x0001}));

TEST_F (SerialPortInitializeTest, ProgrammingWaitsForHoldingAndShiftRegistersEmpty)
{
  // THRE alone (shift register still busy) is not enough.
  Board.Com1.SetTransmitterBusy (3, 0x20);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  std::vector<PortAccess> Expected = FullProgramming (kCom1, 0x00, 0x000C, 1);
  const auto              Wait = std::find (Expected.begin (), Expected.end (), In8 (Lsr (kCom1), 0x60));
  Expected.insert (Wait, 3, In8 (Lsr (kCom1), 0x20));
  EXPECT_EQ (UartLog (Board.Machine, kCom1), Expected);
}

// A board without one of the two ports: nothing answers there, and
// unclaimed I/O reads 0xFF, which passes every line-status wait. The look
// at the divisor latch is made, then the wait's line status of all ones
// and an IIR with both reserved bits set give the port up: it is not
// programmed, and no later message touches it.
TEST (SerialPortAbsentPort, IsNotProgrammedOrFed)
{
  for (const UINT16 Absent : {kCom1, kCom2}) {
    SCOPED_TRACE (Absent == kCom1 ? "no COM1" : "no COM2");
    const UINT16        Present = Absent == kCom1 ? kCom2 : kCom1;
    host::Machine       Machine;
    host::RtcCmos       Cmos;
    host::SuperIo       Sio;
    host::PortUart16550 Uart (Present);
    Machine.Attach (Cmos);
    Machine.Attach (Sio);
    Machine.Attach (Uart);
    SerialImage Image ("TolvexRedfishInterfaceDxe");

    EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
    std::vector<PortAccess> Probe = DlabPairOnly (Absent, 0xFF, 0xFFFF);
    Probe.insert (Probe.end (), {In8 (Lsr (Absent), 0xFF), In8 (Iir (Absent), 0xFF)});
    EXPECT_EQ (UartLog (Machine, Absent), Probe);
    EXPECT_EQ (UartLog (Machine, Present), FullProgramming (Present, 0x00, 0x000C, 1));

    Machine.ClearLogs ();
    EXPECT_EQ (Write (Image, "abc"), 3u);
    EXPECT_EQ (Write (Image, ""), 0u);
    EXPECT_TRUE (UartLog (Machine, Absent).empty ());
    EXPECT_EQ (Uart.Transmitted (), "abc") << "the FIFO test asks the UART that is there";
  }
}

// A UART that answers may still show a line status of all ones (a break
// received with every error flagged, its transmitter idle): its IIR tells
// it from an empty address, and it is programmed as usual, the one IIR
// read aside.
TEST_F (SerialPortInitializeTest, AUartWhoseLineStatusReadsAllOnesIsStillProgrammed)
{
  Board.Com1.SetTransmitterBusy (1, 0xFF);

  EXPECT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);

  std::vector<PortAccess> Expected = FullProgramming (kCom1, 0x00, 0x000C, 1);
  auto                    Wait = std::find (Expected.begin (), Expected.end (), In8 (Lsr (kCom1), 0x60));
  *Wait = In8 (Lsr (kCom1), 0xFF);
  Expected.insert (Wait + 1, In8 (Iir (kCom1), 0x01));
  EXPECT_EQ (UartLog (Board.Machine, kCom1), Expected);
  EXPECT_EQ (Write (Image, "ok"), 2u);
  EXPECT_EQ (Board.Com1.Transmitted (), "ok");
}

} // namespace
} // namespace serialtest
