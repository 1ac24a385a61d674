// The start-up source of a probe image: the real image entry of a UEFI
// driver linked with lists that only record that they ran, and a required
// UEFI revision of 2.0, so a test can see the entry's revision test and
// how it treats the module entry's status, which the driver's own image
// (revision 0, one fixed module entry) cannot show.
#include <Library/UefiDriverEntryPoint.h>

extern "C" {

CONST UINT32 _gUefiDriverRevision = 0x00020000;
CONST UINT8  _gDriverUnloadImageCount = 0;
CONST CHAR8 *gEfiCallerBaseName = "EntryPointProbe";

// Test side: the lists append 'C' (constructors), 'E' (module entry) and
// 'D' (destructors) as they run; the module entry returns mProbeEntryStatus.
CHAR8      mProbeTrace[16];
UINTN      mProbeTraceLength;
EFI_STATUS mProbeEntryStatus;

static VOID Record (CHAR8 Step)
{
  if (mProbeTraceLength + 1 < sizeof (mProbeTrace)) {
    mProbeTrace[mProbeTraceLength++] = Step;
  }
}

VOID EFIAPI ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  Record ('C');
}

EFI_STATUS EFIAPI ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  Record ('E');
  return mProbeEntryStatus;
}

VOID EFIAPI ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  Record ('D');
}
}
