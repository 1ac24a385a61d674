/** @file
  The debug-output protocol fake: recorded WriteMessage and ReportCode
  calls and a scripted GetLevelMask behind a real interface record in the
  simulated handle database.
**/
#include <HostMachine/DebugOutputFake.h>

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

DebugOutputFake *gCurrentDebugOutput = nullptr;

constexpr EFI_GUID kDebugOutputProtocolGuid = DEBUG_OUTPUT_PROTOCOL_GUID;

DebugOutputFake &Current ()
{
  if (gCurrentDebugOutput == nullptr) {
    std::fprintf (stderr, "host::DebugOutputFake: a member was called with no fake alive\n");
    std::abort ();
  }
  return *gCurrentDebugOutput;
}

} // namespace

DebugOutputFake::DebugOutputFake (UefiSim &Uefi, Presence How)
    : Installation_ (Uefi, kDebugOutputProtocolGuid, "host::DebugOutputFake")
{
  if (gCurrentDebugOutput != nullptr) {
    std::fprintf (stderr, "host::DebugOutputFake: only one fake may exist at a time\n");
    std::abort ();
  }
  gCurrentDebugOutput = this;
  Protocol_.WriteMessage = WriteMessage;
  Protocol_.ReportCode = ReportCode;
  Protocol_.GetLevelMask = GetLevelMask;
  SetPresence (How);
}

DebugOutputFake::~DebugOutputFake ()
{
  Installation_.Remove ();
  gCurrentDebugOutput = nullptr;
}

void DebugOutputFake::SetPresence (Presence How)
{
  if (How == Presence::Installed) {
    Installation_.Install (&Protocol_);
  } else {
    Installation_.Remove ();
  }
}

std::string DebugOutputFake::Text () const
{
  std::string All;
  for (const Message &M : Messages_) {
    All += M.Text;
  }
  return All;
}

void DebugOutputFake::ClearCalls ()
{
  Messages_.clear ();
  Reports_.clear ();
  Selectors_.clear ();
}

VOID EFIAPI DebugOutputFake::WriteMessage (CHAR8 *Buffer, UINTN Length)
{
  DebugOutputFake &Fake = Current ();
  Fake.Messages_.push_back ({Buffer != nullptr ? std::string (Buffer) : std::string (), Length});
  if (Fake.OnWriteMessage) {
    Fake.OnWriteMessage (Fake.Messages_.back ());
  }
}

EFI_STATUS EFIAPI DebugOutputFake::ReportCode (UINT8 Code, UINTN Address)
{
  DebugOutputFake &Fake = Current ();
  Fake.Reports_.push_back ({Code, Address});
  if (Fake.OnReportCode) {
    Fake.OnReportCode (Fake.Reports_.back ());
  }
  return EFI_SUCCESS;
}

UINT32 EFIAPI DebugOutputFake::GetLevelMask (UINT8 Selector)
{
  DebugOutputFake &Fake = Current ();
  Fake.Selectors_.push_back (Selector);
  return Fake.LevelMask_;
}

} // namespace host
