/** @file
  A minimal image for the host machine's own tests. Its entry point counts
  its calls in a module global (zero at load), touches the CPU bus and
  installs two protocols with one variadic boot-service call, so a test can
  see the loader, the EFIAPI entry, the ms_abi variadic call made from
  image code, and that every load starts with fresh globals.
**/
#include <Uefi.h>
#include <Platform/CpuInstructions.h>

// A scratch port of the PC (the POST code port); the probe's marker.
constexpr UINT16 PROBE_PORT = 0x80;

extern "C" {

EFI_GUID gProbeFirstProtocolGuid = {0x1E0B5A11, 0x0001, 0x4F00, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
EFI_GUID gProbeSecondProtocolGuid = {0x1E0B5A11, 0x0002, 0x4F00, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

// What the entry point was given and did; read by the tests through dlsym.
UINT32            mProbeEntryCount;
EFI_HANDLE        mProbeImageHandle;
EFI_SYSTEM_TABLE *mProbeSystemTable;
EFI_HANDLE        mProbeHandle;
UINT32            mProbeFirstInterface;
UINT32            mProbeSecondInterface;
UINT8             mProbePortValue;

/**
  Records its arguments, writes the entry count to the probe port and reads
  the port back, then installs both probe protocols on a new handle.

  @retval EFI_SUCCESS  Both protocols are installed on mProbeHandle.
  @retval other        The status of InstallMultipleProtocolInterfaces.
**/
EFI_STATUS EFIAPI _ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  ++mProbeEntryCount;
  mProbeImageHandle = ImageHandle;
  mProbeSystemTable = SystemTable;
  CpuPortOut8 (PROBE_PORT, (UINT8)mProbeEntryCount);
  mProbePortValue = CpuPortIn8 (PROBE_PORT);
  return SystemTable->BootServices->InstallMultipleProtocolInterfaces (&mProbeHandle, &gProbeFirstProtocolGuid,
                                                                       &mProbeFirstInterface, &gProbeSecondProtocolGuid,
                                                                       &mProbeSecondInterface, NULL);
}
}
