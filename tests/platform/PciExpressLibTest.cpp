// PciExpressLib, and PciLib over it: the address layout, each access as
// the one MMIO access (or read and write) of its width at the window's base
// plus the address, and the window's end, at and beyond which reads give
// all ones and writes, ORs and ANDs reach nothing.
#include <HostMachine/Machine.h>
#include <Library/PciLib.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The window of the shipped settings.
constexpr UINTN kWindowBase = 0x60000000;
constexpr UINTN kWindowSize = 0x10000000;

// Configuration registers behind the whole window, byte by byte. A byte
// never written reads as the low byte of its address.
class ConfigRegisters : public host::MmioDevice {
public:
  bool Claims (UINTN Address) const override
  {
    return (Address >= kWindowBase) && (Address - kWindowBase < kWindowSize);
  }

  UINT32 Read (UINTN Address, UINT8 Width) override
  {
    UINT32 Value = 0;
    for (UINT8 Index = Width; Index-- > 0;) {
      Value = (Value << 8) | Byte (Address + Index);
    }
    return Value;
  }

  void Write (UINTN Address, UINT8 Width, UINT32 Value) override
  {
    for (UINT8 Index = 0; Index < Width; Index++) {
      Bytes_[Address + Index] = (UINT8)(Value >> (8 * Index));
    }
  }

  void   Set32 (UINTN Address, UINT32 Value) { Write (Address, 4, Value); }
  UINT32 Get32 (UINTN Address) { return Read (Address, 4); }

private:
  UINT8 Byte (UINTN Address) const
  {
    auto Found = Bytes_.find (Address);
    return (Found != Bytes_.end ()) ? Found->second : (UINT8)Address;
  }

  std::map<UINTN, UINT8> Bytes_;
};

// The same accesses through either library.
struct ConfigLib {
  const char *Name;
  UINT8 (EFIAPI *Read8) (UINTN);
  UINT16 (EFIAPI *Read16) (UINTN);
  UINT32 (EFIAPI *Read32) (UINTN);
  UINT8 (EFIAPI *Write8) (UINTN, UINT8);
  UINT16 (EFIAPI *Write16) (UINTN, UINT16);
  UINT32 (EFIAPI *Write32) (UINTN, UINT32);
  UINT16 (EFIAPI *Or16) (UINTN, UINT16);
  UINT16 (EFIAPI *And16) (UINTN, UINT16);
};

const ConfigLib kLibs[] = {
    {"PciExpressLib", PciExpressRead8, PciExpressRead16, PciExpressRead32, PciExpressWrite8, PciExpressWrite16,
     PciExpressWrite32, PciExpressOr16, PciExpressAnd16},
    {"PciLib", PciRead8, PciRead16, PciRead32, PciWrite8, PciWrite16, PciWrite32, PciOr16, PciAnd16},
};

TEST (PciExpressLib, BusDeviceFunctionAndRegisterTakeTheirBits)
{
  const struct {
    UINT32 Bus, Device, Function, Register;
    UINTN  Expected;
  } Cases[] = {
      {0, 0, 0, 0, 0x00000000},          {0, 0, 0, 0xFFF, 0x00000FFF},       {0, 0, 0, 0x100, 0x00000100},
      {0, 0, 1, 0, 0x00001000},          {0, 0, 7, 0, 0x00007000},           {0, 1, 0, 0, 0x00008000},
      {0, 0x1F, 0, 0, 0x000F8000},       {1, 0, 0, 0, 0x00100000},           {0xFF, 0, 0, 0, 0x0FF00000},
      {0x12, 0x1F, 7, 0x19, 0x012FF019}, {0xFF, 0x1F, 7, 0xFFF, 0x0FFFFFFF},
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE ("bus " + std::to_string (Case.Bus) + " device " + std::to_string (Case.Device) + " function " +
                  std::to_string (Case.Function) + " register " + std::to_string (Case.Register));
    EXPECT_EQ (PCI_EXPRESS_LIB_ADDRESS (Case.Bus, Case.Device, Case.Function, Case.Register), Case.Expected);
    EXPECT_EQ (PCI_LIB_ADDRESS (Case.Bus, Case.Device, Case.Function, Case.Register), Case.Expected);
  }
}

// Register 0x104 of bus 0x12, device 0x1F, function 7 holds 0x11223344.
TEST (PciExpressLib, EachAccessInsideTheWindowReachesBasePlusAddressWithItsWidth)
{
  const UINTN Address = PCI_LIB_ADDRESS (0x12, 0x1F, 7, 0x104);
  const UINTN At = kWindowBase + Address;

  struct Case {
    const char                               *Name;
    std::function<UINT32 (const ConfigLib &)> Call;
    UINT32                                    Returned;
    UINT32                                    After;
    std::vector<host::MmioAccess>             Accesses;
  };
  const Case Cases[] = {
      {"Read8", [=] (const ConfigLib &L) { return L.Read8 (Address); }, 0x44, 0x11223344, {{At, 1, 0x44, false}}},
      {"Read16", [=] (const ConfigLib &L) { return L.Read16 (Address); }, 0x3344, 0x11223344, {{At, 2, 0x3344, false}}},
      {"Read32",
       [=] (const ConfigLib &L) { return L.Read32 (Address); },
       0x11223344,
       0x11223344,
       {{At, 4, 0x11223344, false}}},
      {"Write8",
       [=] (const ConfigLib &L) { return L.Write8 (Address, 0xA5); },
       0xA5,
       0x112233A5,
       {{At, 1, 0xA5, true}}},
      {"Write16",
       [=] (const ConfigLib &L) { return L.Write16 (Address, 0xBEEF); },
       0xBEEF,
       0x1122BEEF,
       {{At, 2, 0xBEEF, true}}},
      {"Write32",
       [=] (const ConfigLib &L) { return L.Write32 (Address, 0xCAFEF00D); },
       0xCAFEF00D,
       0xCAFEF00D,
       {{At, 4, 0xCAFEF00D, true}}},
      {"Or16",
       [=] (const ConfigLib &L) { return L.Or16 (Address, 0x0F01); },
       0x3F45,
       0x11223F45,
       {{At, 2, 0x3344, false}, {At, 2, 0x3F45, true}}},
      {"And16",
       [=] (const ConfigLib &L) { return L.And16 (Address, 0xF0F0); },
       0x3040,
       0x11223040,
       {{At, 2, 0x3344, false}, {At, 2, 0x3040, true}}},
  };

  for (const ConfigLib &Lib : kLibs) {
    for (const Case &C : Cases) {
      SCOPED_TRACE (std::string (Lib.Name) + " " + C.Name);
      host::Machine   Machine;
      ConfigRegisters Registers;
      Machine.Attach (Registers);
      Registers.Set32 (At, 0x11223344);
      Machine.ClearLogs ();

      EXPECT_EQ (C.Call (Lib), C.Returned);
      EXPECT_EQ (Machine.MmioLog (), C.Accesses);
      EXPECT_EQ (Registers.Get32 (At), C.After);
    }
  }
}

// The last bytes inside the window are ordinary accesses; from the window's
// size on nothing is reached, whatever the width or kind of access.
TEST (PciExpressLib, AtAndBeyondTheWindowEndReadsAllOnesAndChangesNothing)
{
  for (const ConfigLib &Lib : kLibs) {
    SCOPED_TRACE (Lib.Name);
    host::Machine   Machine;
    ConfigRegisters Registers;
    Machine.Attach (Registers);

    EXPECT_EQ (Lib.Read8 (kWindowSize - 1), (UINT8)(kWindowBase + kWindowSize - 1));
    EXPECT_EQ (Lib.Read16 (kWindowSize - 2), 0xFFFE);
    EXPECT_EQ (Lib.Read32 (kWindowSize - 4), 0xFFFEFDFCu);
    EXPECT_EQ (Machine.MmioLog (),
               (std::vector<host::MmioAccess>{{kWindowBase + kWindowSize - 1, 1, 0xFF, false},
                                              {kWindowBase + kWindowSize - 2, 2, 0xFFFE, false},
                                              {kWindowBase + kWindowSize - 4, 4, 0xFFFEFDFC, false}}));
    Machine.ClearLogs ();

    for (UINTN Address : {kWindowSize, kWindowSize + 0x104, (UINTN)0x7FFFFFFC, (UINTN)0xFFFFFFFFFFFFFFF0ull}) {
      SCOPED_TRACE ("address " + std::to_string (Address));
      EXPECT_EQ (Lib.Read8 (Address), 0xFF);
      EXPECT_EQ (Lib.Read16 (Address), 0xFFFF);
      EXPECT_EQ (Lib.Read32 (Address), 0xFFFFFFFFu);
      Lib.Write8 (Address, 0);
      Lib.Write16 (Address, 0);
      Lib.Write32 (Address, 0);
      Lib.Or16 (Address, 0xFFFF);
      Lib.And16 (Address, 0);
      EXPECT_TRUE (Machine.MmioLog ().empty ());
    }
  }
}

} // namespace
