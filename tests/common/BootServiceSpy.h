// Records the boot-service calls an image makes, in order and interleaved
// with the machine's port log, by putting recording functions into the
// simulated boot-services table in front of the simulated services. Hooks
// run inside a call, and a hook may replace a call's result.
#ifndef TOLVEX_TESTS_COMMON_BOOT_SERVICE_SPY_H_
#define TOLVEX_TESTS_COMMON_BOOT_SERVICE_SPY_H_

#include <HostMachine/Machine.h>
#include <HostMachine/Uefi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

class BootServiceSpy {
public:
  struct Event {
    std::string Service;           // "LocateProtocol", "AllocatePool", ...
    EFI_GUID    Guid{};            // first GUID of a protocol service
    EFI_HANDLE  Handle{};          // handle of an install/uninstall (after an install: the result)
    void       *Buffer{};          // pool buffer allocated or freed, CopyMem destination
    UINTN       Size{};            // AllocatePool size, CopyMem length
    EFI_STATUS  Status{};          // result (0 for CopyMem)
    size_t      PortLogPosition{}; // number of port accesses logged before the call
  };

  // Called before the simulated service runs; a returned status is the
  // call's result and the simulated service is not run.
  std::function<std::optional<EFI_STATUS> (const Event &)> BeforeInstall;
  std::function<void (const Event &)>                      BeforeLocate;

  BootServiceSpy (host::UefiSim &Uefi, host::Machine &Machine) : Uefi_ (Uefi), Machine_ (Machine)
  {
    if (Current () != nullptr) {
      std::fprintf (stderr, "BootServiceSpy: only one spy at a time\n");
      std::abort ();
    }
    Current () = this;
    EFI_BOOT_SERVICES *Bs = Uefi.BootServices ();
    Original_ = *Bs;
    Bs->AllocatePool = SpyAllocatePool;
    Bs->FreePool = SpyFreePool;
    Bs->CopyMem = SpyCopyMem;
    Bs->LocateProtocol = SpyLocateProtocol;
    Bs->InstallMultipleProtocolInterfaces = SpyInstall;
    Bs->UninstallMultipleProtocolInterfaces = SpyUninstall;
  }

  ~BootServiceSpy ()
  {
    *Uefi_.BootServices () = Original_;
    Current () = nullptr;
  }

  BootServiceSpy (const BootServiceSpy &) = delete;
  BootServiceSpy &operator= (const BootServiceSpy &) = delete;

  const std::vector<Event> &Events () const { return Events_; }
  std::vector<Event>        EventsOf (const std::string &Service) const
  {
    std::vector<Event> Found;
    for (const Event &E : Events_) {
      if (E.Service == Service) {
        Found.push_back (E);
      }
    }
    return Found;
  }

  static bool SameGuid (const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0; }

private:
  static BootServiceSpy *&Current ()
  {
    static BootServiceSpy *Spy = nullptr;
    return Spy;
  }

  Event NewEvent (const char *Service) const
  {
    Event E;
    E.Service = Service;
    E.PortLogPosition = Machine_.PortLog ().size ();
    return E;
  }

  static EFI_STATUS EFIAPI SpyAllocatePool (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer)
  {
    BootServiceSpy  *Spy = Current ();
    Event            E = Spy->NewEvent ("AllocatePool");
    const EFI_STATUS Status = Spy->Original_.AllocatePool (Type, Size, Buffer);
    E.Size = Size;
    E.Status = Status;
    E.Buffer = (!EFI_ERROR (Status) && Buffer != nullptr) ? *Buffer : nullptr;
    Spy->Events_.push_back (E);
    return Status;
  }

  static EFI_STATUS EFIAPI SpyFreePool (VOID *Buffer)
  {
    BootServiceSpy *Spy = Current ();
    Event           E = Spy->NewEvent ("FreePool");
    E.Buffer = Buffer;
    E.Status = Spy->Original_.FreePool (Buffer);
    Spy->Events_.push_back (E);
    return E.Status;
  }

  static VOID EFIAPI SpyCopyMem (VOID *Destination, VOID *Source, UINTN Length)
  {
    BootServiceSpy *Spy = Current ();
    Event           E = Spy->NewEvent ("CopyMem");
    E.Buffer = Destination;
    E.Size = Length;
    Spy->Events_.push_back (E);
    Spy->Original_.CopyMem (Destination, Source, Length);
  }

  static EFI_STATUS EFIAPI SpyLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
  {
    BootServiceSpy *Spy = Current ();
    Event           E = Spy->NewEvent ("LocateProtocol");
    if (Protocol != nullptr) {
      E.Guid = *Protocol;
    }
    if (Spy->BeforeLocate) {
      Spy->BeforeLocate (E);
    }
    E.Status = Spy->Original_.LocateProtocol (Protocol, Registration, Interface);
    Spy->Events_.push_back (E);
    return E.Status;
  }

  // GUID/interface pairs up to the terminating NULL; the driver passes at
  // most two.
  struct Pairs {
    EFI_GUID *Guid[3]{};
    VOID     *Interface[3]{};
    int       Count = 0;
  };

  static Pairs ReadPairs (VA_LIST &Args)
  {
    Pairs P;
    for (;;) {
      EFI_GUID *Guid = VA_ARG (Args, EFI_GUID *);
      if (Guid == nullptr) {
        break;
      }
      if (P.Count == 2) {
        std::fprintf (stderr, "BootServiceSpy: more than two protocols in one call\n");
        std::abort ();
      }
      P.Guid[P.Count] = Guid;
      P.Interface[P.Count] = VA_ARG (Args, VOID *);
      ++P.Count;
    }
    return P;
  }

  // The event of an install or uninstall call with these pairs, before the
  // call is passed on.
  Event PairsEvent (const char *Service, const Pairs &P) const
  {
    Event E = NewEvent (Service);
    if (P.Count > 0) {
      E.Guid = *P.Guid[0];
    }
    return E;
  }

  // Passes the pairs on to a variadic install or uninstall service.
  template <typename Service, typename HandleArgument>
  static EFI_STATUS PassOn (Service Original, HandleArgument Handle, const Pairs &P)
  {
    switch (P.Count) {
    case 0:
      return Original (Handle, nullptr);
    case 1:
      return Original (Handle, P.Guid[0], P.Interface[0], nullptr);
    default:
      return Original (Handle, P.Guid[0], P.Interface[0], P.Guid[1], P.Interface[1], nullptr);
    }
  }

  static EFI_STATUS EFIAPI SpyInstall (EFI_HANDLE *Handle, ...)
  {
    BootServiceSpy *Spy = Current ();
    VA_LIST         Args;
    VA_START (Args, Handle);
    const Pairs P = ReadPairs (Args);
    VA_END (Args);

    Event E = Spy->PairsEvent ("InstallMultipleProtocolInterfaces", P);
    E.Handle = (Handle != nullptr) ? *Handle : nullptr;
    std::optional<EFI_STATUS> Forced;
    if (Spy->BeforeInstall) {
      Forced = Spy->BeforeInstall (E);
    }
    E.Status = Forced ? *Forced : PassOn (Spy->Original_.InstallMultipleProtocolInterfaces, Handle, P);
    if (Handle != nullptr) {
      E.Handle = *Handle;
    }
    Spy->Events_.push_back (E);
    return E.Status;
  }

  static EFI_STATUS EFIAPI SpyUninstall (EFI_HANDLE Handle, ...)
  {
    BootServiceSpy *Spy = Current ();
    VA_LIST         Args;
    VA_START (Args, Handle);
    const Pairs P = ReadPairs (Args);
    VA_END (Args);

    Event E = Spy->PairsEvent ("UninstallMultipleProtocolInterfaces", P);
    E.Handle = Handle;
    E.Status = PassOn (Spy->Original_.UninstallMultipleProtocolInterfaces, Handle, P);
    Spy->Events_.push_back (E);
    return E.Status;
  }

  host::UefiSim     &Uefi_;
  host::Machine     &Machine_;
  EFI_BOOT_SERVICES  Original_{};
  std::vector<Event> Events_;
};

} // namespace tolvex::test

#endif
