/** @file
  Host images: each test opens the image's shared object afresh, so its
  module globals start at zero as after a firmware load, and closes it at
  the end so that the next test cannot see them.
**/
#include <HostMachine/Image.h>
#include <HostMachine/Uefi.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace host {

LoadedImage::LoadedImage (const std::string &Path) : Path_ (Path)
{
  Handle_ = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (Handle_ == nullptr) {
    std::fprintf (stderr, "host::LoadedImage: cannot load %s: %s\n", Path.c_str (), dlerror ());
    std::abort ();
  }
}

LoadedImage::~LoadedImage ()
{
  if (Handle_ != nullptr) {
    dlclose (Handle_);
  }
}

void *LoadedImage::Symbol (const char *Name) const
{
  return dlsym (Handle_, Name);
}

EFI_STATUS LoadedImage::Start (UefiSim &Uefi)
{
  auto EntryPoint = reinterpret_cast<EFI_IMAGE_ENTRY_POINT> (Symbol ("_ModuleEntryPoint"));
  if (EntryPoint == nullptr) {
    std::fprintf (stderr, "host::LoadedImage: %s has no _ModuleEntryPoint\n", Path_.c_str ());
    std::abort ();
  }
  return EntryPoint (Uefi.ImageHandle (), Uefi.SystemTable ());
}

bool LoadedImage::IsResident (const std::string &Path)
{
  void *Handle = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (Handle == nullptr) {
    return false;
  }
  // RTLD_NOLOAD took a reference of its own; give it back.
  dlclose (Handle);
  return true;
}

std::string ImageDirectory ()
{
  return TOLVEX_HOST_IMAGE_DIR;
}

std::string ImagePath (const std::string &Name)
{
  return ImageDirectory () + "/" + Name + ".so";
}

} // namespace host
