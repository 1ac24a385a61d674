/** @file
  Register access under the stride, width and I/O-or-memory settings, in
  images built with those settings. COM1 and COM2 follow the same rule as
  the configured UART.
**/
#include "SerialTestSupport.h"

namespace serialtest {
namespace {

using host::MmioAccess;

// A memory word that answers with set upper bytes, to show which part of a
// 32-bit read reaches the caller.
class WordRegister : public host::MmioDevice {
public:
  WordRegister (UINTN Address, UINT32 Value) : Address_ (Address), Value_ (Value) {}
  bool   Claims (UINTN Address) const override { return Address == Address_; }
  UINT32 Read (UINTN, UINT8) override { return Value_; }
  void   Write (UINTN, UINT8, UINT32 Value) override { Value_ = Value; }
  UINT32 Value () const { return Value_; }

private:
  UINTN  Address_;
  UINT32 Value_;
};

constexpr MmioAccess MmioRead (UINTN Address, UINT8 Width, UINT32 Value)
{
  return {Address, Width, Value, false};
}
constexpr MmioAccess MmioWrite (UINTN Address, UINT8 Width, UINT32 Value)
{
  return {Address, Width, Value, true};
}

TEST (Mmio32Stride4, RegisterFiveIsTheWordAtBasePlus20AndReadsItsLowByte)
{
  host::Machine Machine;
  WordRegister  Lsr (0x1000 + 20, 0xAABBCC60);
  Machine.Attach (Lsr);
  SerialImage Image ("SerialMmio32");

  EXPECT_EQ (Image.SerialPortReadRegister (0x1000, 5), 0x60);
  EXPECT_EQ (Image.SerialPortWriteRegister (0x1000, 5, 0x9C), 0x9C);

  EXPECT_EQ (Machine.MmioLog (),
             (std::vector<MmioAccess>{MmioRead (0x1014, 4, 0xAABBCC60), MmioWrite (0x1014, 4, 0x9C)}));
  EXPECT_EQ (Lsr.Value (), 0x9Cu) << "zero-extended";
  EXPECT_TRUE (Machine.PortLog ().empty ());
}

// Every UART access of a start-up and a short write, on COM1 and COM2 in
// memory space with the variant's stride and width.
void ExpectUartsInMemorySpace (const char *ImageName, UINT32 Stride, UINT8 Width)
{
  MmioBoard   Board (Stride);
  SerialImage Image (ImageName);
  std::string Message = "mmio";

  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  ASSERT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 4u);

  EXPECT_EQ (Board.Com1.Transmitted (), "mmio");
  EXPECT_EQ (Board.Com2.Transmitted (), "mmio");
  EXPECT_EQ (Board.Com1.Format (), "8N1");
  EXPECT_EQ (Board.Com2.Divisor (), 1);
  EXPECT_TRUE (Board.Machine.PortLogIn (kCom2, kCom1 + 7).empty ()) << "no UART port I/O";

  // The register sequence of each UART, recovered from its addresses.
  std::vector<UINT8> Com1Registers;
  std::vector<UINT8> Com2Registers;
  for (const MmioAccess &Access : Board.Machine.MmioLog ()) {
    EXPECT_EQ (Access.Width, Width);
    for (auto [Base, Registers] : {std::pair{(UINTN)kCom1, &Com1Registers}, std::pair{(UINTN)kCom2, &Com2Registers}}) {
      if (Access.Address >= Base && Access.Address < Base + 8 * Stride) {
        EXPECT_EQ ((Access.Address - Base) % Stride, 0u);
        Registers->push_back (static_cast<UINT8> ((Access.Address - Base) / Stride));
      }
    }
  }
  // Start-up: LCR, LCR, LCR, DLM, DLL, LCR, LCR, LSR, LCR, DLM, DLL, LCR, FCR, FCR, IER, MCR;
  // then the write: IIR (COM1 only), LSR, four THR.
  const std::vector<UINT8> Startup = {3, 3, 3, 1, 0, 3, 3, 5, 3, 1, 0, 3, 2, 2, 1, 4};
  std::vector<UINT8>       Com1 = Startup;
  std::vector<UINT8>       Com2 = Startup;
  Com1.insert (Com1.end (), {2, 5, 0, 0, 0, 0});
  Com2.insert (Com2.end (), {5, 0, 0, 0, 0});
  EXPECT_EQ (Com1Registers, Com1);
  EXPECT_EQ (Com2Registers, Com2);
}

TEST (Mmio32Stride4, Com1AndCom2AreWordsFourBytesApart)
{
  ExpectUartsInMemorySpace ("SerialMmio32", 4, 4);
}

TEST (Mmio8Stride1, Com1AndCom2AreConsecutiveBytes)
{
  ExpectUartsInMemorySpace ("SerialMmio8", 1, 1);
}

TEST (MmioWidth16, AnyWidthButThirtyTwoMeansByteAccesses)
{
  ExpectUartsInMemorySpace ("SerialMmioWidth16", 1, 1);
}

TEST (Mmio8Stride1, RegisterAccessIsOneByteAtBasePlusIndex)
{
  host::Machine       Machine;
  host::MmioUart16550 Uart (0x2000, 1);
  Machine.Attach (Uart);
  SerialImage Image ("SerialMmio8");

  EXPECT_EQ (Image.SerialPortWriteRegister (0x2000, 7, 0x5A), 0x5A);
  EXPECT_EQ (Image.SerialPortReadRegister (0x2000, 5), 0x60);

  EXPECT_EQ (Machine.MmioLog (), (std::vector<MmioAccess>{MmioWrite (0x2007, 1, 0x5A), MmioRead (0x2005, 1, 0x60)}));
  EXPECT_EQ (Uart.Scr (), 0x5A);
}

TEST (PortIoWidth32, AccessesStayEightBitPortAccesses)
{
  PortBoard   Board;
  SerialImage Image ("SerialPortWidth32");
  std::string Message = "port";

  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  ASSERT_EQ (Image.SerialPortWrite (reinterpret_cast<UINT8 *> (Message.data ()), Message.size ()), 4u);

  // Start-up, then the write: IIR, LSR, four THR; every access one byte wide.
  std::vector<host::PortAccess> Expected = FullProgramming (kCom1, 0x00, 0x000C, 1);
  Expected.insert (Expected.end (), {host::In8 (Iir (kCom1), 0xC1), host::In8 (Lsr (kCom1), 0x60),
                                     host::Out8 (Thr (kCom1), 'p'), host::Out8 (Thr (kCom1), 'o'),
                                     host::Out8 (Thr (kCom1), 'r'), host::Out8 (Thr (kCom1), 't')});
  EXPECT_EQ (UartLog (Board.Machine, kCom1), Expected);
  for (const host::PortAccess &Access : Board.Machine.PortLog ()) {
    EXPECT_EQ (Access.Width, 1) << "port 0x" << std::hex << Access.Port;
  }
  EXPECT_TRUE (Board.Machine.MmioLog ().empty ());
  EXPECT_EQ (Board.Com2.Transmitted (), "port");
  EXPECT_EQ (Image.SerialPortReadRegister (kCom1, 5), 0x60);
  EXPECT_EQ (Board.Machine.PortLog ().back (), host::In8 (Lsr (kCom1), 0x60));
}

TEST (MmioAbove4G, TheConfiguredBaseKeepsAllSixtyFourBitsAndCarriesTheFifoTest)
{
  constexpr UINTN     kBase = 0x100001000;
  MmioBoard           Board (1);
  host::MmioUart16550 Configured (kBase, 1);
  Board.Machine.Attach (Configured);
  Configured.Preset (0x03, 1, 0x01);
  SerialImage Image ("SerialMmioAbove4G");

  EXPECT_EQ (Image.GetSerialRegisterBase (), kBase);
  ASSERT_EQ (Image.SerialPortInitialize (), RETURN_SUCCESS);
  Board.Machine.ClearLogs ();
  EXPECT_EQ (Write (Image, "hi"), 2u);

  EXPECT_EQ (Board.Machine.MmioLog ().front (), MmioRead (kBase + 2, 1, 0xC1)) << "IIR of the configured UART";
  EXPECT_EQ (Configured.IirReads (), 1u);
  EXPECT_EQ (Board.Com1.IirReads (), 0u);
  EXPECT_EQ (Board.Com1.Transmitted (), "hi");
  EXPECT_EQ (Board.Com2.Transmitted (), "hi");
}

TEST (ShippedImage, RegisterAccessIsOnePortAccessAtBasePlusIndex)
{
  PortBoard   Board;
  SerialImage Image ("TolvexRedfishInterfaceDxe");

  EXPECT_EQ (Image.SerialPortWriteRegister (kCom2, 7, 0xA5), 0xA5);
  EXPECT_EQ (Image.SerialPortReadRegister (kCom2, 5), 0x60);

  EXPECT_EQ (Board.Machine.PortLog (),
             (std::vector<host::PortAccess>{host::Out8 (kCom2 + 7, 0xA5), host::In8 (Lsr (kCom2), 0x60)}));
  EXPECT_EQ (Board.Com2.Scr (), 0xA5);
}

TEST (ShippedImage, ConfiguredUartIsCom1WithoutPciAccess)
{
  host::Machine Machine;
  SerialImage   Image ("TolvexRedfishInterfaceDxe");

  EXPECT_EQ (Image.GetSerialRegisterBase (), 0x3F8u);
  EXPECT_EQ (Image.GetSerialRegisterBase (), 0x3F8u);

  EXPECT_TRUE (Machine.MmioLog ().empty ());
  EXPECT_TRUE (Machine.PortLog ().empty ());
}

} // namespace
} // namespace serialtest
