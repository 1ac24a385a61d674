/** @file
  The presence of a fake in the simulated handle database: one protocol
  interface installed on a handle of its own, or nothing.
**/
#ifndef HOST_MACHINE_PROTOCOL_INSTALLATION_H_
#define HOST_MACHINE_PROTOCOL_INSTALLATION_H_

#include <Uefi.h>

namespace host {

class UefiSim;

class ProtocolInstallation {
public:
  // Owner names the fake in the message of a refused installation.
  ProtocolInstallation (UefiSim &Uefi, const EFI_GUID &Guid, const char *Owner)
      : Uefi_ (Uefi), Guid_ (Guid), Owner_ (Owner)
  {
  }
  // Removes what is installed.
  ~ProtocolInstallation () { Remove (); }
  ProtocolInstallation (const ProtocolInstallation &) = delete;
  ProtocolInstallation &operator= (const ProtocolInstallation &) = delete;

  // Removes what is installed, then installs the GUID with Interface (NULL
  // is allowed) on a new handle. Aborts the test program if the handle
  // database refuses.
  void Install (void *Interface);
  // Uninstalls what Install put there, if its handle still exists.
  void Remove ();

private:
  UefiSim       &Uefi_;
  const EFI_GUID Guid_;
  const char    *Owner_;
  bool           Installed_ = false;
  EFI_HANDLE     Handle_ = nullptr;
  void          *Interface_ = nullptr;
};

} // namespace host

#endif
