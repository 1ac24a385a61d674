/** @file
  The simulated machine under the host build of the image.

  The image's host CPU layer (Platform/Cpu/Host) calls HostCpuPortRead and
  friends; those land on the current Machine, which logs every access in
  order and routes it to the device model that claims it. A port no model
  claims reads all ones; the access is logged all the same.

  Every device model has two faces: the register side the driver sees
  (Read/Write below), and a test side of plain member functions that set
  and read the model's state out of band.
**/
#ifndef HOST_MACHINE_MACHINE_H_
#define HOST_MACHINE_MACHINE_H_

#include <Uefi.h>

#include <functional>
#include <vector>

namespace host {

struct PortAccess {
  UINT16 Port;
  UINT8  Width;   // 1, 2 or 4 bytes
  UINT32 Value;   // value written, or value the read returned
  bool   Write;

  bool operator== (const PortAccess &Other) const = default;
};

struct MmioAccess {
  UINTN  Address;
  UINT8  Width;
  UINT32 Value;
  bool   Write;

  bool operator== (const MmioAccess &Other) const = default;
};

// Shorthands for expected sequences in tests.
inline PortAccess Out8 (UINT16 Port, UINT8 Value) { return { Port, 1, Value, true }; }
inline PortAccess In8 (UINT16 Port, UINT8 Value) { return { Port, 1, Value, false }; }
inline PortAccess Out32 (UINT16 Port, UINT32 Value) { return { Port, 4, Value, true }; }

class PortDevice {
public:
  virtual ~PortDevice () = default;
  virtual bool   Claims (UINT16 Port) const = 0;
  virtual UINT32 Read (UINT16 Port, UINT8 Width) = 0;
  virtual void   Write (UINT16 Port, UINT8 Width, UINT32 Value) = 0;
};

class MmioDevice {
public:
  virtual ~MmioDevice () = default;
  virtual bool   Claims (UINTN Address) const = 0;
  virtual UINT32 Read (UINTN Address, UINT8 Width) = 0;
  virtual void   Write (UINTN Address, UINT8 Width, UINT32 Value) = 0;
};

class Machine {
public:
  // Constructing a Machine makes it the current one; destroying it clears
  // that (the machine current before it, if any, becomes current again). Devices are attached by reference and must outlive the machine's
  // use of them.
  Machine ();
  ~Machine ();
  Machine (const Machine &) = delete;
  Machine &operator= (const Machine &) = delete;

  // Aborts the test program with a message when no machine exists.
  static Machine &Current ();
  static bool     HasCurrent ();

  void Attach (PortDevice &Device);
  void Attach (MmioDevice &Device);

  // Register side, called through the CPU seam.
  UINT32 PortRead (UINT16 Port, UINT8 Width);
  void   PortWrite (UINT16 Port, UINT8 Width, UINT32 Value);
  UINT32 MmioRead (UINTN Address, UINT8 Width);
  void   MmioWrite (UINTN Address, UINT8 Width, UINT32 Value);
  void   Breakpoint ();
  void   Pause ();

  // Test side. Each log keeps at most LogLimit accesses: past that the
  // machine goes on routing and counting accesses without recording them,
  // so a long run that never clears its logs (a fuzz target) stays within
  // bounded memory. A log that has dropped an access is incomplete, and
  // reading it aborts the test program with a message; ClearLogs () starts
  // both logs afresh.
  static constexpr size_t        kDefaultLogLimit = size_t{1} << 21;
  size_t                         LogLimit = kDefaultLogLimit;
  const std::vector<PortAccess> &PortLog () const;
  const std::vector<MmioAccess> &MmioLog () const;
  std::vector<PortAccess> PortLogIn (UINT16 First, UINT16 Last) const;  // accesses to ports First..Last
  void ClearLogs ();
  // Port reads made since construction or ClearLogs (), logged or not.
  UINT64 PortReadCount () const { return PortReads_; }
  // Simulated time: every port access (logged or not) takes one
  // microsecond, as an LPC/eSPI I/O cycle about does; memory accesses take
  // none. Not reset by ClearLogs ().
  UINT64 Microseconds () const { return Microseconds_; }
  UINT64 Breakpoints () const { return Breakpoints_; }
  UINT64 Pauses () const { return Pauses_; }
  // Called on each CpuBreakpoint / CpuPause after it is counted. A pause
  // hook may leave the loop that spins on it (for example with longjmp).
  std::function<void ()> OnBreakpoint;
  std::function<void ()> OnPause;
  // Port reads are logged unless this is false (for long delay loops).
  bool LogPortReads = true;

private:
  std::vector<PortDevice *> PortDevices_;
  std::vector<MmioDevice *> MmioDevices_;
  std::vector<PortAccess>   PortLog_;
  std::vector<MmioAccess>   MmioLog_;
  bool                      PortLogDropped_ = false;
  bool                      MmioLogDropped_ = false;
  Machine                  *Previous_ = nullptr;
  UINT64                    PortReads_ = 0;
  UINT64                    Microseconds_ = 0;
  UINT64                    Breakpoints_ = 0;
  UINT64                    Pauses_      = 0;
};

}  // namespace host

#endif
