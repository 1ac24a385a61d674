// Loading a host image: the EFIAPI entry with the simulated image handle and
// system table, boot services and CPU bus reached from image code, and a
// fresh image (globals zero) for every load.
#include <HostMachine/Image.h>
#include <HostMachine/Machine.h>
#include <HostMachine/Uefi.h>

#include <gtest/gtest.h>

namespace {

const std::string kProbe = host::ImagePath ("HostMachineProbeImage");

TEST (LoadedImage, StartRunsTheEntryPointAsFirmwareWould)
{
  host::Machine     M;
  host::UefiSim     Uefi;
  host::LoadedImage Image (kProbe);
  ASSERT_EQ (Image.Start (Uefi), EFI_SUCCESS);

  EXPECT_EQ (*Image.Get<EFI_HANDLE> ("mProbeImageHandle"), Uefi.ImageHandle ());
  EXPECT_EQ (*Image.Get<EFI_SYSTEM_TABLE *> ("mProbeSystemTable"), Uefi.SystemTable ());
  // The image's own variadic call installed both pairs on a new handle.
  EFI_HANDLE Handle = *Image.Get<EFI_HANDLE> ("mProbeHandle");
  ASSERT_TRUE (Uefi.HandleExists (Handle));
  EXPECT_EQ (Uefi.InterfaceOn (Handle, *Image.Get<EFI_GUID> ("gProbeFirstProtocolGuid")),
             Image.Symbol ("mProbeFirstInterface"));
  EXPECT_EQ (Uefi.InterfaceOn (Handle, *Image.Get<EFI_GUID> ("gProbeSecondProtocolGuid")),
             Image.Symbol ("mProbeSecondInterface"));
  // Its port accesses went through the machine (nothing at 0x80: reads float).
  EXPECT_EQ (M.PortLog (), (std::vector<host::PortAccess>{host::Out8 (0x80, 1), host::In8 (0x80, 0xFF)}));
  EXPECT_EQ (*Image.Get<UINT8> ("mProbePortValue"), 0xFF);
  EXPECT_EQ (Image.Symbol ("NoSuchSymbol"), nullptr);
}

TEST (LoadedImage, EveryLoadStartsWithZeroGlobalsAndUnloadIsReal)
{
  for (int Load = 0; Load < 2; ++Load) {
    host::Machine M;
    host::UefiSim Uefi;
    {
      host::LoadedImage Image (kProbe);
      EXPECT_EQ (*Image.Get<UINT32> ("mProbeEntryCount"), 0u);
      ASSERT_EQ (Image.Start (Uefi), EFI_SUCCESS);
      EXPECT_EQ (*Image.Get<UINT32> ("mProbeEntryCount"), 1u);
      EXPECT_TRUE (host::LoadedImage::IsResident (kProbe));
    }
    EXPECT_FALSE (host::LoadedImage::IsResident (kProbe));
    EXPECT_EQ (M.PortLog ().front (), host::Out8 (0x80, 1));
  }
}

TEST (LoadedImageDeathTest, MissingImageAbortsWithTheLoaderMessage)
{
  EXPECT_DEATH (host::LoadedImage Image (host::ImagePath ("NoSuchImage")), "cannot load .*NoSuchImage.so");
}

} // namespace
