// The debug print error level: where the constructor takes it from (build
// setting, level HOBs in list order, the no-configuration-table setting,
// CMOS), malformed HOB lists, the Debug Mask protocol that reads and
// replaces it, and its removal.
#include "DebugStack.h"

#include <Library/DebugLib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using debugtest::DebugStack;
using debugtest::kGenericVariableGuid;
using debugtest::kHobListGuid;
using debugtest::kLevelHobGuid;
using debugtest::kUnrelatedGuid;

constexpr UINT16 kHandoffHobType = 0x0001;
constexpr UINT32 kCmosLevel = 0x00000002; // a level no HOB in these fixtures carries

// The port accesses of ReadCmosDebugLevel for these CMOS bytes, in order.
std::vector<host::PortAccess> CmosLevelReads (UINT32 Level)
{
  std::vector<host::PortAccess> Reads;
  for (UINT8 Register = 0x7A; Register <= 0x7D; ++Register) {
    Reads.push_back (host::Out8 (0x70, Register));
    Reads.push_back (host::In8 (0x71, static_cast<UINT8> (Level >> (8 * (Register - 0x7A)))));
  }
  return Reads;
}

struct LevelCase {
  const char                        *Name;
  const char                        *Image;
  std::function<void (DebugStack &)> Setup;
  UINT32                             Cmos;
  UINT32                             Expected;
  bool                               ReadsCmos;
};

void CheckLevelSource (const LevelCase &Case)
{
  SCOPED_TRACE (Case.Name);
  DebugStack Stack (Case.Image);
  Stack.Cmos.Set32 (0x7A, Case.Cmos);
  Case.Setup (Stack);

  EXPECT_EQ (Stack.LevelConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_SUCCESS);

  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), Case.Expected);
  EXPECT_EQ (*Stack.Image->Get<BOOLEAN> ("mErrorLevelSettled"), TRUE);
  EXPECT_EQ (Stack.Machine.PortLog (), Case.ReadsCmos ? CmosLevelReads (Case.Cmos) : std::vector<host::PortAccess>{});

  // The Debug Mask protocol on the image handle reports the same level.
  EFI_DEBUG_MASK_PROTOCOL *Mask = Stack.DebugMask ();
  ASSERT_EQ (Mask, Stack.Image->Symbol ("mDebugMaskInterface"));
  EXPECT_EQ (Mask->Revision, 0x10000);
  UINTN Reported = ~0ULL;
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, Case.Expected);
}

// A GUID HOB whose HobLength (16) cannot hold its 24-byte header. Its bytes
// still hold the generic-variable name and a level 0x0BADF00D behind it, so
// a walk that read past HobLength would take that level. Walking by
// HobLength, the next HOB starts at byte 16, inside the name: the name's
// last eight bytes make a header of type 0x01B1 and length 0x3EF3, which the
// fixture fills out so that the list still ends properly.
void AddGuidHobShorterThanItsHeader (host::HobListBuilder &Hobs)
{
  constexpr size_t   kOverlaidHobEnd = 16 + 0x3EF3;
  std::vector<UINT8> Data (kOverlaidHobEnd - 24, 0);
  const UINT32       Level = 0x0BADF00D;
  std::memcpy (Data.data (), &Level, sizeof (Level));
  Hobs.AddGuidHob (kGenericVariableGuid, Data, 16);
}

TEST (DebugPrintErrorLevel, ConstructorSettlesTheLevelFromTheFirstSourceThatHasOne)
{
  const LevelCase Cases[] = {
      {"build setting nonzero: no HOB or CMOS is read", "DebugLevelPcd",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, DEBUG_INFO).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000004, false},
      {"generic-variable HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kUnrelatedGuid, DEBUG_WARN).AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
         S.Uefi.AddConfigurationTable (kUnrelatedGuid, nullptr);
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
      {"generic-variable HOB with 0", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0).End ();
         S.PublishHobList ();
       },
       0xFFFFFFFF, 0, false},
      {"second-kind HOB ahead of a generic-variable HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x40).AddGuidHob32 (kGenericVariableGuid, 0x80000000).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x40, false},
      {"refused second-kind HOB hides a later one", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x8000000000000040ULL).AddGuidHob64 (kLevelHobGuid, 0x40).End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
      {"refused second-kind HOB, then a generic-variable HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x8000000000000040ULL)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000000)
             .End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000000, false},
      {"no level HOB: CMOS 0x40, 0, 0, 0x80", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddRaw (kHandoffHobType, 56).AddGuidHob32 (kUnrelatedGuid, DEBUG_INFO).End ();
         S.PublishHobList ();
       },
       0x80000040, 0x80000040, true},
      {"no configuration tables, no-table setting 0", "TolvexRedfishInterfaceDxe", [] (DebugStack &) {}, kCmosLevel,
       kCmosLevel, true},
      {"no configuration tables, no-table setting with bit 63", "DebugLevelNoConfigTable", [] (DebugStack &) {},
       kCmosLevel, 0x80000044, false},
      {"no-table setting unused while tables exist", "DebugLevelNoConfigTable",
       [] (DebugStack &S) { S.Uefi.AddConfigurationTable (kUnrelatedGuid, nullptr); }, kCmosLevel, kCmosLevel, true},
      {"configuration tables without a HOB list", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) { S.Uefi.AddConfigurationTable (kUnrelatedGuid, nullptr); }, kCmosLevel, kCmosLevel, true},
      {"the first HOB list entry counts", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0x40).End ();
         S.MoreHobs.AddGuidHob32 (kGenericVariableGuid, 0x80).End ();
         S.PublishHobList ();
         S.Uefi.AddConfigurationTable (kHobListGuid, S.MoreHobs.Data ());
       },
       kCmosLevel, 0x40, false},
      {"HOB list entry with a NULL table", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) { S.Uefi.AddConfigurationTable (kHobListGuid, nullptr); }, kCmosLevel, kCmosLevel, true},
      // CMOS is taken as read: all ones and all zeros are levels too.
      {"CMOS all ones", "TolvexRedfishInterfaceDxe", [] (DebugStack &) {}, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {"CMOS all zeros", "TolvexRedfishInterfaceDxe", [] (DebugStack &) {}, 0, 0, true},
      {"no configuration tables, no-table setting without bit 63", "DebugLevelNoConfigTableUnmarked",
       [] (DebugStack &) {}, kCmosLevel, kCmosLevel, true},
      {"generic-variable HOB ahead of a second-kind HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0x80000000).AddGuidHob64 (kLevelHobGuid, 0x40).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000000, false},
      // Four data bytes and HobLength 28: the value fills the data exactly.
      {"generic-variable HOB with exactly its 4 data bytes", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob (kGenericVariableGuid, {0x40, 0x00, 0x00, 0x80}, 28).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
      {"second-kind HOB: only bit 63 refuses, bit 32 does not", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x0000000100000040ULL).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x40, false},
      {"second-kind HOB with level 0 counts", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0).AddGuidHob32 (kGenericVariableGuid, 0x80000000).End ();
         S.PublishHobList ();
       },
       0xFFFFFFFF, 0, false},
      // The shipped image with its PatchableInModule data changed before
      // start-up, as a platform build or the firmware-image tool patches
      // the bytes of the built image: the constructor reads the data.
      {"shipped image, PcdDebugPrintErrorLevel patched: no HOB or CMOS is read", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         *S.Image->Get<volatile UINT32> ("_gPcd_BinaryPatch_PcdDebugPrintErrorLevel") = 0x80000040;
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, DEBUG_INFO).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
      {"shipped image, no-table setting patched with bit 63", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         *S.Image->Get<volatile UINT64> ("_gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable") =
             0x8000000000000042ULL;
       },
       kCmosLevel, 0x42, false},
      // HobLength is 16 bits: 0x118 taken as its low byte would land inside
      // this HOB's zeros, a HOB of length 0 that ends the walk.
      {"a HOB longer than 255 bytes ahead of the generic-variable HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddRaw (kHandoffHobType, 0x118).AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
      // A HOB may be just its 8-byte generic header.
      {"a HOB of just its header ahead of the generic-variable HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddRaw (kHandoffHobType, 8).AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
      // Whatever lies behind the end HOB is not part of the list.
      {"the walk ends at the end HOB", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.End ().AddGuidHob32 (kGenericVariableGuid, 0x0BADF00D).End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
  };

  for (const LevelCase &Case : Cases) {
    CheckLevelSource (Case);
  }
}

// With several level HOBs in the list the first acceptable one wins and
// the walk stops there; a HOB that does not count (a refused second-kind
// HOB, one hidden by it, one too short for its value) lets the walk go on.
// Each case holds a later HOB that a walk letting it win would take.
TEST (DebugPrintErrorLevel, NoLaterLevelHobWinsOverTheFirstAcceptableOne)
{
  const LevelCase Cases[] = {
      {"two generic-variable HOBs: the first", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0x40).AddGuidHob32 (kGenericVariableGuid, 0x80000000).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x40, false},
      {"two generic-variable HOBs, the first with 0: still the first", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0).AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0, false},
      {"two acceptable second-kind HOBs: the first", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x40).AddGuidHob64 (kLevelHobGuid, 0x80000000).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x40, false},
      {"generic-variable, then second-kind, then generic-variable: the first", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0x80000000)
             .AddGuidHob64 (kLevelHobGuid, 0x40)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000040)
             .End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000000, false},
      // The hidden second-kind HOB neither counts nor ends the search.
      {"refused second-kind, hidden second-kind, generic-variable: the generic-variable one",
       "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob64 (kLevelHobGuid, 0x8000000000000040ULL)
             .AddGuidHob64 (kLevelHobGuid, 0x40)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000000)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000040)
             .End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000000, false},
      // Too short for its value: passed over, and the walk goes on.
      {"short generic-variable HOB, then two generic-variable HOBs: the first whole one", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob (kGenericVariableGuid, {0x40, 0x00}, 26)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000040)
             .AddGuidHob32 (kGenericVariableGuid, 0x80000000)
             .End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80000040, false},
  };

  for (const LevelCase &Case : Cases) {
    CheckLevelSource (Case);
  }
}

TEST (DebugPrintErrorLevel, MalformedHobsAreNotReadBeyondTheirLength)
{
  const LevelCase Cases[] = {
      {"GUID HOB shorter than its header is passed over", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         AddGuidHobShorterThanItsHeader (S.Hobs);
         S.Hobs.End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
      // Two data bytes: the four-byte level would take two bytes of the end
      // HOB behind it (0xFFFF0040).
      {"generic-variable HOB with 2 data bytes is passed over", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob (kGenericVariableGuid, {0x40, 0x00}, 26).End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
      // Four data bytes: the eight-byte value would take the next HOB's
      // header (bit 63 clear, level 0x40). Passed over, it refuses nothing,
      // and the next second-kind HOB counts.
      {"second-kind HOB with 4 data bytes is passed over", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddGuidHob (kLevelHobGuid, {0x40, 0x00, 0x00, 0x00}, 28).AddGuidHob64 (kLevelHobGuid, 0x80).End ();
         S.PublishHobList ();
       },
       kCmosLevel, 0x80, false},
      // HobLength 6: advancing by it would land inside the header, where the
      // bytes make a HOB of length 10 that leads on to the generic-variable
      // HOB at byte 16. The walk ends at the broken HOB instead.
      {"HOB shorter than its generic header ends the walk", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddRaw (kHandoffHobType, 6, {0x0A, 0x00, 0, 0, 0, 0, 0, 0})
             .AddGuidHob32 (kGenericVariableGuid, 0x0BADF00D)
             .End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
      {"HOB of length 0 ends the walk", "TolvexRedfishInterfaceDxe",
       [] (DebugStack &S) {
         S.Hobs.AddRaw (kHandoffHobType, 0).AddGuidHob32 (kGenericVariableGuid, 0x0BADF00D).End ();
         S.PublishHobList ();
       },
       kCmosLevel, kCmosLevel, true},
  };

  for (const LevelCase &Case : Cases) {
    CheckLevelSource (Case);
  }
}

// Only a GUID HOB (type 4) carries a level. A HOB of any other type whose
// bytes read like a level HOB (the name at byte 8, a value at byte 24) is
// passed over; the same bytes as type 4 count, which shows the fixture.
TEST (DebugPrintErrorLevel, OnlyGuidHobsCarryALevel)
{
  struct Kind {
    const char *Name;
    EFI_GUID    Guid;
    UINT64      Value;
  };
  const Kind Kinds[] = {
      {"generic-variable", kGenericVariableGuid, 0x80000040},
      {"second-kind", kLevelHobGuid, 0x80000040},
  };
  // Handoff, memory allocation, resource descriptor, GUID extension,
  // firmware volume, CPU, memory pool, firmware volume 2, load PEIM, UEFI
  // capsule, firmware volume 3, unused; and two whose low byte is 4 (the
  // type is 16 bits).
  const UINT16 Types[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                          0x0009, 0x000A, 0x000B, 0x000C, 0xFFFE, 0x0104, 0xFF04};

  for (const Kind &K : Kinds) {
    for (const UINT16 Type : Types) {
      const std::string  Name = std::string (K.Name) + " bytes in a HOB of type " + std::to_string (Type);
      std::vector<UINT8> Body (24, 0);
      std::memcpy (Body.data (), &K.Guid, sizeof (K.Guid));
      std::memcpy (Body.data () + 16, &K.Value, sizeof (K.Value));
      const bool      Counts = Type == 0x0004;
      const LevelCase Case = {Name.c_str (),
                              "TolvexRedfishInterfaceDxe",
                              [&] (DebugStack &S) {
                                S.Hobs.AddRaw (Type, 32, Body).End ();
                                S.PublishHobList ();
                              },
                              kCmosLevel,
                              Counts ? 0x80000040 : kCmosLevel,
                              !Counts};
      CheckLevelSource (Case);
    }
  }
}

// The walk stops only at the end HOB (type 0xFFFF): a HOB of any other
// type (the PI types, unassigned ones, the unused type 0xFFFE, types that
// share one byte with 0xFFFF) is passed by its HobLength on to the level
// HOB behind it.
TEST (DebugPrintErrorLevel, OnlyTheEndHobEndsTheWalk)
{
  const UINT16 Types[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009,
                          0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0xFFFE, 0x00FF, 0xFF00, 0x7FFF};
  for (const UINT16 Type : Types) {
    const auto Setup = [Type] (DebugStack &S) {
      S.Hobs.AddRaw (Type, 40).AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
      S.PublishHobList ();
    };
    const std::string Name = "a HOB of type " + std::to_string (Type) + " ahead of the generic-variable HOB";
    const LevelCase   Case = {Name.c_str (), "TolvexRedfishInterfaceDxe", Setup, kCmosLevel, 0x80000040, false};
    CheckLevelSource (Case);
  }
}

// The two level HOBs and the HOB list are recognised by their whole GUID: a
// name that differs in one byte, in any of the GUID's fields, is some other
// HOB or table, and the level comes from CMOS. The names unchanged count,
// which shows the fixture.
TEST (DebugPrintErrorLevel, LevelHobsAndTheHobListAreMatchedByTheirWholeGuid)
{
  struct Named {
    const char *What;
    EFI_GUID    Guid;
    UINT32      Level; // the level when the name is the right one
    void (*Publish) (DebugStack &S, const EFI_GUID &Name);
  };
  const Named Names[] = {
      {"generic-variable HOB", kGenericVariableGuid, 0x80000040,
       [] (DebugStack &S, const EFI_GUID &Name) {
         S.Hobs.AddGuidHob32 (Name, 0x80000040).End ();
         S.PublishHobList ();
       }},
      {"second-kind HOB", kLevelHobGuid, 0x40,
       [] (DebugStack &S, const EFI_GUID &Name) {
         S.Hobs.AddGuidHob64 (Name, 0x40).End ();
         S.PublishHobList ();
       }},
      {"HOB list table", kHobListGuid, 0x80000040,
       [] (DebugStack &S, const EFI_GUID &Name) {
         S.Hobs.AddGuidHob32 (kGenericVariableGuid, 0x80000040).End ();
         S.Uefi.AddConfigurationTable (Name, S.Hobs.Data ());
       }},
  };
  // Byte positions in the GUID's 16 bytes: both ends of Data1, Data2, Data3,
  // both ends of Data4; -1 leaves the name as it is.
  const int Positions[] = {-1, 0, 3, 4, 6, 8, 15};

  for (const Named &N : Names) {
    for (const int Position : Positions) {
      EFI_GUID Name = N.Guid;
      if (Position >= 0) {
        reinterpret_cast<UINT8 *> (&Name)[Position] ^= 0x80;
      }
      const bool        Matches = Position < 0;
      const std::string Label = std::string (N.What) + " named with byte " + std::to_string (Position) + " changed";
      const auto        Setup = [&] (DebugStack &S) { N.Publish (S, Name); };
      const LevelCase   Case = {Label.c_str (), "TolvexRedfishInterfaceDxe",    Setup,
                                kCmosLevel,     Matches ? N.Level : kCmosLevel, !Matches};
      CheckLevelSource (Case);
    }
  }
}

// Other firmware finds the protocols and publishes the HOBs by these names:
// the GUIDs the image uses are the registry values, written here
// independently of the headers the image is built from.
TEST (DebugPrintErrorLevel, TheImageNamesProtocolsAndHobsByTheirRegistryGuids)
{
  const std::pair<const char *, const char *> Names[] = {
      {"gDebugOutputProtocolGuid", "ABD42415-C454-4718-BE06-4123E143685A"},
      {"gEfiDebugMaskProtocolGuid", "4C8A2451-C207-405B-9694-99EA13251341"},
      {"gEfiHobListGuid", "7739F24C-93D7-11D4-9A3A-0090273FC14D"},
      {"gEfiGenericVariableGuid", "59D1C24F-50F1-401A-B101-F33E0DAED443"},
      {"gDebugPrintErrorLevelHobGuid", "823A73E4-4D7E-4084-AFAD-E722C881B3A2"},
  };
  DebugStack Stack;
  for (const auto &[Symbol, Registry] : Names) {
    SCOPED_TRACE (Symbol);
    const EFI_GUID *Guid = Stack.Image->Get<EFI_GUID> (Symbol);
    ASSERT_NE (Guid, nullptr);
    char Text[37];
    std::snprintf (Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid->Data1, Guid->Data2,
                   Guid->Data3, Guid->Data4[0], Guid->Data4[1], Guid->Data4[2], Guid->Data4[3], Guid->Data4[4],
                   Guid->Data4[5], Guid->Data4[6], Guid->Data4[7]);
    EXPECT_STREQ (Text, Registry);
  }
}

TEST (DebugPrintErrorLevel, QueriesBeforeTheConstructorAnswerTheBuildSetting)
{
  for (const auto &[Image, Setting] : {std::pair<const char *, UINT32>{"TolvexRedfishInterfaceDxe", 0},
                                       std::pair<const char *, UINT32>{"DebugLevelPcd", 0x80000004}}) {
    SCOPED_TRACE (Image);
    DebugStack Stack (Image);
    Stack.Cmos.Set32 (0x7A, 0xFFFFFFFF);
    EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), Setting);
    EXPECT_TRUE (Stack.Machine.PortLog ().empty ());
  }
}

TEST (DebugPrintErrorLevel, DebugMaskProtocolReadsAndReplacesTheLevel)
{
  DebugStack Stack;
  Stack.ConstructWithLevel (DEBUG_ERROR);
  EFI_DEBUG_MASK_PROTOCOL *Mask = Stack.DebugMask ();
  ASSERT_NE (Mask, nullptr);

  EXPECT_EQ (Mask->GetDebugMask (Mask, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), DEBUG_ERROR);

  // Only the low 32 bits are kept.
  EXPECT_EQ (Mask->SetDebugMask (Mask, 0x100000040ULL), EFI_SUCCESS);
  UINTN Reported = ~0ULL;
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, 0x40u);
  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), 0x40u);
  // The caller's variable is only written: what it held before is no filter.
  Reported = 0;
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, 0x40u);
  // Only the level changes: the level stays settled and the instance keeps
  // its revision.
  EXPECT_EQ (*Stack.Image->Get<BOOLEAN> ("mErrorLevelSettled"), TRUE);
  EXPECT_EQ (Mask->Revision, 0x10000u);

  // From the next message on, only DEBUG_INFO reaches the serial ports.
  Stack.DebugPrint (DEBUG_ERROR, "error\n");
  Stack.DebugPrint (DEBUG_INFO, "info\n");
  EXPECT_EQ (Stack.Com1.Transmitted (), "info\r\n");
  EXPECT_EQ (Stack.Com2.Transmitted (), "info\r\n");

  // A mask of 0 is a level like any other: it closes the serial sink.
  EXPECT_EQ (Mask->SetDebugMask (Mask, 0), EFI_SUCCESS);
  Reported = ~0ULL;
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, 0u);
  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), 0u);
  Stack.ClearSerial ();
  Stack.DebugPrint (DEBUG_ERROR | DEBUG_INFO, "silent\n");
  EXPECT_EQ (Stack.Com1.Transmitted (), "");
  EXPECT_EQ (Stack.Com2.Transmitted (), "");
  // Neither the change nor the queries touch CMOS.
  EXPECT_TRUE (Stack.Machine.PortLogIn (0x70, 0x71).empty ());
}

// SetDebugMask checks nothing: any value is accepted and its low 32 bits
// become the level, which GetDebugMask reports zero-extended.
TEST (DebugPrintErrorLevel, SetDebugMaskTakesTheLow32BitsOfAnyValue)
{
  DebugStack Stack;
  Stack.ConstructWithLevel (DEBUG_ERROR);
  EFI_DEBUG_MASK_PROTOCOL *Mask = Stack.DebugMask ();
  ASSERT_NE (Mask, nullptr);

  const std::pair<UINTN, UINT32> Values[] = {
      {0xFFFFFFFFULL, 0xFFFFFFFF},         {~0ULL, 0xFFFFFFFF}, {0xFFFFFFFF00000000ULL, 0},
      {0x8000000000000001ULL, 0x00000001}, {0x1, 0x1},          {0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const auto &[Value, Level] : Values) {
    SCOPED_TRACE (Value);
    EXPECT_EQ (Mask->SetDebugMask (Mask, Value), EFI_SUCCESS);
    EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), Level);
    UINTN Reported = 0x5A5A5A5A5A5A5A5AULL;
    EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
    EXPECT_EQ (Reported, static_cast<UINTN> (Level));
  }
}

// Other drivers call the protocol through whatever pointer they hold: This
// is not examined, so a null or a foreign instance pointer works the same.
TEST (DebugPrintErrorLevel, DebugMaskFunctionsDoNotExamineThis)
{
  DebugStack Stack;
  Stack.ConstructWithLevel (DEBUG_ERROR);
  EFI_DEBUG_MASK_PROTOCOL *Mask = Stack.DebugMask ();
  ASSERT_NE (Mask, nullptr);
  EFI_DEBUG_MASK_PROTOCOL Foreign = *Mask;

  for (EFI_DEBUG_MASK_PROTOCOL *This : {static_cast<EFI_DEBUG_MASK_PROTOCOL *> (nullptr), &Foreign}) {
    SCOPED_TRACE (This == nullptr ? "null This" : "foreign This");
    UINTN Reported = ~0ULL;
    EXPECT_EQ (Mask->GetDebugMask (This, &Reported), EFI_SUCCESS);
    EXPECT_EQ (Reported, DEBUG_ERROR);
    EXPECT_EQ (Mask->SetDebugMask (This, DEBUG_INFO), EFI_SUCCESS);
    EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), DEBUG_INFO);
    EXPECT_EQ (Mask->SetDebugMask (This, DEBUG_ERROR), EFI_SUCCESS);
    EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), DEBUG_ERROR);
  }
}

TEST (DebugPrintErrorLevel, DestructorRemovesTheProtocolAndKeepsTheLevel)
{
  DebugStack Stack;
  Stack.ConstructWithLevel (0x80000040);
  ASSERT_NE (Stack.DebugMask (), nullptr);

  EXPECT_EQ (Stack.LevelDestructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_SUCCESS);
  EXPECT_EQ (Stack.DebugMask (), nullptr);
  EXPECT_TRUE (Stack.Uefi.HandleExists (Stack.Uefi.ImageHandle ()));
  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), 0x80000040u);

  // A second removal finds nothing to remove: the uninstall status comes back.
  EXPECT_EQ (Stack.LevelDestructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_INVALID_PARAMETER);
}

TEST (DebugPrintErrorLevel, InstallationFailureIsReturnedAndTheLevelStaysSettled)
{
  DebugStack Stack;
  Stack.Cmos.Set32 (0x7A, 0x80000040);
  Stack.Uefi.NextInstallStatus = EFI_OUT_OF_RESOURCES;

  EXPECT_EQ (Stack.LevelConstructor (Stack.Uefi.ImageHandle (), Stack.Uefi.SystemTable ()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Stack.DebugMask (), nullptr);
  EXPECT_EQ (Stack.GetDebugPrintErrorLevel (), 0x80000040u);
  EXPECT_EQ (Stack.Uefi.Calls.InstallMultipleProtocolInterfaces, 1u);
}

} // namespace
