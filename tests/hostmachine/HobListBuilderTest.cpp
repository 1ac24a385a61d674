// Byte layout of HOB lists made by the builder: headers, GUIDs, data,
// padding and the end HOB.
#include <HostMachine/Uefi.h>
#include <Protocol/DebugMask.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Any GUID serves as a HOB name; its bytes in memory: Data1..Data3
// little-endian, then Data4 as given.
constexpr EFI_GUID       kName = EFI_DEBUG_MASK_PROTOCOL_GUID;
const std::vector<UINT8> kNameBytes = {0x51, 0x24, 0x8A, 0x4C, 0x07, 0xC2, 0x5B, 0x40,
                                       0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41};

std::vector<UINT8> Bytes (host::HobListBuilder &Builder)
{
  const UINT8 *Data = static_cast<const UINT8 *> (Builder.Data ());
  return std::vector<UINT8> (Data, Data + Builder.Size ());
}

std::vector<UINT8> Concat (std::initializer_list<std::vector<UINT8>> Parts)
{
  std::vector<UINT8> All;
  for (const auto &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }
  return All;
}

TEST (HobListBuilder, GuidHobsArePaddedToEightAndTheListEnds)
{
  host::HobListBuilder Builder;
  Builder.AddGuidHob32 (kName, 0x80000040).AddGuidHob64 (kName, 0x8000000000000040ULL).End ();
  const std::vector<UINT8> Expected = Concat ({
      {0x04, 0x00, 32, 0x00, 0, 0, 0, 0},
      kNameBytes,
      {0x40, 0x00, 0x00, 0x80, 0, 0, 0, 0},
      {0x04, 0x00, 32, 0x00, 0, 0, 0, 0},
      kNameBytes,
      {0x40, 0, 0, 0, 0, 0, 0, 0x80},
      {0xFF, 0xFF, 8, 0x00, 0, 0, 0, 0},
  });
  EXPECT_EQ (Bytes (Builder), Expected);
  EXPECT_EQ (reinterpret_cast<std::uintptr_t> (Builder.Data ()) % 8, 0u);
}

TEST (HobListBuilder, LengthOverrideChangesOnlyTheLengthFieldWhenShorter)
{
  // A lying length: the walker would step into the middle of this HOB.
  host::HobListBuilder Builder;
  Builder.AddGuidHob (kName, {1, 2, 3}, 16);
  EXPECT_EQ (Bytes (Builder), Concat ({{0x04, 0x00, 16, 0x00, 0, 0, 0, 0}, kNameBytes, {1, 2, 3}}));
}

TEST (HobListBuilder, LongerLengthIsZeroPaddedSoTheNextHobFollowsIt)
{
  host::HobListBuilder Builder;
  Builder.AddGuidHob (kName, {0xAA}, 40).End ();
  std::vector<UINT8> Expected = Concat ({{0x04, 0x00, 40, 0x00, 0, 0, 0, 0}, kNameBytes, {0xAA}});
  Expected.resize (40, 0);
  Expected = Concat ({Expected, {0xFF, 0xFF, 8, 0, 0, 0, 0, 0}});
  EXPECT_EQ (Bytes (Builder), Expected);
}

TEST (HobListBuilder, RawHobTakesAnyTypeAndLength)
{
  host::HobListBuilder Builder;
  Builder.AddRaw (0x0001, 16, {0x11, 0x22}).AddRaw (0xFFFE, 8);
  EXPECT_EQ (Bytes (Builder), (std::vector<UINT8>{0x01, 0x00, 16, 0x00, 0,    0,    0, 0,    0x11, 0x22, 0, 0,
                                                  0,    0,    0,  0,    0xFE, 0xFF, 8, 0x00, 0,    0,    0, 0}));
}

} // namespace
