/** @file
  The simulated machine's CPU bus: every port and MMIO access of the image
  is logged in order and routed to the first attached device model that
  claims it. Nothing answers an unclaimed address, so its reads float to all
  ones, as on a real bus.
**/
#include <HostMachine/Machine.h>

#include "../Platform/Cpu/Host/HostCpuBus.h"

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

Machine *gCurrentMachine = nullptr;

// The value a read of an address no device answers returns: all ones for the
// access width.
UINT32 FloatingBus (UINT8 Width)
{
  switch (Width) {
  case 1:
    return 0xFFu;
  case 2:
    return 0xFFFFu;
  default:
    return 0xFFFFFFFFu;
  }
}

// Keeps a device's answer to the width of the access.
UINT32 Truncate (UINT32 Value, UINT8 Width)
{
  return Value & FloatingBus (Width);
}

// The first attached device that claims Address, or NULL.
template <typename Device, typename Address>
Device *Claimant (const std::vector<Device *> &Devices, Address At)
{
  for (Device *Candidate : Devices) {
    if (Candidate->Claims (At)) {
      return Candidate;
    }
  }
  return nullptr;
}

// Appends Access to Log unless the log is full; then records that it
// dropped one.
template <typename Access> void Record (std::vector<Access> &Log, const Access &Entry, size_t Limit, bool &Dropped)
{
  if (Log.size () < Limit) {
    Log.push_back (Entry);
  } else {
    Dropped = true;
  }
}

// Aborts when a test reads a log that has dropped accesses.
void RequireComplete (bool Dropped, const char *Which, size_t Limit)
{
  if (Dropped) {
    std::fprintf (stderr,
                  "host::Machine: the %s log passed its limit of %zu accesses and is incomplete; clear the logs "
                  "(ClearLogs) or stop logging reads before the accesses a test looks at\n",
                  Which, Limit);
    std::abort ();
  }
}

} // namespace

Machine::Machine () : Previous_ (gCurrentMachine)
{
  gCurrentMachine = this;
}

Machine::~Machine ()
{
  if (gCurrentMachine == this) {
    gCurrentMachine = Previous_;
  }
}

Machine &Machine::Current ()
{
  if (gCurrentMachine == nullptr) {
    std::fprintf (stderr, "host::Machine: the image touched the CPU bus but no host::Machine exists\n");
    std::abort ();
  }
  return *gCurrentMachine;
}

bool Machine::HasCurrent ()
{
  return gCurrentMachine != nullptr;
}

void Machine::Attach (PortDevice &Device)
{
  PortDevices_.push_back (&Device);
}

void Machine::Attach (MmioDevice &Device)
{
  MmioDevices_.push_back (&Device);
}

UINT32 Machine::PortRead (UINT16 Port, UINT8 Width)
{
  PortDevice  *Device = Claimant (PortDevices_, Port);
  const UINT32 Value = Device != nullptr ? Truncate (Device->Read (Port, Width), Width) : FloatingBus (Width);
  ++PortReads_;
  ++Microseconds_;
  if (LogPortReads) {
    Record (PortLog_, {Port, Width, Value, false}, LogLimit, PortLogDropped_);
  }
  return Value;
}

void Machine::PortWrite (UINT16 Port, UINT8 Width, UINT32 Value)
{
  Value = Truncate (Value, Width);
  ++Microseconds_;
  Record (PortLog_, {Port, Width, Value, true}, LogLimit, PortLogDropped_);
  if (PortDevice *Device = Claimant (PortDevices_, Port)) {
    Device->Write (Port, Width, Value);
  }
}

UINT32 Machine::MmioRead (UINTN Address, UINT8 Width)
{
  MmioDevice  *Device = Claimant (MmioDevices_, Address);
  const UINT32 Value = Device != nullptr ? Truncate (Device->Read (Address, Width), Width) : FloatingBus (Width);
  Record (MmioLog_, {Address, Width, Value, false}, LogLimit, MmioLogDropped_);
  return Value;
}

void Machine::MmioWrite (UINTN Address, UINT8 Width, UINT32 Value)
{
  Value = Truncate (Value, Width);
  Record (MmioLog_, {Address, Width, Value, true}, LogLimit, MmioLogDropped_);
  if (MmioDevice *Device = Claimant (MmioDevices_, Address)) {
    Device->Write (Address, Width, Value);
  }
}

void Machine::Breakpoint ()
{
  ++Breakpoints_;
  if (OnBreakpoint) {
    OnBreakpoint ();
  }
}

void Machine::Pause ()
{
  ++Pauses_;
  if (OnPause) {
    OnPause ();
  }
}

const std::vector<PortAccess> &Machine::PortLog () const
{
  RequireComplete (PortLogDropped_, "port", LogLimit);
  return PortLog_;
}

const std::vector<MmioAccess> &Machine::MmioLog () const
{
  RequireComplete (MmioLogDropped_, "MMIO", LogLimit);
  return MmioLog_;
}

std::vector<PortAccess> Machine::PortLogIn (UINT16 First, UINT16 Last) const
{
  std::vector<PortAccess> Selected;
  for (const PortAccess &Access : PortLog ()) {
    if (Access.Port >= First && Access.Port <= Last) {
      Selected.push_back (Access);
    }
  }
  return Selected;
}

void Machine::ClearLogs ()
{
  PortLog_.clear ();
  MmioLog_.clear ();
  PortLogDropped_ = false;
  MmioLogDropped_ = false;
  PortReads_ = 0;
}

} // namespace host

//
// The CPU seam. The image's host CPU layer calls these; the test program
// exports them so that images opened with dlopen resolve them here.
//
extern "C" {

UINT32 HostCpuPortRead (UINT16 Port, UINT8 Width)
{
  return host::Machine::Current ().PortRead (Port, Width);
}

VOID HostCpuPortWrite (UINT16 Port, UINT8 Width, UINT32 Value)
{
  host::Machine::Current ().PortWrite (Port, Width, Value);
}

UINT32 HostCpuMmioRead (UINTN Address, UINT8 Width)
{
  return host::Machine::Current ().MmioRead (Address, Width);
}

VOID HostCpuMmioWrite (UINTN Address, UINT8 Width, UINT32 Value)
{
  host::Machine::Current ().MmioWrite (Address, Width, Value);
}

VOID HostCpuBreakpoint (VOID)
{
  host::Machine::Current ().Breakpoint ();
}

VOID HostCpuPause (VOID)
{
  host::Machine::Current ().Pause ();
}
}
