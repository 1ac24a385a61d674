/** @file
  DebugPrintErrorLevelLib instance of TolvexRedfishInterfaceDxe.

  The constructor settles the module's debug print error level once, from
  the first source that yields a value: the build setting
  PcdDebugPrintErrorLevel; a level GUID HOB in the PI HOB list (or, with no
  configuration tables at all, PcdDebugPrintErrorLevelNoConfigTable); and
  last the four CMOS bytes 0x7A..0x7D. It then publishes the Debug Mask
  protocol on the image handle so that other firmware can read and replace
  the level. Every later query is a plain read of mCurrentErrorLevel.

  The constructor runs before gBS is recorded: boot services are reached
  only through the SystemTable it is given.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>
#include <Pi/PiHob.h>
#include <Protocol/DebugMask.h>

#include "DebugLevelReport.h"

//
// Real-time-clock CMOS: an index port selects a byte, the data port reads
// it. The index is written as it stands (bit 7, the NMI mask, stays clear).
//
#define R_CMOS_INDEX  0x70
#define R_CMOS_DATA   0x71

//
// CMOS bytes holding the fallback level, least significant byte first.
//
#define CMOS_DEBUG_LEVEL_FIRST  0x7A
#define CMOS_DEBUG_LEVEL_LAST   0x7D

//
// Bit 63 of PcdDebugPrintErrorLevelNoConfigTable and of the value in a
// gDebugPrintErrorLevelHobGuid HOB: set in the setting, it makes the low 32
// bits the level; set in the HOB, it marks the HOB unusable.
//
#define DEBUG_LEVEL_VALUE_FLAG  0x8000000000000000ULL

extern "C" {

EFI_STATUS EFIAPI GetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN OUT UINTN *CurrentDebugMask);
EFI_STATUS EFIAPI SetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN UINTN NewDebugMask);
EFI_STATUS EFIAPI DebugPrintErrorLevelLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI DebugPrintErrorLevelLibDestructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
UINT32 ReadCmosDebugLevel (VOID);

///
/// The module's debug print error level.
///
UINT32  mCurrentErrorLevel;

///
/// TRUE once a source has set the level; never cleared.
///
BOOLEAN  mErrorLevelSettled;

///
/// The system table, recorded by the constructor once the level is
/// settled; NULL before. Its presence tells queries that the level is
/// settled.
///
EFI_SYSTEM_TABLE  *mSavedSystemTable;

///
/// The Debug Mask protocol instance installed on the image handle.
///
constinit EFI_DEBUG_MASK_PROTOCOL  mDebugMaskInterface = {
  EFI_DEBUG_MASK_REVISION,
  GetDebugMask,
  SetDebugMask
};

static_assert (EFI_DEBUG_MASK_REVISION == 0x10000, "Debug Mask protocol revision");

}

namespace {

/**
  Finds the PI HOB list in the system table's configuration table.

  @param[in] SystemTable  The EFI system table.

  @return  The VendorTable of the first entry named gEfiHobListGuid, or
           NULL when no entry has that name (or its table is NULL).
**/
CONST UINT8 *
FindHobList (
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  UINTN  Index;

  if (SystemTable->ConfigurationTable == NULL) {
    return nullptr;
  }

  for (Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      return static_cast<CONST UINT8 *> (SystemTable->ConfigurationTable[Index].VendorTable);
    }
  }

  return nullptr;
}

/**
  Walks the HOB list for a level GUID HOB and settles the level from the
  first acceptable one, in list order.

  A gEfiGenericVariableGuid HOB is accepted with any 32-bit value. Of the
  gDebugPrintErrorLevelHobGuid HOBs only the first can count: if its
  64-bit value has bit 63 set it is refused, and later HOBs of that name
  are passed over.

  Nothing is read beyond a HOB's HobLength: a GUID HOB too short for its
  24-byte header, or a level HOB whose data is shorter than its value, is
  passed over. A HOB shorter than its 8-byte generic header ends the walk,
  since advancing by its length could never reach the end of the list.

  With a Report (the bring-up tool's), each level HOB is reported with its
  verdict, and the walk goes on past the one taken to report the rest.

  @param[in] HobList  The first HOB of the list.
  @param[in] Report   NULL for the driver.

  @retval TRUE   A level HOB was accepted; mCurrentErrorLevel holds its level.
  @retval FALSE  The list ended (or broke off) without an acceptable HOB.
**/
template <bool REPORT>
BOOLEAN
ReadLevelFromHobList (
  IN CONST UINT8         *HobList,
  IN DEBUG_LEVEL_REPORT  *Report = nullptr
  )
{
  [[maybe_unused]] BOOLEAN  Taken = FALSE;

  //
  // The report's view of one level HOB; a HOB after the one taken is not
  // read by the driver.
  //
  auto  Seen = [&] (UINT8 Kind, UINT64 Value, UINT8 Verdict) {
                 if constexpr (REPORT) {
                   Report->Hob (Report->Context, Kind, Value, Taken ? (UINT8)DebugLevelHobNotRead : Verdict);
                 }
               };

  CONST UINT8  *Hob;
  UINT16       HobType;
  UINT16       HobLength;
  UINTN        DataSize;
  EFI_GUID     Name;
  UINT32       GenericLevel;
  UINT64       LevelValue;
  BOOLEAN      SecondKindRefused;

  SecondKindRefused = FALSE;

  //
  // HOBs are read with byte copies: a list built with odd lengths leaves
  // later HOBs unaligned.
  //
  for (Hob = HobList; ; Hob += HobLength) {
    CopyMem (&HobType, Hob + OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobType), sizeof (HobType));
    CopyMem (&HobLength, Hob + OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobLength), sizeof (HobLength));

    if (HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Taken;
    }

    if (HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      if constexpr (REPORT) {
        Report->HobListBroken = TRUE;
      }

      return Taken;
    }

    if ((HobType != EFI_HOB_TYPE_GUID_EXTENSION) || (HobLength < sizeof (EFI_HOB_GUID_TYPE))) {
      continue;
    }

    CopyMem (&Name, Hob + OFFSET_OF (EFI_HOB_GUID_TYPE, Name), sizeof (Name));
    DataSize = HobLength - sizeof (EFI_HOB_GUID_TYPE);

    if (CompareGuid (&Name, &gEfiGenericVariableGuid)) {
      if (DataSize >= sizeof (GenericLevel)) {
        CopyMem (&GenericLevel, Hob + sizeof (EFI_HOB_GUID_TYPE), sizeof (GenericLevel));
        Seen (DebugLevelHobGenericVariable, GenericLevel, DebugLevelHobTaken);
        if (!Taken) {
          mCurrentErrorLevel = GenericLevel;
        }

        if constexpr (!REPORT) {
          return TRUE;
        }

        Taken = TRUE;
      } else {
        Seen (DebugLevelHobGenericVariable, 0, DebugLevelHobTooShort);
      }
    } else if (!SecondKindRefused && CompareGuid (&Name, &gDebugPrintErrorLevelHobGuid)) {
      if (DataSize >= sizeof (LevelValue)) {
        CopyMem (&LevelValue, Hob + sizeof (EFI_HOB_GUID_TYPE), sizeof (LevelValue));
        if ((LevelValue & DEBUG_LEVEL_VALUE_FLAG) == 0) {
          Seen (DebugLevelHobErrorLevel, LevelValue, DebugLevelHobTaken);
          if (!Taken) {
            mCurrentErrorLevel = (UINT32)LevelValue;
          }

          if constexpr (!REPORT) {
            return TRUE;
          }

          Taken = TRUE;
        } else {
          Seen (DebugLevelHobErrorLevel, LevelValue, DebugLevelHobRefused);
          SecondKindRefused = TRUE;
        }
      } else {
        Seen (DebugLevelHobErrorLevel, 0, DebugLevelHobTooShort);
      }
    } else if (REPORT && CompareGuid (&Name, &gDebugPrintErrorLevelHobGuid)) {
      Seen (DebugLevelHobErrorLevel, 0, DebugLevelHobPassedOver);
    }
  }
}

/**
  Settles the level from the first source that yields one (the order in
  the file header); with a Report, also says which source that was.
**/
template <bool REPORT>
VOID
SettleErrorLevel (
  IN EFI_SYSTEM_TABLE    *SystemTable,
  IN DEBUG_LEVEL_REPORT  *Report = nullptr
  )
{
  UINT64  NoConfigTableLevel;

  mCurrentErrorLevel = PcdGet32 (PcdDebugPrintErrorLevel);
  if (mCurrentErrorLevel != 0) {
    mErrorLevelSettled = TRUE;
    if constexpr (REPORT) {
      Report->Source = DebugLevelSourcePcd;
    }
  } else if (SystemTable->NumberOfTableEntries == 0) {
    NoConfigTableLevel = PcdGet64 (PcdDebugPrintErrorLevelNoConfigTable);
    if ((NoConfigTableLevel & DEBUG_LEVEL_VALUE_FLAG) != 0) {
      mCurrentErrorLevel = (UINT32)NoConfigTableLevel;
      mErrorLevelSettled = TRUE;
      if constexpr (REPORT) {
        Report->Source = DebugLevelSourceNoConfigTable;
      }
    }
  } else {
    CONST UINT8  *HobList = FindHobList (SystemTable);
    if constexpr (REPORT) {
      Report->HobListFound = (BOOLEAN)(HobList != NULL);
    }

    if ((HobList != NULL) && ReadLevelFromHobList<REPORT> (HobList, Report)) {
      mErrorLevelSettled = TRUE;
      if constexpr (REPORT) {
        Report->Source = DebugLevelSourceHob;
      }
    }
  }

  if (!mErrorLevelSettled) {
    mCurrentErrorLevel = ReadCmosDebugLevel ();
    mErrorLevelSettled = TRUE;
    if constexpr (REPORT) {
      Report->Source = DebugLevelSourceCmos;
    }
  }
}

}  // namespace

extern "C" {

/**
  Reads the fallback debug print error level from CMOS bytes 0x7A..0x7D.

  @return  The four bytes as a little-endian 32-bit value, taken as read.
**/
UINT32
ReadCmosDebugLevel (
  VOID
  )
{
  UINT32  Level;
  UINT8   Register;

  Level = 0;
  for (Register = CMOS_DEBUG_LEVEL_FIRST; Register <= CMOS_DEBUG_LEVEL_LAST; Register++) {
    IoWrite8 (R_CMOS_INDEX, Register);
    Level |= (UINT32)IoRead8 (R_CMOS_DATA) << (8 * (Register - CMOS_DEBUG_LEVEL_FIRST));
  }

  return Level;
}

UINT32
EFIAPI
GetDebugPrintErrorLevel (
  VOID
  )
{
  if (mSavedSystemTable == NULL) {
    return PcdGet32 (PcdDebugPrintErrorLevel);
  }

  return mCurrentErrorLevel;
}

/**
  Debug Mask protocol: reports the module's debug print error level.

  @param[in]  This              The protocol instance (not examined).
  @param[out] CurrentDebugMask  Receives the level, zero-extended.

  @retval EFI_SUCCESS            The level was stored.
  @retval EFI_INVALID_PARAMETER  CurrentDebugMask is NULL; nothing written.
**/
EFI_STATUS
EFIAPI
GetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN OUT UINTN                *CurrentDebugMask
  )
{
  if (CurrentDebugMask == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *CurrentDebugMask = mCurrentErrorLevel;
  return EFI_SUCCESS;
}

/**
  Debug Mask protocol: replaces the module's debug print error level from
  the next message on.

  @param[in] This          The protocol instance (not examined).
  @param[in] NewDebugMask  The new level; its low 32 bits are kept.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
SetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN UINTN                    NewDebugMask
  )
{
  mCurrentErrorLevel = (UINT32)NewDebugMask;
  return EFI_SUCCESS;
}

/**
  Settles the debug print error level and installs the Debug Mask protocol
  on the image handle.

  @param[in] ImageHandle  The image's handle; the protocol goes onto it.
  @param[in] SystemTable  The EFI system table; its boot services are used.

  @return  The status of InstallMultipleProtocolInterfaces. The level is
           settled whatever it is.
**/
EFI_STATUS
EFIAPI
DebugPrintErrorLevelLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  SettleErrorLevel<false> (SystemTable);

  mSavedSystemTable = SystemTable;

  return SystemTable->BootServices->InstallMultipleProtocolInterfaces (
                                      &ImageHandle,
                                      &gEfiDebugMaskProtocolGuid,
                                      &mDebugMaskInterface,
                                      NULL
                                      );
}

/**
  Removes the Debug Mask protocol from the image handle. The level and the
  recorded system table stay as they are.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table; its boot services are used.

  @return  The status of UninstallMultipleProtocolInterfaces.
**/
EFI_STATUS
EFIAPI
DebugPrintErrorLevelLibDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return SystemTable->BootServices->UninstallMultipleProtocolInterfaces (
                                      ImageHandle,
                                      &gEfiDebugMaskProtocolGuid,
                                      &mDebugMaskInterface,
                                      NULL
                                      );
}

VOID
EFIAPI
DebugPrintErrorLevelLibReport (
  IN     EFI_SYSTEM_TABLE    *SystemTable,
  IN OUT DEBUG_LEVEL_REPORT  *Report
  )
{
  Report->ConfigurationTables = SystemTable->NumberOfTableEntries;
  Report->HobListFound        = FALSE;
  Report->HobListBroken       = FALSE;
  mErrorLevelSettled          = FALSE;
  SettleErrorLevel<true> (SystemTable, Report);
  Report->Level = mCurrentErrorLevel;
}

}
