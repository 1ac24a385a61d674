/** @file
  Loads a host build of an image (a shared object built by
  tolvex_add_image) afresh, so that its globals are zero as in firmware,
  and starts it through _ModuleEntryPoint as the firmware would.
**/
#ifndef HOST_MACHINE_IMAGE_H_
#define HOST_MACHINE_IMAGE_H_

#include <Uefi.h>

#include <string>

namespace host {

class UefiSim;

class LoadedImage {
public:
  // Path is the image's shared object; aborts the test program if it
  // cannot be loaded. The destructor unloads it.
  explicit LoadedImage (const std::string &Path);
  ~LoadedImage ();
  LoadedImage (const LoadedImage &) = delete;
  LoadedImage &operator= (const LoadedImage &) = delete;

  // Address of an exported symbol of the image, or NULL.
  void *Symbol (const char *Name) const;
  template <typename T> T *Get (const char *Name) const { return reinterpret_cast<T *> (Symbol (Name)); }

  // _ModuleEntryPoint (Uefi.ImageHandle (), Uefi.SystemTable ()), called
  // as EFIAPI. Aborts the test program if the image has no entry point.
  EFI_STATUS Start (UefiSim &Uefi);

  const std::string &Path () const { return Path_; }

  // Whether the shared object at Path is mapped in this process (it is not
  // loaded by the check). After the last LoadedImage of a path is destroyed
  // this is false, which proves the next load starts with fresh globals.
  static bool IsResident (const std::string &Path);

private:
  std::string Path_;
  void       *Handle_ = nullptr;
};

// Directory holding the host images built by this tree (set at build time).
std::string ImageDirectory ();
// ImageDirectory () + "/" + Name + ".so"
std::string ImagePath (const std::string &Name);

}  // namespace host

#endif
