/** @file
  Test fixture: the boot application (\EFI\BOOT\BOOTX64.EFI) of the Secure
  Boot scenario. Firmware with Secure Boot enforced has no shell, so this
  application does what startup.nsh does elsewhere: it has the firmware
  load images from its own FAT volume, by device path, so that the
  firmware's signature check applies to each of them.

    1. Images that must be refused: an unsigned copy of the driver and a
       signed copy with one byte changed. Each is reported; one that was
       loaded all the same is unloaded again, never started.
    2. The signed transport fixture and the signed driver: loaded, started.
    3. The signed consumer application: loaded and started; it reports the
       driver's services and ends the run through isa-debug-exit.

  Report lines, on the debug console port 0x402 and on ConOut:

    REDFISH-E2E sb-<name> load=<16 hex digits> start=<16 hex digits>

  (start is 0 for an image that was not started). If the consumer never
  ends the run, this application ends it with VERDICT_LOADER_FAILED.

  Self-contained: no platform libraries, only the CPU instruction layer.
  The device path records it builds are defined here, from the UEFI
  standard ("Device Path Protocol", "Media Device Path": File Path).
**/
#include "../Common/ScenarioReport.h"
#include <Uefi.h>
#include <Protocol/LoadedImage.h>

extern "C" EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

namespace {

//
// Device path: a packed list of nodes, each Type, SubType and a 16-bit
// little-endian Length of the whole node, ended by an end-of-path node.
//
#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

EFI_GUID gDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};

static_assert (sizeof (EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header");

constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 MEDIA_FILEPATH_DP = 0x04; // header, then a NUL-terminated CHAR16 path
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

constexpr UINTN MAX_FILE_NAME = 64;

using fixture::ReportLine;

EFI_BOOT_SERVICES *mBootServices;

UINT16 NodeLength (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (UINT16)(Node->Length[0] | (Node->Length[1] << 8));
}

void SetNodeLength (EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length)
{
  Node->Length[0] = (UINT8)(Length & 0xFF);
  Node->Length[1] = (UINT8)(Length >> 8);
}

//
// REDFISH-E2E sb-<Name> load=<LoadStatus> start=<StartStatus>
//
void Report (const char *Name, EFI_STATUS LoadStatus, EFI_STATUS StartStatus)
{
  ReportLine ().Text ("sb-").Text (Name).Text (" load=").Hex (LoadStatus, 16).Text (" start=").Hex (StartStatus, 16);
}

/**
  Builds the device path of a file on the volume this application was
  booted from: the volume's device path, one file path node, the end node.

  @param[in]  Device    The volume's handle (the loaded image's DeviceHandle).
  @param[in]  FileName  Path on the volume, backslash-separated.
  @param[out] Path      A new pool buffer; the caller frees it.

  @retval EFI_SUCCESS            *Path holds the file's device path.
  @retval EFI_INVALID_PARAMETER  FileName is longer than MAX_FILE_NAME.
  @return                        The status of HandleProtocol or AllocatePool.
**/
EFI_STATUS FileDevicePath (EFI_HANDLE Device, const char *FileName, EFI_DEVICE_PATH_PROTOCOL **Path)
{
  UINTN NameLength = 0;
  while (FileName[NameLength] != '\0') {
    NameLength++;
  }
  if (NameLength > MAX_FILE_NAME) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_DEVICE_PATH_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = mBootServices->HandleProtocol (Device, &gDevicePathProtocolGuid, (VOID **)&Volume);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN VolumeLength = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Volume; Node->Type != END_DEVICE_PATH_TYPE;
       Node = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + NodeLength (Node))) {
    VolumeLength += NodeLength (Node);
  }

  UINTN FileNodeLength = sizeof (EFI_DEVICE_PATH_PROTOCOL) + (NameLength + 1) * sizeof (CHAR16);
  UINTN Total = VolumeLength + FileNodeLength + sizeof (EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *Buffer = nullptr;
  Status = mBootServices->AllocatePool (EfiLoaderData, Total, (VOID **)&Buffer);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN Index = 0; Index < VolumeLength; Index++) {
    Buffer[Index] = ((const UINT8 *)Volume)[Index];
  }
  auto *File = (EFI_DEVICE_PATH_PROTOCOL *)(Buffer + VolumeLength);
  File->Type = MEDIA_DEVICE_PATH;
  File->SubType = MEDIA_FILEPATH_DP;
  SetNodeLength (File, FileNodeLength);
  UINT8 *Name = (UINT8 *)(File + 1);
  for (UINTN Index = 0; Index <= NameLength; Index++) {
    Name[2 * Index] = (UINT8)FileName[Index]; // ASCII names: the high byte of each CHAR16 is 0
    Name[2 * Index + 1] = 0;
  }
  auto *End = (EFI_DEVICE_PATH_PROTOCOL *)(Buffer + VolumeLength + FileNodeLength);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetNodeLength (End, sizeof (EFI_DEVICE_PATH_PROTOCOL));

  *Path = (EFI_DEVICE_PATH_PROTOCOL *)Buffer;
  return EFI_SUCCESS;
}

/**
  Has the firmware load a file of the boot volume, and start it if asked.

  @param[in]  Parent    This application's image handle.
  @param[in]  Device    The boot volume.
  @param[in]  Name      Report name.
  @param[in]  FileName  Path on the volume.
  @param[in]  Start     TRUE: start the image once loaded. FALSE: the image
                        must be refused; if it was loaded all the same it is
                        unloaded again without being started.

  @return  The status of LoadImage (or of building the path).
**/
EFI_STATUS LoadFromBootVolume (EFI_HANDLE Parent, EFI_HANDLE Device, const char *Name, const char *FileName,
                               BOOLEAN Start)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = FileDevicePath (Device, FileName, &Path);
  if (EFI_ERROR (Status)) {
    Report (Name, Status, 0);
    return Status;
  }

  EFI_HANDLE Image = NULL;
  Status = mBootServices->LoadImage (FALSE, Parent, Path, NULL, 0, &Image);
  mBootServices->FreePool (Path);

  EFI_STATUS StartStatus = 0;
  if (Start && !EFI_ERROR (Status)) {
    UINTN ExitDataSize = 0;
    StartStatus = mBootServices->StartImage (Image, &ExitDataSize, nullptr);
  } else if (Image != NULL) {
    // Loaded but not to be run (a refused image that the firmware keeps
    // loaded under EFI_SECURITY_VIOLATION, or one wrongly accepted).
    mBootServices->UnloadImage (Image);
  }
  Report (Name, Status, StartStatus);
  return Status;
}

} // namespace

/**
  Application entry.

  @retval EFI_SUCCESS  Always, when QEMU's exit device is absent.
**/
extern "C" EFI_STATUS EFIAPI SecureBootLoaderEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  fixture::gReportSystemTable = SystemTable;
  mBootServices = SystemTable->BootServices;

  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_STATUS Status = mBootServices->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Self);
  Report ("loader", Status, 0);
  if (!EFI_ERROR (Status)) {
    EFI_HANDLE Volume = Self->DeviceHandle;
    LoadFromBootVolume (ImageHandle, Volume, "unsigned-driver", "\\unsigned\\TolvexRedfishInterfaceDxe.efi", FALSE);
    LoadFromBootVolume (ImageHandle, Volume, "tampered-driver", "\\tampered\\TolvexRedfishInterfaceDxe.efi", FALSE);
    if (!EFI_ERROR (LoadFromBootVolume (ImageHandle, Volume, "transport", "\\RedfishE2eKcsTransport.efi", TRUE)) &&
        !EFI_ERROR (LoadFromBootVolume (ImageHandle, Volume, "driver", "\\TolvexRedfishInterfaceDxe.efi", TRUE))) {
      // The consumer ends the run itself when it completes.
      LoadFromBootVolume (ImageHandle, Volume, "consumer", "\\RedfishE2eConsumer.efi", TRUE);
    }
  }

  fixture::EndRun (fixture::VERDICT_LOADER_FAILED);
  return EFI_SUCCESS;
}
