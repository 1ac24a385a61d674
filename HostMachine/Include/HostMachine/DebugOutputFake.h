/** @file
  A fake of the platform's debug-output protocol: a DEBUG_OUTPUT_PROTOCOL
  installed under gDebugOutputProtocolGuid in the simulated handle database,
  or left absent.

  Register side: WriteMessage, ReportCode and GetLevelMask, EFIAPI members
  without a This argument; the three reserved slots between them are NULL,
  so a call to one of them faults at once. Test side: the answer of
  GetLevelMask is scripted (ReportCode answers EFI_SUCCESS), and every call
  is recorded as it arrived.
**/
#ifndef HOST_MACHINE_DEBUG_OUTPUT_FAKE_H_
#define HOST_MACHINE_DEBUG_OUTPUT_FAKE_H_

#include <Uefi.h>
#include <Protocol/DebugOutput.h>

#include <HostMachine/ProtocolInstallation.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

class UefiSim;

class DebugOutputFake {
public:
  enum class Presence {
    Installed, // the interface under the debug-output GUID
    Absent,    // nothing installed
  };

  // One WriteMessage call: the NUL-terminated text at Buffer, and the
  // Length the caller passed (a correct caller passes Text.size ()).
  struct Message {
    std::string Text;
    UINTN       Length;
  };

  // One ReportCode call.
  struct Report {
    UINT8 Code;
    UINTN Address;
  };

  // Only one fake exists at a time (the members find it through a global).
  // The destructor removes what it installed.
  explicit DebugOutputFake (UefiSim &Uefi, Presence How = Presence::Installed);
  ~DebugOutputFake ();
  DebugOutputFake (const DebugOutputFake &) = delete;
  DebugOutputFake &operator= (const DebugOutputFake &) = delete;

  void SetPresence (Presence How);

  // Answer of every later GetLevelMask call (0 until set: accept nothing).
  void SetLevelMask (UINT32 Mask) { LevelMask_ = Mask; }

  const std::vector<Message> &Messages () const { return Messages_; }
  const std::vector<Report>  &Reports () const { return Reports_; }
  // The selector of each GetLevelMask call, in order.
  const std::vector<UINT8> &LevelMaskSelectors () const { return Selectors_; }
  // All WriteMessage texts joined.
  std::string Text () const;
  void        ClearCalls ();

  // Called during each WriteMessage / ReportCode after the call is recorded.
  std::function<void (const Message &)> OnWriteMessage;
  std::function<void (const Report &)>  OnReportCode;

  // Register side.
  static VOID EFIAPI       WriteMessage (CHAR8 *Buffer, UINTN Length);
  static EFI_STATUS EFIAPI ReportCode (UINT8 Code, UINTN Address);
  static UINT32 EFIAPI     GetLevelMask (UINT8 Selector);

private:
  DEBUG_OUTPUT_PROTOCOL Protocol_{};
  ProtocolInstallation  Installation_;
  UINT32                LevelMask_ = 0;
  std::vector<Message>  Messages_;
  std::vector<Report>   Reports_;
  std::vector<UINT8>    Selectors_;
};

} // namespace host

#endif
