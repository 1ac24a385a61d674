// IoLib: each function is one port or MMIO access of its own width at the
// full port number or address; a read gives what the device answered, a
// write gives back the value it wrote.
#include <HostMachine/Machine.h>
#include <Library/IoLib.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Answers every port and address with one 32-bit pattern; the machine
// keeps the bytes of the access width.
constexpr UINT32 kAnswer = 0xA1B2C3D4;

class AnsweringPorts : public host::PortDevice {
public:
  bool   Claims (UINT16 Port) const override { return true; }
  UINT32 Read (UINT16 Port, UINT8 Width) override { return kAnswer; }
  void   Write (UINT16 Port, UINT8 Width, UINT32 Value) override {}
};

class AnsweringMemory : public host::MmioDevice {
public:
  bool   Claims (UINTN Address) const override { return true; }
  UINT32 Read (UINTN Address, UINT8 Width) override { return kAnswer; }
  void   Write (UINTN Address, UINT8 Width, UINT32 Value) override {}
};

struct PortCase {
  const char              *Name;
  std::function<UINT32 ()> Call;
  UINT32                   Returned;
  host::PortAccess         Access;
};

struct MmioCase {
  const char              *Name;
  std::function<UINT32 ()> Call;
  UINT32                   Returned;
  host::MmioAccess         Access;
};

// Ports above 0xFF, so that a port number cut to 8 bits shows.
TEST (IoLib, EachPortFunctionIsOneAccessOfItsWidth)
{
  const PortCase Cases[] = {
      {"IoRead8", [] { return IoRead8 (0x2FD); }, 0xD4, {0x2FD, 1, 0xD4, false}},
      {"IoRead16", [] { return IoRead16 (0xCFE); }, 0xC3D4, {0xCFE, 2, 0xC3D4, false}},
      {"IoRead32", [] { return IoRead32 (0xCFC); }, kAnswer, {0xCFC, 4, kAnswer, false}},
      {"IoWrite8", [] { return IoWrite8 (0x3F9, 0x5A); }, 0x5A, {0x3F9, 1, 0x5A, true}},
      {"IoWrite16", [] { return IoWrite16 (0x4E2, 0x1234); }, 0x1234, {0x4E2, 2, 0x1234, true}},
      {"IoWrite32", [] { return IoWrite32 (0xCF8, 0x8001F8A4); }, 0x8001F8A4, {0xCF8, 4, 0x8001F8A4, true}},
  };

  for (const PortCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    host::Machine  Machine;
    AnsweringPorts Ports;
    Machine.Attach (Ports);

    EXPECT_EQ (Case.Call (), Case.Returned);
    EXPECT_EQ (Machine.PortLog (), (std::vector<host::PortAccess>{Case.Access}));
    EXPECT_TRUE (Machine.MmioLog ().empty ());
  }
}

TEST (IoLib, EachMmioFunctionIsOneAccessOfItsWidth)
{
  const UINTN    Base = 0xFED01000;
  const MmioCase Cases[] = {
      {"MmioRead8", [=] { return MmioRead8 (Base + 5); }, 0xD4, {Base + 5, 1, 0xD4, false}},
      {"MmioRead16", [=] { return MmioRead16 (Base + 6); }, 0xC3D4, {Base + 6, 2, 0xC3D4, false}},
      {"MmioRead32", [=] { return MmioRead32 (Base + 8); }, kAnswer, {Base + 8, 4, kAnswer, false}},
      {"MmioWrite8", [=] { return MmioWrite8 (Base + 1, 0x83); }, 0x83, {Base + 1, 1, 0x83, true}},
      {"MmioWrite16", [=] { return MmioWrite16 (Base + 2, 0xFFFE); }, 0xFFFE, {Base + 2, 2, 0xFFFE, true}},
      {"MmioWrite32", [=] { return MmioWrite32 (Base + 4, 0x00C30001); }, 0x00C30001, {Base + 4, 4, 0x00C30001, true}},
  };

  for (const MmioCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    host::Machine   Machine;
    AnsweringMemory Memory;
    Machine.Attach (Memory);

    EXPECT_EQ (Case.Call (), Case.Returned);
    EXPECT_EQ (Machine.MmioLog (), (std::vector<host::MmioAccess>{Case.Access}));
    EXPECT_TRUE (Machine.PortLog ().empty ());
  }
}

} // namespace
