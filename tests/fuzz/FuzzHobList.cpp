// Any HOB list the firmware could hand over, well-formed or not: settling
// the debug print error level ends (no endless walk) and reads nothing
// outside the list (AddressSanitizer: the list is an exact-size heap block).
//
// Input: byte 0 picks the configuration table (HOB list present, HOB list
// entry with a NULL table, no configuration table at all, or a broken
// system table that counts the HOB list entry but whose ConfigurationTable
// pointer is NULL); then records
// of { kind, length (2 bytes), body } describe the HOBs. A record's length
// is written to HobLength as given, and the next HOB is placed that many
// bytes on, so a length below the 8-byte header is possible (the walk must
// stop there) while every HOB still lies inside the list.
#include <Board.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>
#include <Pi/PiHob.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Constructor = EFI_STATUS EFIAPI (EFI_HANDLE, EFI_SYSTEM_TABLE *);
using LevelQuery  = UINT32 EFIAPI ();

tolvex::test::Board *gBoard;
Constructor         *gConstructor;
Constructor         *gDestructor;
LevelQuery          *gGetLevel;

constexpr EFI_GUID kGenericVariable = EFI_GENERIC_VARIABLE_GUID;
constexpr EFI_GUID kLevelHob        = DEBUG_PRINT_ERROR_LEVEL_HOB_GUID;
constexpr EFI_GUID kHobList         = EFI_HOB_LIST_GUID;
constexpr size_t   kMaxListBytes    = 4096;

void Put16 (std::vector<UINT8> &Bytes, size_t At, UINT16 Value)
{
  Bytes[At]     = static_cast<UINT8> (Value);
  Bytes[At + 1] = static_cast<UINT8> (Value >> 8);
}

// Builds the HOB list bytes from the fuzz records, ending with an
// end-of-list HOB.
std::vector<UINT8> BuildList (const uint8_t *Data, size_t Size)
{
  std::vector<UINT8> List;
  size_t             At = 0;

  while ((At + 3 <= Size) && (List.size () + kMaxListBytes + 8 <= kMaxListBytes * 16)) {
    const UINT8  Kind   = Data[At];
    UINT16       Length = static_cast<UINT16> (Data[At + 1] | (Data[At + 2] << 8));
    At += 3;
    // Keep the list small; lengths above the cap keep their low bits.
    if (Length > kMaxListBytes) {
      Length = static_cast<UINT16> (Length % kMaxListBytes);
    }
    const size_t Start = List.size ();
    const size_t Room  = Length < sizeof (EFI_HOB_GENERIC_HEADER) ? sizeof (EFI_HOB_GENERIC_HEADER) : Length;
    List.resize (Start + Room, 0);

    UINT16 Type = EFI_HOB_TYPE_GUID_EXTENSION;
    if ((Kind & 0x03) == 3) {
      Type = static_cast<UINT16> (Kind >> 2);   // some other HOB type
    }
    Put16 (List, Start, Type);
    Put16 (List, Start + 2, Length);

    // Name and data, as far as the HOB's own length reaches.
    std::vector<UINT8> Body (Room - sizeof (EFI_HOB_GENERIC_HEADER), 0);
    size_t             Fill = 0;
    if ((Type == EFI_HOB_TYPE_GUID_EXTENSION) && ((Kind & 0x03) != 2) && !Body.empty ()) {
      const EFI_GUID &Name = ((Kind & 0x03) == 0) ? kGenericVariable : kLevelHob;
      std::memcpy (Body.data (), &Name, std::min (Body.size (), sizeof (EFI_GUID)));
      Fill = std::min (Body.size (), sizeof (EFI_GUID));
    }
    for (; Fill < Body.size () && At < Size; Fill++) {
      Body[Fill] = Data[At++];
    }
    if (!Body.empty ()) {
      std::memcpy (List.data () + Start + sizeof (EFI_HOB_GENERIC_HEADER), Body.data (), Body.size ());
    }

    if (Length < sizeof (EFI_HOB_GENERIC_HEADER)) {
      break;   // nothing after a HOB the walk cannot step over
    }
  }

  const size_t End = List.size ();
  List.resize (End + sizeof (EFI_HOB_GENERIC_HEADER), 0);
  Put16 (List, End, EFI_HOB_TYPE_END_OF_HOB_LIST);
  Put16 (List, End + 2, sizeof (EFI_HOB_GENERIC_HEADER));
  return List;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize (int *, char ***)
{
  gBoard       = new tolvex::test::Board;
  auto &Image  = gBoard->LoadImage ();
  gConstructor = Image.Get<Constructor> ("DebugPrintErrorLevelLibConstructor");
  gDestructor  = Image.Get<Constructor> ("DebugPrintErrorLevelLibDestructor");
  gGetLevel    = Image.Get<LevelQuery> ("GetDebugPrintErrorLevel");
  if ((gConstructor == nullptr) || (gDestructor == nullptr) || (gGetLevel == nullptr)) {
    std::fprintf (stderr, "FuzzHobList: level library entry points not exported\n");
    std::abort ();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size == 0) {
    return 0;
  }

  std::vector<UINT8> Bytes = BuildList (Data + 1, Size - 1);
  // An exact-size block, so a read past the list's end is caught.
  UINT8 *List = static_cast<UINT8 *> (std::malloc (Bytes.size ()));
  std::memcpy (List, Bytes.data (), Bytes.size ());

  gBoard->Uefi.ClearConfigurationTables ();
  switch (Data[0] % 4) {
  case 0:
    gBoard->Uefi.AddConfigurationTable (kHobList, List);
    break;
  case 1:
    gBoard->Uefi.AddConfigurationTable (kHobList, nullptr);
    break;
  case 2:
    break; // no configuration tables
  default:
    gBoard->Uefi.AddConfigurationTable (kHobList, List);
    gBoard->Uefi.DropConfigurationTablePointer ();
    break;
  }

  gConstructor (gBoard->Uefi.ImageHandle (), gBoard->Uefi.SystemTable ());
  (void)gGetLevel ();
  gDestructor (gBoard->Uefi.ImageHandle (), gBoard->Uefi.SystemTable ());

  gBoard->Uefi.ClearConfigurationTables ();
  std::free (List);
  return 0;
}
