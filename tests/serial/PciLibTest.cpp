/** @file
  PciLib over the PCI Express window, as the serial walk uses it: the
  PCI_LIB_ADDRESS layout lands on the ECAM address of the function, and an
  address at or above the window size reads all ones and writes nothing.
**/
#include "SerialTestSupport.h"

#include <HostMachine/PciExpress.h>

namespace serialtest {
namespace {

class PciLibTest : public ::testing::Test {
protected:
  PciLibTest ()
  {
    Machine.Attach (Ecam);
    Ecam.Add (0x12, 0x1F, 0x07, Bridge);
    Bridge.SetBusNumbers (0x12, 0x13, 0x20);
  }

  host::Machine               Machine;
  host::PciExpressConfigSpace Ecam;
  host::PciBridge             Bridge;
  SerialImage                 Image{"TolvexRedfishInterfaceDxe"};
  decltype (&::PciRead8)      PciRead8 = Image.Function<decltype (::PciRead8)> ("PciRead8");
  decltype (&::PciRead16)     PciRead16 = Image.Function<decltype (::PciRead16)> ("PciRead16");
  decltype (&::PciRead32)     PciRead32 = Image.Function<decltype (::PciRead32)> ("PciRead32");
  decltype (&::PciWrite32)    PciWrite32 = Image.Function<decltype (::PciWrite32)> ("PciWrite32");
  decltype (&::PciOr16)       PciOr16 = Image.Function<decltype (::PciOr16)> ("PciOr16");
  decltype (&::PciAnd16)      PciAnd16 = Image.Function<decltype (::PciAnd16)> ("PciAnd16");
};

TEST_F (PciLibTest, BusDeviceFunctionAndRegisterFormTheEcamOffset)
{
  const UINTN Function = PCI_LIB_ADDRESS (0x12, 0x1F, 0x07, 0);
  EXPECT_EQ (Function, (0x12u << 20) | (0x1Fu << 15) | (0x07u << 12));

  EXPECT_EQ (PciRead8 (Function + 0x19), 0x13);
  EXPECT_EQ (PciOr16 (Function + 0x04, 0x0001), 0x0001);
  EXPECT_EQ (PciAnd16 (Function + 0x04, 0xFFFE), 0x0000);

  const UINTN Ecam = 0x60000000 + Function;
  EXPECT_EQ (Machine.MmioLog (), (std::vector<host::MmioAccess>{{Ecam + 0x19, 1, 0x13, false},
                                                                {Ecam + 0x04, 2, 0x0000, false},
                                                                {Ecam + 0x04, 2, 0x0001, true},
                                                                {Ecam + 0x04, 2, 0x0001, false},
                                                                {Ecam + 0x04, 2, 0x0000, true}}));
}

TEST_F (PciLibTest, AnUnpopulatedFunctionReadsAllOnes)
{
  EXPECT_EQ (PciRead32 (PCI_LIB_ADDRESS (3, 0, 0, 0)), 0xFFFFFFFFu);
  EXPECT_EQ (PciRead16 (PCI_LIB_ADDRESS (0x12, 0x1F, 0x06, 0x02)), 0xFFFF);
}

TEST_F (PciLibTest, AddressesAtOrAboveTheWindowSizeReadAllOnesAndWriteNothing)
{
  for (UINTN Address : {(UINTN)0x10000000, (UINTN)0x10000019, (UINTN)0x7FFFFFFC, (UINTN)0xFFFFFFFFFFFFFFF0ull}) {
    EXPECT_EQ (PciRead8 (Address), 0xFF);
    EXPECT_EQ (PciRead16 (Address), 0xFFFF);
    EXPECT_EQ (PciRead32 (Address), 0xFFFFFFFFu);
    PciWrite32 (Address, 0);
    PciOr16 (Address, 0xFFFF);
    PciAnd16 (Address, 0);
  }

  EXPECT_TRUE (Machine.MmioLog ().empty ());
  EXPECT_EQ (PciRead8 (0x0FFFFFFF), 0xFF) << "the last byte inside the window is an ordinary access";
  EXPECT_EQ (Machine.MmioLog ().size (), 1u);
}

} // namespace
} // namespace serialtest
