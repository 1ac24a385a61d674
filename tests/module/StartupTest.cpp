// Start-up of the image through _ModuleEntryPoint: the constructor order
// as the machine and the boot services see it, the four EDK II globals,
// failing constructors (reported, never fatal), a failing module entry
// (destructor once, status unchanged), and what the entry leaves alone.
#include "ModuleTestSupport.h"

#include <Board.h>
#include <BootServiceSpy.h>
#include <HostMachine/DebugOutputFake.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tolvex::test {
namespace {

// The four globals as the image holds them at one moment.
struct Globals {
  void *ImageHandle = nullptr;
  void *SystemTable = nullptr;
  void *BootServices = nullptr;
  void *RuntimeServices = nullptr;

  bool AllNull () const { return !ImageHandle && !SystemTable && !BootServices && !RuntimeServices; }
};

Globals ReadGlobals (const Board &B)
{
  auto Read = [&B] (const char *Name) {
    void **Address = B.Symbol<void *> (Name);
    EXPECT_NE (Address, nullptr) << Name;
    return Address != nullptr ? *Address : nullptr;
  };
  return {Read ("gImageHandle"), Read ("gST"), Read ("gBS"), Read ("gRT")};
}

void ExpectRecorded (Board &B)
{
  const Globals G = ReadGlobals (B);
  EXPECT_EQ (G.ImageHandle, B.Uefi.ImageHandle ());
  EXPECT_EQ (G.SystemTable, B.Uefi.SystemTable ());
  EXPECT_EQ (G.BootServices, B.Uefi.BootServices ());
  EXPECT_EQ (G.RuntimeServices, B.Uefi.RuntimeServices ());
}

bool IsSuperIo (UINT16 Port)
{
  return Port == 0x4E || Port == 0x4F;
}
bool IsCom1 (UINT16 Port)
{
  return Port >= 0x3F8 && Port <= 0x3FF;
}
bool IsCom2 (UINT16 Port)
{
  return Port >= 0x2F8 && Port <= 0x2FF;
}
bool IsCmos (UINT16 Port)
{
  return Port == 0x70 || Port == 0x71;
}

TEST (Startup, ConstructorsRunInOrderThenTheModuleEntryPublishesTheProtocol)
{
  Board B;
  B.SetCmosDebugLevel (0x80000040u);
  host::DebugOutputFake DebugOut (B.Uefi);
  B.LoadImage ();
  BootServiceSpy       Spy (B.Uefi, B.Machine);
  std::vector<Globals> AtLocate;
  std::vector<Globals> AtInstall;
  Spy.BeforeLocate = [&] (const BootServiceSpy::Event &) { AtLocate.push_back (ReadGlobals (B)); };
  Spy.BeforeInstall = [&] (const BootServiceSpy::Event &) -> std::optional<EFI_STATUS> {
    AtInstall.push_back (ReadGlobals (B));
    return std::nullopt;
  };

  ASSERT_EQ (B.Start (), EFI_SUCCESS);

  const auto &Events = Spy.Events ();
  ASSERT_EQ (Events.size (), 3u);
  const auto &Log = B.Machine.PortLog ();

  // 1: the debug-output protocol, before any port access.
  EXPECT_EQ (Events[0].Service, "LocateProtocol");
  EXPECT_TRUE (BootServiceSpy::SameGuid (Events[0].Guid, kDebugOutputGuid));
  EXPECT_EQ (Events[0].PortLogPosition, 0u);

  // 2: the level from CMOS 0x7A..0x7D, then the Debug Mask protocol on
  // the image handle.
  const std::vector<host::PortAccess> LevelReads = {
      host::Out8 (0x70, 0x7A), host::In8 (0x71, 0x40), host::Out8 (0x70, 0x7B), host::In8 (0x71, 0x00),
      host::Out8 (0x70, 0x7C), host::In8 (0x71, 0x00), host::Out8 (0x70, 0x7D), host::In8 (0x71, 0x80),
  };
  ASSERT_GE (Log.size (), LevelReads.size ());
  EXPECT_EQ (std::vector<host::PortAccess> (Log.begin (), Log.begin () + LevelReads.size ()), LevelReads);
  EXPECT_EQ (Events[1].Service, "InstallMultipleProtocolInterfaces");
  EXPECT_TRUE (BootServiceSpy::SameGuid (Events[1].Guid, kDebugMaskGuid));
  EXPECT_EQ (Events[1].Handle, B.Uefi.ImageHandle ());
  EXPECT_EQ (Events[1].PortLogPosition, LevelReads.size ());

  // 4: the Super I/O first, then COM1, then COM2 (with the baud-rate CMOS
  // byte read on the way); nothing else is touched.
  const std::vector<host::PortAccess> Serial (Log.begin () + Events[1].PortLogPosition,
                                              Log.begin () + Events[2].PortLogPosition);
  ASSERT_FALSE (Serial.empty ());
  EXPECT_TRUE (IsSuperIo (Serial.front ().Port));
  for (const host::PortAccess &Access : Serial) {
    EXPECT_TRUE (IsSuperIo (Access.Port) || IsCom1 (Access.Port) || IsCom2 (Access.Port) || IsCmos (Access.Port))
        << "port 0x" << std::hex << Access.Port;
  }
  auto First = [&] (bool (*Is) (UINT16)) {
    return std::find_if (Serial.begin (), Serial.end (), [Is] (const host::PortAccess &A) { return Is (A.Port); }) -
           Serial.begin ();
  };
  auto Last = [&] (bool (*Is) (UINT16)) {
    return Serial.rend () -
           std::find_if (Serial.rbegin (), Serial.rend (), [Is] (const host::PortAccess &A) { return Is (A.Port); }) -
           1;
  };
  EXPECT_LT (Last (IsSuperIo), First (IsCom1));
  EXPECT_LT (Last (IsCom1), First (IsCom2));
  EXPECT_LT (First (IsCom2), static_cast<long> (Serial.size ()));

  // Module entry: the Redfish interface on a new handle, last of all.
  EXPECT_EQ (Events[2].Service, "InstallMultipleProtocolInterfaces");
  EXPECT_TRUE (BootServiceSpy::SameGuid (Events[2].Guid, kRedfishInterfaceGuid));
  EXPECT_NE (Events[2].Handle, B.Uefi.ImageHandle ());
  EXPECT_TRUE (B.Uefi.HandleExists (Events[2].Handle));
  EXPECT_EQ (Events[2].PortLogPosition, Log.size ());

  // The debug stack ran before the globals were recorded; the module entry after.
  ASSERT_EQ (AtLocate.size (), 1u);
  ASSERT_EQ (AtInstall.size (), 2u);
  EXPECT_TRUE (AtLocate[0].AllNull ());
  EXPECT_TRUE (AtInstall[0].AllNull ());
  EXPECT_EQ (AtInstall[1].BootServices, B.Uefi.BootServices ());
  ExpectRecorded (B);

  EXPECT_NE (B.Uefi.InterfaceOn (B.Uefi.ImageHandle (), kDebugMaskGuid), nullptr);
  EXPECT_EQ (B.Machine.Breakpoints (), 0u);
  EXPECT_EQ (B.Com1Text (), "");
}

TEST (Startup, LeavesTheLoadedImageRecordAloneSoTheImageHasNoUnloadFunction)
{
  Board                     B;
  EFI_LOADED_IMAGE_PROTOCOL Before = *B.Uefi.LoadedImage ();
  B.Uefi.ResetCallCounts ();
  ASSERT_EQ (B.Start (), EFI_SUCCESS);
  EXPECT_EQ (B.Uefi.LoadedImage ()->Unload, nullptr);
  EXPECT_EQ (std::memcmp (&Before, B.Uefi.LoadedImage (), sizeof (Before)), 0);
  // The entry never even looks the record up.
  EXPECT_EQ (B.Uefi.Calls.HandleProtocol, 0u);
  EXPECT_EQ (B.Uefi.Calls.LocateHandleBuffer, 0u);
}

TEST (Startup, AcceptsAnySystemTableRevision)
{
  for (UINT32 Revision : {0x00000000u, 0x00010000u, 0x0002001Eu, 0x00020064u, 0xFFFFFFFFu}) {
    SCOPED_TRACE ("revision " + UnnamedStatusText (Revision));
    Board B;
    B.Uefi.SystemTable ()->Hdr.Revision = Revision;
    EXPECT_EQ (B.Start (), EFI_SUCCESS);
    EXPECT_EQ (B.Uefi.HandlesWith (kRedfishInterfaceGuid).size (), 1u);
  }
}

// Step 2 fails: its status assertion reports on the serial ports (set up by
// earlier firmware, as on a real board), which the debug stack reaches
// without the globals, and start-up goes on.
TEST (Startup, AFailingDebugMaskInstallationIsAssertedAndStartUpGoesOn)
{
  const std::string StatusLine = "\r\nASSERT_EFI_ERROR (Status = Out of Resources)\r\n";
  const std::string Assertion = AssertionLine (AutoGenAssertionLine ("DebugPrintErrorLevelLibConstructor"));

  for (UINT32 Level : {0x80000000u, 0x00000040u, 0x00000000u}) {
    SCOPED_TRACE ("CMOS level " + UnnamedStatusText (Level));
    Board B;
    B.SetCmosDebugLevel (Level);
    B.PresetSerial ();
    host::DebugOutputFake DebugOut (B.Uefi);
    DebugOut.SetLevelMask (0x80000000u);
    B.LoadImage ();
    B.Uefi.NextInstallStatus = EFI_OUT_OF_RESOURCES;

    std::optional<Globals> AtFirstByte;
    std::optional<Globals> AtBreakpoint;
    B.Com1.OnTransmit = [&] (UINT8) {
      if (!AtFirstByte) {
        AtFirstByte = ReadGlobals (B);
      }
    };
    B.Machine.OnBreakpoint = [&] { AtBreakpoint = ReadGlobals (B); };

    EXPECT_EQ (B.Start (), EFI_SUCCESS);

    const std::string Expected = ((Level & 0x80000000u) != 0 ? StatusLine : "") + Assertion;
    EXPECT_EQ (B.Com1Text (), Expected);
    EXPECT_EQ (B.Com2Text (), Expected);
    // The protocol sink has a gate of its own and never receives the assertion line.
    EXPECT_EQ (DebugOut.Text (), StatusLine);
    EXPECT_EQ (B.Machine.Breakpoints (), 1u);
    ASSERT_TRUE (AtFirstByte.has_value ());
    EXPECT_TRUE (AtFirstByte->AllNull ());
    ASSERT_TRUE (AtBreakpoint.has_value ());
    EXPECT_TRUE (AtBreakpoint->AllNull ());

    // Steps 5 to 7 and the module entry ran.
    ExpectRecorded (B);
    EXPECT_EQ (B.Uefi.InterfaceOn (B.Uefi.ImageHandle (), kDebugMaskGuid), nullptr);
    EXPECT_EQ (B.Uefi.HandlesWith (kRedfishInterfaceGuid).size (), 1u);
  }
}

// Step 4 fails (an image whose settings give no serial register base): the
// failure is reported on the debug-output protocol, the only sink left, and
// start-up goes on without a breakpoint, which a board without a debugger
// would never come back from.
TEST (Startup, AFailingSerialInitialisationIsReportedAndStartUpGoesOnWithoutABreakpoint)
{
  Board B;
  B.SetCmosDebugLevel (0x80000000u);
  host::DebugOutputFake DebugOut (B.Uefi);
  DebugOut.SetLevelMask (0x80000000u);
  B.LoadImage ("TolvexRedfishInterfaceDxeSerialInitFailure");
  // The report comes from step 4, before step 5 records the globals.
  std::optional<Globals> AtReport;
  DebugOut.OnWriteMessage = [&] (const host::DebugOutputFake::Message &) {
    if (!AtReport) {
      AtReport = ReadGlobals (B);
    }
  };

  EXPECT_EQ (B.Start (), EFI_SUCCESS);

  EXPECT_EQ (DebugOut.Text (), "SerialPortInitialize: Device Error, no serial debug output\r\n");
  ASSERT_TRUE (AtReport.has_value ());
  EXPECT_TRUE (AtReport->AllNull ());
  EXPECT_EQ (B.Machine.Breakpoints (), 0u);
  EXPECT_NE (B.Uefi.InterfaceOn (B.Uefi.ImageHandle (), kDebugMaskGuid), nullptr);
  ExpectRecorded (B);
  EXPECT_EQ (B.Uefi.HandlesWith (kRedfishInterfaceGuid).size (), 1u);
}

// The module entry's status comes back unchanged. An error (top bit set)
// runs the destructor, which uninstalls the Debug Mask protocol once; a
// warning is no failure and runs nothing.
TEST (Startup, TheModuleEntryStatusIsReturnedUnchangedAndOnlyAnErrorRunsTheDestructor)
{
  for (EFI_STATUS Status :
       {EFI_OUT_OF_RESOURCES, EFI_ACCESS_DENIED, EFI_INVALID_PARAMETER, EFI_WARN_STALE_DATA, EFI_WARN_UNKNOWN_GLYPH}) {
    SCOPED_TRACE ("module entry status " + UnnamedStatusText (Status));
    const bool Failure = EFI_ERROR (Status);
    Board      B;
    B.SetCmosDebugLevel (0x80000040u);
    B.LoadImage ();
    BootServiceSpy Spy (B.Uefi, B.Machine);
    Spy.BeforeInstall = [&] (const BootServiceSpy::Event &E) -> std::optional<EFI_STATUS> {
      if (BootServiceSpy::SameGuid (E.Guid, kRedfishInterfaceGuid)) {
        return Status;
      }
      return std::nullopt;
    };

    EXPECT_EQ (B.Start (), Status);

    const std::vector<BootServiceSpy::Event> Uninstalls = Spy.EventsOf ("UninstallMultipleProtocolInterfaces");
    if (Failure) {
      ASSERT_EQ (Uninstalls.size (), 1u);
      EXPECT_EQ (Uninstalls[0].Handle, B.Uefi.ImageHandle ());
      EXPECT_TRUE (BootServiceSpy::SameGuid (Uninstalls[0].Guid, kDebugMaskGuid));
      EXPECT_EQ (Uninstalls[0].Status, EFI_SUCCESS);
      EXPECT_EQ (Spy.Events ().back ().Service, "UninstallMultipleProtocolInterfaces");
      EXPECT_EQ (B.Uefi.InterfaceOn (B.Uefi.ImageHandle (), kDebugMaskGuid), nullptr);
    } else {
      EXPECT_TRUE (Uninstalls.empty ());
      EXPECT_NE (B.Uefi.InterfaceOn (B.Uefi.ImageHandle (), kDebugMaskGuid), nullptr);
    }
    EXPECT_TRUE (B.Uefi.HandlesWith (kRedfishInterfaceGuid).empty ());
    EXPECT_EQ (B.Com1Text (), "");
    EXPECT_EQ (B.Machine.Breakpoints (), 0u);
    // Nothing else is undone.
    ExpectRecorded (B);
  }
}

TEST (Startup, AFailingDestructorIsAssertedAndTheEntryStillReturnsTheModuleEntryStatus)
{
  Board B;
  B.SetCmosDebugLevel (0x80000000u);
  B.LoadImage ();
  BootServiceSpy Spy (B.Uefi, B.Machine);
  Spy.BeforeInstall = [&] (const BootServiceSpy::Event &E) -> std::optional<EFI_STATUS> {
    if (BootServiceSpy::SameGuid (E.Guid, kRedfishInterfaceGuid)) {
      B.ClearSerial ();
      return EFI_OUT_OF_RESOURCES;
    }
    return std::nullopt;
  };
  B.Uefi.NextUninstallStatus = EFI_NOT_FOUND;

  EXPECT_EQ (B.Start (), EFI_OUT_OF_RESOURCES);

  const std::string Expected = "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n" +
                               AssertionLine (AutoGenAssertionLine ("DebugPrintErrorLevelLibDestructor"));
  EXPECT_EQ (B.Com1Text (), Expected);
  EXPECT_EQ (B.Com2Text (), Expected);
  EXPECT_EQ (B.Machine.Breakpoints (), 1u);
  EXPECT_EQ (Spy.EventsOf ("UninstallMultipleProtocolInterfaces").size (), 1u);
}

// Steps 5 and 6 called as a start-up source would call them, with NULLs in
// what they record: each NULL is recorded all the same and raises its
// assertion, and both steps still succeed.
TEST (Startup, TheServicesTableConstructorsRecordANullAndAssertIt)
{
  using ConstructorFn = EFI_STATUS EFIAPI (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE * SystemTable);
  struct Case {
    const char *Name;
    bool        NullHandle;
    bool        NullTable;
    bool        NullBootServices;
    bool        NullRuntimeServices;
  };
  const Case Cases[] = {
      {"nothing NULL", false, false, false, false},    {"image handle", true, false, false, false},
      {"system table", false, true, false, false},     {"boot services", false, false, true, false},
      {"runtime services", false, false, false, true}, {"everything", true, true, false, false},
  };
  auto Line = [] (const char *Source, const std::string &Text) { return SourceLineAfter (Source, "", Text); };
  auto Assertion = [] (const char *File, unsigned Line, const std::string &Expression) {
    return "ASSERT [TolvexRedfishInterfaceDxe] " + std::string (File) + "(" + std::to_string (Line) +
           "): " + Expression + "\r\n";
  };
  const char    *BsFile = "UefiBootServicesTableLib.cpp";
  const char    *RtFile = "UefiRuntimeServicesTableLib.cpp";
  const unsigned HandleLine = Line (TOLVEX_BOOT_SERVICES_TABLE_LIB_SOURCE, "ASSERT (gImageHandle != NULL)");
  const unsigned StLine = Line (TOLVEX_BOOT_SERVICES_TABLE_LIB_SOURCE, "ASSERT (gST != NULL)");
  const unsigned BsLine = Line (TOLVEX_BOOT_SERVICES_TABLE_LIB_SOURCE, "ASSERT (gBS != NULL)");
  const unsigned RtLine = Line (TOLVEX_RUNTIME_SERVICES_TABLE_LIB_SOURCE, "ASSERT (gRT != NULL)");
  ASSERT_NE (HandleLine * StLine * BsLine * RtLine, 0u);

  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    Board B;
    B.SetCmosDebugLevel (0x80000000u);
    ASSERT_EQ (B.Start (), EFI_SUCCESS);
    auto *BootServicesTableLibConstructor = B.Symbol<ConstructorFn> ("UefiBootServicesTableLibConstructor");
    auto *RuntimeServicesTableLibConstructor = B.Symbol<ConstructorFn> ("UefiRuntimeServicesTableLibConstructor");
    ASSERT_NE (BootServicesTableLibConstructor, nullptr);
    ASSERT_NE (RuntimeServicesTableLibConstructor, nullptr);
    B.ClearSerial ();

    EFI_SYSTEM_TABLE Table = *B.Uefi.SystemTable ();
    if (C.NullBootServices) {
      Table.BootServices = nullptr;
    }
    if (C.NullRuntimeServices) {
      Table.RuntimeServices = nullptr;
    }
    EFI_HANDLE        Handle = C.NullHandle ? nullptr : B.Uefi.ImageHandle ();
    EFI_SYSTEM_TABLE *TableArgument = C.NullTable ? nullptr : &Table;

    EXPECT_EQ (BootServicesTableLibConstructor (Handle, TableArgument), EFI_SUCCESS);
    EXPECT_EQ (RuntimeServicesTableLibConstructor (Handle, TableArgument), EFI_SUCCESS);

    const Globals G = ReadGlobals (B);
    EXPECT_EQ (G.ImageHandle, Handle);
    EXPECT_EQ (G.SystemTable, TableArgument);
    EXPECT_EQ (G.BootServices, C.NullTable ? nullptr : Table.BootServices);
    EXPECT_EQ (G.RuntimeServices, C.NullTable ? nullptr : Table.RuntimeServices);

    std::string Expected;
    unsigned    Count = 0;
    auto        Add = [&] (bool Raised, const char *File, unsigned At, const char *Expression) {
      if (Raised) {
        Expected += Assertion (File, At, Expression);
        ++Count;
      }
    };
    Add (C.NullHandle, BsFile, HandleLine, "gImageHandle != ((void *) 0)");
    Add (C.NullTable, BsFile, StLine, "gST != ((void *) 0)");
    Add (C.NullTable || C.NullBootServices, BsFile, BsLine, "gBS != ((void *) 0)");
    Add (C.NullTable || C.NullRuntimeServices, RtFile, RtLine, "gRT != ((void *) 0)");
    EXPECT_EQ (B.Com1Text (), Expected);
    EXPECT_EQ (B.Com2Text (), Expected);
    EXPECT_EQ (B.Machine.Breakpoints (), Count);
  }
}

// The image entry's revision test and its handling of the module entry's
// status, on a probe image that requires UEFI 2.0 (0x00020000).
TEST (StartupEntry, RefusesAnOlderSystemTableBeforeAnythingRunsAndPassesTheModuleEntryStatusOn)
{
  constexpr EFI_STATUS kIncompatibleVersion = 0x8000000000000019ull;
  struct Case {
    UINT32      Revision;
    EFI_STATUS  EntryStatus;
    EFI_STATUS  Result;
    const char *Trace; // C: constructors, E: module entry, D: destructors
  };
  const Case Cases[] = {
      {0x00000000u, EFI_SUCCESS, kIncompatibleVersion, ""},
      {0x00010000u, EFI_SUCCESS, kIncompatibleVersion, ""},
      {0x0001FFFFu, EFI_SUCCESS, kIncompatibleVersion, ""},
      {0x00020000u, EFI_SUCCESS, EFI_SUCCESS, "CE"},
      {0x00020001u, EFI_SUCCESS, EFI_SUCCESS, "CE"},
      {0x0002001Eu, EFI_SUCCESS, EFI_SUCCESS, "CE"},
      {0x80000000u, EFI_SUCCESS, EFI_SUCCESS, "CE"},
      {0xFFFFFFFFu, EFI_SUCCESS, EFI_SUCCESS, "CE"},
      {0x00020000u, EFI_WARN_STALE_DATA, EFI_WARN_STALE_DATA, "CE"},
      {0x00020000u, EFI_WARN_UNKNOWN_GLYPH, EFI_WARN_UNKNOWN_GLYPH, "CE"},
      {0x00020000u, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, "CED"},
      {0x00020000u, EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, "CED"},
      {0x0001FFFFu, EFI_DEVICE_ERROR, kIncompatibleVersion, ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE ("revision " + UnnamedStatusText (C.Revision) + ", module entry status " +
                  UnnamedStatusText (C.EntryStatus));
    Board B;
    B.LoadImage ("EntryPointProbe");
    auto *EntryStatus = B.Symbol<EFI_STATUS> ("mProbeEntryStatus");
    auto *Trace = B.Symbol<char> ("mProbeTrace");
    ASSERT_NE (EntryStatus, nullptr);
    ASSERT_NE (Trace, nullptr);
    *EntryStatus = C.EntryStatus;
    B.Uefi.SystemTable ()->Hdr.Revision = C.Revision;
    B.Uefi.ResetCallCounts ();

    EXPECT_EQ (B.Start (), C.Result);
    EXPECT_STREQ (Trace, C.Trace);
    // The entry itself calls no boot service: no loaded-image lookup.
    EXPECT_EQ (B.Uefi.Calls.Total (), 0u);
  }
}

} // namespace
} // namespace tolvex::test
