/** @file
  Generated start-up source of TolvexRedfishInterfaceDxe: the GUIDs the
  image uses, its start-up constants, the build settings kept in writable
  data, and the three lists the image entry runs (library constructors,
  module entry, library destructors).

  The constructor order is fixed: the debug stack first (debug output,
  error level and Debug Mask protocol, serial ports), then the boot- and
  runtime-services globals. The debug stack therefore runs before gBS,
  gST, gImageHandle and gRT are recorded and reaches boot services only
  through the SystemTable it is given.
**/
#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>
#include <Protocol/DebugMask.h>
#include <Protocol/DebugOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/RedfishInterface.h>

extern "C" {

//
// Constructors, destructor and module entry defined by the library
// instances and the module.
//
EFI_STATUS EFIAPI DebugLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI DebugPrintErrorLevelLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
RETURN_STATUS EFIAPI BaseDebugLibSerialPortConstructor (VOID);
EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI DebugPrintErrorLevelLibDestructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI RedfishInterfaceDxeEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

//
// GUIDs used by the image.
//
EFI_GUID  gRedfishInterfaceProtocolGuid = REDFISH_INTERFACE_PROTOCOL_GUID;
EFI_GUID  gOemIpmiTransportProtocolGuid = OEM_IPMI_TRANSPORT_PROTOCOL_GUID;
EFI_GUID  gDebugOutputProtocolGuid      = DEBUG_OUTPUT_PROTOCOL_GUID;
EFI_GUID  gEfiDebugMaskProtocolGuid     = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID  gEfiHobListGuid               = EFI_HOB_LIST_GUID;
EFI_GUID  gEfiGenericVariableGuid       = EFI_GENERIC_VARIABLE_GUID;
EFI_GUID  gDebugPrintErrorLevelHobGuid  = DEBUG_PRINT_ERROR_LEVEL_HOB_GUID;
EFI_GUID  gEfiLoadedImageProtocolGuid   = EFI_LOADED_IMAGE_PROTOCOL_GUID;

///
/// Any system table revision is accepted: no revision test is made.
///
CONST UINT32  _gUefiDriverRevision = 0;

///
/// The image registers no unload function.
///
CONST UINT8  _gDriverUnloadImageCount = 0;

///
/// The module's base name, printed in assertion reports.
///
CONST CHAR8  *gEfiCallerBaseName = "TolvexRedfishInterfaceDxe";

//
// Build settings kept in writable data (PatchableInModule); their values
// come from the image's settings file. A platform build or the
// firmware-image tool may change their bytes in the built image, so they
// are volatile (every use loads them) and kept in .data even when zero: a
// zero global would otherwise go to .bss, which has no bytes in the file.
//
// A platform description that sets the level under [PcdsFixedAtBuild]
// makes it a constant of the image: nothing to patch then.
#ifndef _PCD_FIXED_AT_BUILD_PcdDebugPrintErrorLevel
__attribute__ ((section (".data")))
volatile UINT32  _gPcd_BinaryPatch_PcdDebugPrintErrorLevel = _PCD_VALUE_PcdDebugPrintErrorLevel;
#endif
__attribute__ ((section (".data")))
volatile UINT64  _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable = _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable;

/**
  Empty constructor of a base library linked into the image.

  @retval RETURN_SUCCESS  Always.
**/
static RETURN_STATUS
EFIAPI
AutoGenBaseLibConstructor (
  VOID
  )
{
  return RETURN_SUCCESS;
}

/**
  Empty constructor of a driver library linked into the image.

  @retval EFI_SUCCESS  Always.
**/
static EFI_STATUS
EFIAPI
AutoGenDxeLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return EFI_SUCCESS;
}

/**
  Runs the library constructors in their fixed order. A failing
  constructor is reported by its status assertion and the list goes on.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table.
**/
VOID
EFIAPI
ProcessLibraryConstructorList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = DebugLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = DebugPrintErrorLevelLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = AutoGenBaseLibConstructor ();
  ASSERT_RETURN_ERROR (Status);

  Status = BaseDebugLibSerialPortConstructor ();
  ASSERT_RETURN_ERROR (Status);

  Status = UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = UefiRuntimeServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = AutoGenDxeLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}

/**
  Runs the module entry.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table.

  @return  The status of RedfishInterfaceDxeEntryPoint, unchanged.
**/
EFI_STATUS
EFIAPI
ProcessModuleEntryPointList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return RedfishInterfaceDxeEntryPoint (ImageHandle, SystemTable);
}

/**
  Runs the library destructors; called only when the module entry fails.
  A failing destructor is reported by its status assertion.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The EFI system table.
**/
VOID
EFIAPI
ProcessLibraryDestructorList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = DebugPrintErrorLevelLibDestructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}

}
