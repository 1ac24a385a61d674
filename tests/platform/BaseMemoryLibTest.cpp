// BaseMemoryLib: GUID comparison at any alignment, overlapping copies in
// both directions, fills that stay inside their range, and byte
// comparison by the first difference.
#include <Library/BaseMemoryLib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

const EFI_GUID kGuid = {0xABD42415, 0xC454, 0x4718, {0xBE, 0x06, 0x41, 0x23, 0xE1, 0x43, 0x68, 0x5A}};

// Every pair of byte offsets 0..7: the same GUID compares equal, and a
// change in any one of its 16 bytes compares unequal.
TEST (BaseMemoryLib, CompareGuidAtEveryAlignment)
{
  for (size_t LeftOffset = 0; LeftOffset < 8; LeftOffset++) {
    for (size_t RightOffset = 0; RightOffset < 8; RightOffset++) {
      alignas (16) UINT8 Left[32] = {};
      alignas (16) UINT8 Right[32] = {};
      std::memcpy (&Left[LeftOffset], &kGuid, sizeof (kGuid));
      std::memcpy (&Right[RightOffset], &kGuid, sizeof (kGuid));
      const GUID *LeftGuid = (const GUID *)(const void *)&Left[LeftOffset];
      const GUID *RightGuid = (const GUID *)(const void *)&Right[RightOffset];
      SCOPED_TRACE ("offsets " + std::to_string (LeftOffset) + ", " + std::to_string (RightOffset));

      EXPECT_TRUE (CompareGuid (LeftGuid, RightGuid));
      for (size_t Byte = 0; Byte < sizeof (GUID); Byte++) {
        Right[RightOffset + Byte] ^= 0x01;
        EXPECT_FALSE (CompareGuid (LeftGuid, RightGuid)) << "byte " << Byte;
        EXPECT_FALSE (CompareGuid (RightGuid, LeftGuid)) << "byte " << Byte;
        Right[RightOffset + Byte] ^= 0x01;
      }
    }
  }
}

// Overlapping copies in both directions match memmove, and bytes outside
// the destination keep their values.
TEST (BaseMemoryLib, CopyMemHandlesOverlapBothWays)
{
  for (int Shift = -6; Shift <= 6; Shift++) {
    for (size_t Length = 0; Length <= 12; Length++) {
      std::array<UINT8, 32> Actual;
      std::iota (Actual.begin (), Actual.end (), 1);
      std::array<UINT8, 32> Expected = Actual;
      UINT8                *Source = &Actual[10];
      UINT8                *Target = Source + Shift;
      SCOPED_TRACE ("shift " + std::to_string (Shift) + " length " + std::to_string (Length));

      std::memmove (&Expected[10 + Shift], &Expected[10], Length);
      EXPECT_EQ (CopyMem (Target, Source, Length), (VOID *)Target);
      EXPECT_EQ (Actual, Expected);
    }
  }
}

TEST (BaseMemoryLib, SetMemAndZeroMemFillExactlyTheirRange)
{
  std::vector<UINT8> Memory (16, 0x5A);
  EXPECT_EQ (SetMem (&Memory[3], 7, 0xC3), (VOID *)&Memory[3]);
  EXPECT_EQ (Memory, (std::vector<UINT8>{0x5A, 0x5A, 0x5A, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0x5A, 0x5A, 0x5A,
                                         0x5A, 0x5A, 0x5A}));

  EXPECT_EQ (ZeroMem (&Memory[5], 4), (VOID *)&Memory[5]);
  EXPECT_EQ (Memory,
             (std::vector<UINT8>{0x5A, 0x5A, 0x5A, 0xC3, 0xC3, 0, 0, 0, 0, 0xC3, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));

  const std::vector<UINT8> Before = Memory;
  SetMem (&Memory[2], 0, 0xFF);
  ZeroMem (&Memory[2], 0);
  EXPECT_EQ (Memory, Before);
}

// The first differing byte decides, destination minus source; bytes after
// it and bytes past Length are not compared.
TEST (BaseMemoryLib, CompareMemGivesTheFirstDifference)
{
  const struct {
    std::vector<UINT8> Destination;
    std::vector<UINT8> Source;
    UINTN              Length;
    INTN               Expected;
  } Cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 3, 0},          {{1, 2, 3}, {9, 9, 9}, 0, 0},
      {{1, 2, 0x80}, {1, 2, 0x7F}, 3, 1},    {{1, 2, 0x10}, {1, 2, 0xF0}, 3, -0xE0},
      {{0xFF, 0x00}, {0x00, 0xFF}, 2, 0xFF}, {{5, 0x20, 0xFF}, {5, 0x30, 0x00}, 3, -0x10},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, 3, 0},
  };

  for (const auto &Case : Cases) {
    EXPECT_EQ (CompareMem (Case.Destination.data (), Case.Source.data (), Case.Length), Case.Expected)
        << "length " << Case.Length << ", first bytes " << (int)Case.Destination[0] << "/" << (int)Case.Source[0];
  }
}

} // namespace
