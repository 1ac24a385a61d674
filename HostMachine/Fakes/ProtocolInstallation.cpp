/** @file
  A fake's interface in the simulated handle database, put there and taken
  out again through the test side of the database.
**/
#include <HostMachine/ProtocolInstallation.h>
#include <HostMachine/Uefi.h>

#include <cstdio>
#include <cstdlib>

namespace host {

void ProtocolInstallation::Install (void *Interface)
{
  Remove ();
  const EFI_STATUS Status = Uefi_.InstallProtocol (&Handle_, Guid_, Interface);
  if (EFI_ERROR (Status)) {
    std::fprintf (stderr, "%s: installation failed (0x%llx)\n", Owner_, static_cast<unsigned long long> (Status));
    std::abort ();
  }
  Installed_ = true;
  Interface_ = Interface;
}

void ProtocolInstallation::Remove ()
{
  if (Installed_ && Uefi_.HandleExists (Handle_)) {
    Uefi_.UninstallProtocol (Handle_, Guid_, Interface_);
  }
  Installed_ = false;
  Handle_ = nullptr;
  Interface_ = nullptr;
}

} // namespace host
