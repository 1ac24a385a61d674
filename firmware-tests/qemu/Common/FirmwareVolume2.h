/** @file
  What the QEMU fixtures read of a firmware volume through the PI
  standard's Firmware Volume 2 protocol (ReadFile, ReadSection), and the
  firmware-file device path node of an image dispatched from a volume.
**/
#ifndef FIXTURE_FIRMWARE_VOLUME2_H_
#define FIXTURE_FIRMWARE_VOLUME2_H_

#include <Uefi.h>

namespace fixture {

#define EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID                                                                             \
  {                                                                                                                    \
    0x220E73B6, 0x6BDB, 0x4413,                                                                                        \
    {                                                                                                                  \
      0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A                                                                   \
    }                                                                                                                  \
  }

constexpr UINT8 EFI_SECTION_USER_INTERFACE = 0x15;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_FV_READ_FILE) (IN EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN const EFI_GUID *NameGuid,
                                               IN OUT VOID **Buffer, IN OUT UINTN *BufferSize, OUT UINT8 *FoundType,
                                               OUT UINT32 *FileAttributes, OUT UINT32 *AuthenticationStatus);

typedef EFI_STATUS (EFIAPI *EFI_FV_READ_SECTION) (IN EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN const EFI_GUID *NameGuid,
                                                  IN UINT8 SectionType, IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                                  IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID               *GetVolumeAttributes;
  VOID               *SetVolumeAttributes;
  EFI_FV_READ_FILE    ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID               *WriteFile;
  VOID               *GetNextFile;
  UINT32              KeySize;
  EFI_HANDLE          ParentHandle;
  VOID               *GetInfo;
  VOID               *SetInfo;
};

static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadFile) == 16, "ReadFile");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 24, "ReadSection");
static_assert (sizeof (EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80, "EFI_FIRMWARE_VOLUME2_PROTOCOL size");

//
// Device path: a node header, and the firmware-file node (media type 4,
// subtype 6) that names an image dispatched from a firmware volume.
//
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};

constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID                 FvFileName;
};

static_assert (sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "firmware-file device path node");

} // namespace fixture

#endif
