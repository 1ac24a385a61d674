// The Redfish interface protocol as a consumer sees it: located by GUID
// after a real start of the image, called through its members, with the
// IPMI transport faked and every message checked as it reaches the sinks
// (COM1, COM2 and the debug-output protocol).
#include "ModuleTestSupport.h"

#include <Board.h>
#include <BootServiceSpy.h>
#include <HostMachine/DebugOutputFake.h>
#include <HostMachine/IpmiTransportFake.h>

#include "RedfishInterfaceDxe.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace tolvex::test {
namespace {

using host::IpmiTransportFake;
using Presence = IpmiTransportFake::Presence;

constexpr UINT32 kBothLevels = 0x80000000u | 0x00000040u;

// What a caller's outputs hold before a call; a failure leaves them so.
UINT8 *const    kDescriptionSentinel = reinterpret_cast<UINT8 *> (0x5AFE5AFE);
constexpr UINTN kSizeSentinel = 0xDEADBEEF;

std::vector<UINT8> Pattern (size_t Count, UINT8 First)
{
  std::vector<UINT8> Bytes (Count);
  std::iota (Bytes.begin (), Bytes.end (), First);
  return Bytes;
}

// A started image on a board whose CMOS level passes DEBUG_ERROR and
// DEBUG_INFO, with an IPMI transport and a debug-output protocol that
// accepts the same levels.
class RedfishInterfaceTest : public ::testing::Test {
protected:
  Board                                  B;
  std::unique_ptr<host::DebugOutputFake> DebugOut;
  std::unique_ptr<IpmiTransportFake>     Ipmi;
  REDFISH_INTERFACE_PROTOCOL            *Redfish = nullptr;
  size_t                                 PoolBaseline = 0;

  void StartWithLevel (UINT32 CmosLevel)
  {
    B.SetCmosDebugLevel (CmosLevel);
    DebugOut = std::make_unique<host::DebugOutputFake> (B.Uefi);
    DebugOut->SetLevelMask (kBothLevels);
    Ipmi = std::make_unique<IpmiTransportFake> (B.Uefi);
    ASSERT_EQ (B.Start (), EFI_SUCCESS);
    Redfish = B.Locate<REDFISH_INTERFACE_PROTOCOL> (kRedfishInterfaceGuid);
    ASSERT_NE (Redfish, nullptr);
    B.ClearSerial ();
    DebugOut->ClearCalls ();
    B.Uefi.ResetCallCounts ();
    PoolBaseline = B.Uefi.OutstandingCount ();
  }

  void SetUp () override { StartWithLevel (kBothLevels); }

  void TearDown () override
  {
    Ipmi.reset ();
    DebugOut.reset ();
  }

  // The same text reached every sink.
  void ExpectSinks (const std::string &Text)
  {
    EXPECT_EQ (B.Com1Text (), Text);
    EXPECT_EQ (B.Com2Text (), Text);
    EXPECT_EQ (DebugOut->Text (), Text);
  }

  void ExpectNoScratchLeft (size_t Handed = 0) { EXPECT_EQ (B.Uefi.OutstandingCount (), PoolBaseline + Handed); }
};

TEST_F (RedfishInterfaceTest, IsPublishedOnANewHandleFromTheInstanceRecord)
{
  const std::vector<EFI_HANDLE> Handles = B.Uefi.HandlesWith (kRedfishInterfaceGuid);
  ASSERT_EQ (Handles.size (), 1u);
  EXPECT_NE (Handles[0], B.Uefi.ImageHandle ());

  auto *Private = B.Symbol<REDFISH_INTERFACE_PRIVATE> ("mRedfishInterfacePrivate");
  ASSERT_NE (Private, nullptr);
  EXPECT_EQ (Private->Signature, 0x73665254u);
  EXPECT_EQ (std::memcmp (&Private->Signature, "TRfs\0\0\0\0", 8), 0);
  EXPECT_EQ (Private->Version, 0x01000000u);
  EXPECT_EQ (Private->Handle, Handles[0]);
  EXPECT_EQ (&Private->RedfishInterface, Redfish);
}

TEST_F (RedfishInterfaceTest, GetVersionIsTheSameForAnyThis)
{
  EXPECT_EQ (CallGetVersion (Redfish, Redfish), 0x01000000u);
  EXPECT_EQ (CallGetVersion (Redfish, nullptr), 0x01000000u);
  EXPECT_EQ (B.Uefi.Calls.Total (), 0u);
}

// A successful command: the request on the wire, the description copied
// out of the response into a new pool buffer of exactly its length.
struct SuccessCase {
  const char        *Name;
  std::vector<UINT8> Response;    // as the transport writes it
  std::vector<UINT8> Description; // what the caller must receive
};

void PrintTo (const SuccessCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class DescriptionSuccessTest
    : public RedfishInterfaceTest,
      public ::testing::WithParamInterface<std::tuple<const DescriptionCommand *, SuccessCase>> {};

TEST_P (DescriptionSuccessTest, HandsTheReportedBytesToTheCallerInANewPoolBuffer)
{
  const DescriptionCommand &Command = *std::get<0> (GetParam ());
  const SuccessCase        &Case = std::get<1> (GetParam ());
  Ipmi->Answer (EFI_SUCCESS, Case.Response);

  UINTN  Size = kSizeSentinel;
  UINT8 *Description = kDescriptionSentinel;
  ASSERT_EQ (Command.Call (Redfish, &Size, &Description), EFI_SUCCESS);

  ASSERT_EQ (Ipmi->Calls ().size (), 1u);
  const IpmiTransportFake::Call &Sent = Ipmi->Calls ()[0];
  EXPECT_EQ (Sent.This, Ipmi->Interface ());
  EXPECT_EQ (Sent.Request, Command.Request);
  EXPECT_EQ (Sent.RequestSize, 4u);
  EXPECT_EQ (Sent.ResponseSizeOnEntry, kResponseBufferSize);

  EXPECT_EQ (Size, Case.Description.size ());
  ASSERT_NE (Description, nullptr);
  ASSERT_NE (Description, kDescriptionSentinel);
  ASSERT_TRUE (B.Uefi.IsOutstanding (Description));
  const host::PoolRecord &Record = B.Uefi.OutstandingPool ().at (Description);
  EXPECT_EQ (Record.Size, Case.Description.size ());
  EXPECT_EQ (Record.Type, EfiBootServicesData);
  EXPECT_EQ (std::vector<UINT8> (Description, Description + Size), Case.Description);

  ExpectSinks ("");
  ExpectNoScratchLeft (1);
}

std::vector<UINT8> WithTrailer (std::vector<UINT8> Response)
{
  // Bytes past DataLength up to the end of the 141-byte buffer.
  const std::vector<UINT8> Trailer (kResponseBufferSize - Response.size (), 0xEE);
  Response.insert (Response.end (), Trailer.begin (), Trailer.end ());
  return Response;
}

const SuccessCase kSuccessCases[] = {
    {"OneByte", WithTrailer (IpmiTransportFake::RedfishDataResponse (1, 0, {0x7B})), {0x7B}},
    {"SixteenBytes", WithTrailer (IpmiTransportFake::RedfishDataResponse (16, 0, Pattern (16, 0x10))),
     Pattern (16, 0x10)},
    {"FullBuffer135", IpmiTransportFake::RedfishDataResponse (135, 0, Pattern (135, 0x01)), Pattern (135, 0x01)},
    {"LeadingBytesIgnored", WithTrailer (IpmiTransportFake::RedfishDataResponse (3, 0, {1, 2, 3}, 0xFFFF)), {1, 2, 3}},
    // Nothing written: the zero-filled buffer reads DataLength 0, result 0.
    {"NothingWritten", {}, {}},
    {"ZeroLength", WithTrailer (IpmiTransportFake::RedfishDataResponse (0, 0, {})), {}},
};

INSTANTIATE_TEST_SUITE_P (Cases, DescriptionSuccessTest,
                          ::testing::Combine (::testing::ValuesIn (kCommands), ::testing::ValuesIn (kSuccessCases)),
                          [] (const auto &Info) {
                            return std::string (std::get<0> (Info.param)->FunctionName) + "_" +
                                   std::get<1> (Info.param).Name;
                          });

class DescriptionTest : public RedfishInterfaceTest, public ::testing::WithParamInterface<const DescriptionCommand *> {
protected:
  const DescriptionCommand &Command () const { return *GetParam (); }
};

TEST_P (DescriptionTest, OneSuccessfulCallCostsTheseBootServiceCallsAndReleasesRequestBeforeResponse)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (5, 0, Pattern (5, 0x40)));
  BootServiceSpy Spy (B.Uefi, B.Machine);

  UINTN  Size = 0;
  UINT8 *Description = nullptr;
  ASSERT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_SUCCESS);

  EXPECT_EQ (B.Uefi.Calls.AllocatePool, 3u);
  EXPECT_EQ (B.Uefi.Calls.FreePool, 2u);
  EXPECT_EQ (B.Uefi.Calls.CopyMem, 3u);
  EXPECT_EQ (B.Uefi.Calls.LocateProtocol, 1u);
  EXPECT_EQ (Ipmi->Calls ().size (), 1u);

  // Request (4 bytes), response (141), description; the request built
  // with two 2-byte copies, the description with one copy of its length.
  std::vector<std::pair<std::string, UINTN>> Calls;
  for (const BootServiceSpy::Event &E : Spy.Events ()) {
    Calls.emplace_back (E.Service, E.Size);
  }
  const std::vector<std::pair<std::string, UINTN>> Expected = {
      {"AllocatePool", 4}, {"AllocatePool", 141}, {"CopyMem", 2},  {"CopyMem", 2},  {"LocateProtocol", 0},
      {"AllocatePool", 5}, {"CopyMem", 5},        {"FreePool", 0}, {"FreePool", 0},
  };
  ASSERT_EQ (Calls, Expected);
  const auto &Events = Spy.Events ();
  EXPECT_EQ (Events[7].Buffer, Events[0].Buffer); // request released first
  EXPECT_EQ (Events[8].Buffer, Events[1].Buffer); // then the response
  EXPECT_EQ (Events[2].Buffer, Events[0].Buffer);
  EXPECT_EQ (Events[3].Buffer, static_cast<UINT8 *> (Events[0].Buffer) + 2);
  EXPECT_EQ (Ipmi->Calls ()[0].ResponseBuffer, Events[1].Buffer);
  EXPECT_EQ (Events[6].Buffer, Description);
  EXPECT_TRUE (BootServiceSpy::SameGuid (Events[4].Guid, kIpmiTransportGuid));
}

TEST_P (DescriptionTest, TwoCallsGiveTwoBuffersThatBothBelongToTheCaller)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (4, 0, {9, 8, 7, 6}));
  UINTN  Size[2] = {};
  UINT8 *Description[2] = {};
  ASSERT_EQ (Command ().Call (Redfish, &Size[0], &Description[0]), EFI_SUCCESS);
  ASSERT_EQ (Command ().Call (Redfish, &Size[1], &Description[1]), EFI_SUCCESS);

  EXPECT_NE (Description[0], Description[1]);
  EXPECT_TRUE (B.Uefi.IsOutstanding (Description[0]));
  EXPECT_TRUE (B.Uefi.IsOutstanding (Description[1]));
  ExpectNoScratchLeft (2);
  EXPECT_EQ (B.Uefi.Calls.LocateProtocol, 2u); // located anew on each call
}

TEST_P (DescriptionTest, ThisIsNotUsed)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (2, 0, {0xAB, 0xCD}));
  UINTN  Size = 0;
  UINT8 *Description = nullptr;
  ASSERT_EQ (Command ().CallWithThis (Redfish, nullptr, &Size, &Description), EFI_SUCCESS);
  EXPECT_EQ (std::vector<UINT8> (Description, Description + Size), (std::vector<UINT8>{0xAB, 0xCD}));
}

TEST_P (DescriptionTest, ATransportInstalledAfterAFailedCallIsFoundByTheNextCall)
{
  Ipmi->SetPresence (Presence::Absent);
  UINTN  Size = 0;
  UINT8 *Description = nullptr;
  EXPECT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_NOT_READY);

  Ipmi->SetPresence (Presence::Installed);
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (1, 0, {0x42}));
  ASSERT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_SUCCESS);
  EXPECT_EQ (Size, 1u);
  EXPECT_EQ (Description[0], 0x42);
}

TEST_P (DescriptionTest, AWarningFromTheTransportIsPassedOnWithTheDescription)
{
  Ipmi->Answer (EFI_WARN_STALE_DATA, IpmiTransportFake::RedfishDataResponse (2, 0, {1, 2}));
  UINTN  Size = 0;
  UINT8 *Description = nullptr;
  ASSERT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_WARN_STALE_DATA);
  EXPECT_EQ (std::vector<UINT8> (Description, Description + Size), (std::vector<UINT8>{1, 2}));
  ExpectSinks ("");
}

// The transport may leave anything in the response size it was given; the
// response layout alone decides.
TEST_P (DescriptionTest, WhatTheTransportLeavesInTheResponseSizeIsNotRead)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (135, 0, Pattern (135, 0x21)));
  for (UINT16 Left : {UINT16 (0), UINT16 (6), UINT16 (7), UINT16 (140), UINT16 (0xFFFF)}) {
    SCOPED_TRACE ("response size left at " + std::to_string (Left));
    Ipmi->LeaveResponseSize (Left);
    UINTN  Size = 0;
    UINT8 *Description = nullptr;
    ASSERT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_SUCCESS);
    EXPECT_EQ (std::vector<UINT8> (Description, Description + Size), Pattern (135, 0x21));
  }
  ExpectSinks ("");
}

TEST_P (DescriptionTest, NullOutputPointersAreRefusedWithoutAnyServiceCall)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (1, 0, {1}));
  for (const NullOutputs &Case : kNullOutputCases) {
    SCOPED_TRACE (Case.Trace ());
    B.ClearSerial ();
    DebugOut->ClearCalls ();
    UINTN  Size = kSizeSentinel;
    UINT8 *Description = kDescriptionSentinel;
    EXPECT_EQ (
        Command ().Call (Redfish, Case.NullSize ? nullptr : &Size, Case.NullDescription ? nullptr : &Description),
        EFI_INVALID_PARAMETER);
    ExpectSinks (Command ().InvalidParametersMessage ());
    EXPECT_EQ (Size, kSizeSentinel);
    EXPECT_EQ (Description, kDescriptionSentinel);
  }
  EXPECT_EQ (B.Uefi.Calls.Total (), 0u);
  EXPECT_TRUE (Ipmi->Calls ().empty ());
}

// Each allocation of a command fails in turn: the request, the response,
// then the description buffer.
TEST_P (DescriptionTest, EachAllocationFailureIsReportedAndReleasesWhatWasTaken)
{
  Ipmi->Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (5, 0, Pattern (5, 1)));

  for (UINT64 Failing = 1; Failing <= 3; ++Failing) {
    SCOPED_TRACE ("failing allocation " + std::to_string (Failing));
    B.ClearSerial ();
    DebugOut->ClearCalls ();
    Ipmi->ClearCalls ();
    BootServiceSpy Spy (B.Uefi, B.Machine);
    B.Uefi.FailAllocationNumber (B.Uefi.AllocationCalls () + Failing);

    UINTN  Size = kSizeSentinel;
    UINT8 *Description = kDescriptionSentinel;
    EXPECT_EQ (Command ().Call (Redfish, &Size, &Description), EFI_NOT_READY);
    B.Uefi.FailAllocationNumber (0);

    const std::vector<BootServiceSpy::Event> Allocations = Spy.EventsOf ("AllocatePool");
    ASSERT_EQ (Allocations.size (), Failing);
    std::vector<void *> Freed;
    for (const BootServiceSpy::Event &E : Spy.EventsOf ("FreePool")) {
      Freed.push_back (E.Buffer);
    }

    if (Failing == 1) {
      ExpectSinks (Command ().AllocationFailureMessage ("Success", "Success") +
                   Command ().FailureMessage ("Out of Resources"));
      EXPECT_TRUE (Freed.empty ());
      EXPECT_TRUE (Ipmi->Calls ().empty ());
    } else if (Failing == 2) {
      const UINT64 Request = reinterpret_cast<UINTN> (Allocations[0].Buffer);
      ExpectSinks (Command ().AllocationFailureMessage (UnnamedStatusText (Request), "Success") +
                   Command ().FailureMessage ("Out of Resources"));
      EXPECT_EQ (Freed, std::vector<void *>{Allocations[0].Buffer});
      EXPECT_TRUE (Ipmi->Calls ().empty ());
    } else {
      // The description buffer: the length is already reported.
      ExpectSinks (Command ().FailureMessage ("Out of Resources"));
      EXPECT_EQ (Freed, (std::vector<void *>{Allocations[0].Buffer, Allocations[1].Buffer}));
      EXPECT_EQ (Ipmi->Calls ().size (), 1u);
    }
    if (Failing < 3) {
      EXPECT_EQ (Size, kSizeSentinel);
      EXPECT_EQ (Description, kDescriptionSentinel);
    } else {
      EXPECT_EQ (Size, 5u);
      EXPECT_EQ (Description, nullptr);
    }
    ExpectNoScratchLeft ();
  }
}

INSTANTIATE_TEST_SUITE_P (Commands, DescriptionTest, ::testing::ValuesIn (kCommands),
                          [] (const auto &Info) { return std::string (Info.param->FunctionName); });

// Every way a command fails after its buffers are taken.
struct FailureCase {
  const char        *Name;
  Presence           Transport;
  EFI_STATUS         TransportStatus;
  std::vector<UINT8> Response;
  const char        *CommandStatus; // as printed in the protocol's message
  enum { None, TransportError, InvalidLength } CommandMessage;
  unsigned ReportedLength; // for InvalidLength
  size_t   Sends;
};

const std::vector<UINT8> kGoodResponse = IpmiTransportFake::RedfishDataResponse (4, 0, {1, 2, 3, 4});

const FailureCase kFailureCases[] = {
    {"TransportAbsent", Presence::Absent, EFI_SUCCESS, kGoodResponse, "Not Found", FailureCase::None, 0, 0},
    {"TransportInterfaceNull", Presence::NullInterface, EFI_SUCCESS, kGoodResponse, "Not Found", FailureCase::None, 0,
     0},
    {"TransportTimeout", Presence::Installed, EFI_TIMEOUT, kGoodResponse, "Time out", FailureCase::TransportError, 0,
     1},
    {"TransportDeviceError",
     Presence::Installed,
     EFI_DEVICE_ERROR,
     {},
     "Device Error",
     FailureCase::TransportError,
     0,
     1},
    {"ResultCodeC1", Presence::Installed, EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (4, 0x00C1, {1, 2, 3, 4}),
     "Device Error", FailureCase::None, 0, 1},
    {"ResultCodeHighByteOnly", Presence::Installed, EFI_SUCCESS,
     IpmiTransportFake::RedfishDataResponse (4, 0x0100, {1, 2, 3, 4}), "Device Error", FailureCase::None, 0, 1},
    {"ResultCodeBeforeLength", Presence::Installed, EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (500, 0xFF, {}),
     "Device Error", FailureCase::None, 0, 1},
    {"DataLength136", Presence::Installed, EFI_SUCCESS,
     IpmiTransportFake::RedfishDataResponse (136, 0, Pattern (135, 0)), "Device Error", FailureCase::InvalidLength, 136,
     1},
    {"DataLength65535", Presence::Installed, EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (0xFFFF, 0, {}),
     "Device Error", FailureCase::InvalidLength, 65535, 1},
};

void PrintTo (const FailureCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class DescriptionFailureTest
    : public RedfishInterfaceTest,
      public ::testing::WithParamInterface<std::tuple<const DescriptionCommand *, FailureCase>> {};

TEST_P (DescriptionFailureTest, IsReportedAsNotReadyWithTheCommandStatusInTheMessage)
{
  const DescriptionCommand &Command = *std::get<0> (GetParam ());
  const FailureCase        &Case = std::get<1> (GetParam ());
  Ipmi->SetPresence (Case.Transport);
  Ipmi->Answer (Case.TransportStatus, Case.Response);

  UINTN  Size = kSizeSentinel;
  UINT8 *Description = kDescriptionSentinel;
  EXPECT_EQ (Command.Call (Redfish, &Size, &Description), EFI_NOT_READY);

  std::string Expected;
  if (Case.CommandMessage == FailureCase::TransportError) {
    Expected = Command.TransportErrorMessage (Case.CommandStatus);
  } else if (Case.CommandMessage == FailureCase::InvalidLength) {
    Expected = Command.InvalidLengthMessage (Case.ReportedLength);
  }
  Expected += Command.FailureMessage (Case.CommandStatus);
  ExpectSinks (Expected);

  EXPECT_EQ (Size, kSizeSentinel);
  EXPECT_EQ (Description, kDescriptionSentinel);
  EXPECT_EQ (Ipmi->Calls ().size (), Case.Sends);
  EXPECT_EQ (B.Uefi.Calls.AllocatePool, 2u);
  EXPECT_EQ (B.Uefi.Calls.FreePool, 2u);
  ExpectNoScratchLeft ();
}

INSTANTIATE_TEST_SUITE_P (Cases, DescriptionFailureTest,
                          ::testing::Combine (::testing::ValuesIn (kCommands), ::testing::ValuesIn (kFailureCases)),
                          [] (const auto &Info) {
                            return std::string (std::get<0> (Info.param)->FunctionName) + "_" +
                                   std::get<1> (Info.param).Name;
                          });

// The serial sink follows the module's level (settled from CMOS here), for
// every message a failing call can print: the protocol's invalid-parameter
// message and the command messages are DEBUG_ERROR, the protocol's failure
// message is DEBUG_ERROR for IPv4 and DEBUG_INFO for IPv6. The levels hold
// each of the two bits alone, both, neither, and every other bit.
TEST (RedfishInterfaceLevels, EachMessageReachesTheSerialPortsOnlyWhenTheLevelSharesABitWithItsOwn)
{
  constexpr UINT32 kError = 0x80000000u;
  const UINT32     Levels[] = {0x80000000u, 0x00000040u, 0x80000040u, 0x00000000u, 0x7FFFFFBFu};
  for (const DescriptionCommand *Command : kCommands) {
    for (UINT32 Level : Levels) {
      SCOPED_TRACE (std::string (Command->FunctionName) + " at CMOS level " + UnnamedStatusText (Level));
      Board B;
      B.SetCmosDebugLevel (Level);
      IpmiTransportFake Ipmi (B.Uefi);
      ASSERT_EQ (B.Start (), EFI_SUCCESS);
      auto *Redfish = B.Locate<REDFISH_INTERFACE_PROTOCOL> (kRedfishInterfaceGuid);
      ASSERT_NE (Redfish, nullptr);
      auto At = [Level] (UINT32 MessageLevel, const std::string &Text) {
        return (Level & MessageLevel) != 0 ? Text : std::string ();
      };
      auto ExpectSerial = [&B] (const std::string &Text) {
        EXPECT_EQ (B.Com1Text (), Text);
        EXPECT_EQ (B.Com2Text (), Text);
        B.ClearSerial ();
      };
      B.ClearSerial ();
      UINTN  Size = 0;
      UINT8 *Description = nullptr;

      {
        SCOPED_TRACE ("NULL output");
        EXPECT_EQ (Command->Call (Redfish, nullptr, &Description), EFI_INVALID_PARAMETER);
        ExpectSerial (At (kError, Command->InvalidParametersMessage ()));
      }
      {
        SCOPED_TRACE ("transport error");
        Ipmi.Answer (EFI_TIMEOUT);
        EXPECT_EQ (Command->Call (Redfish, &Size, &Description), EFI_NOT_READY);
        ExpectSerial (At (kError, Command->TransportErrorMessage ("Time out")) +
                      At (Command->FailureLevel, Command->FailureMessage ("Time out")));
      }
      {
        SCOPED_TRACE ("request allocation failure");
        B.Uefi.FailAllocationNumber (B.Uefi.AllocationCalls () + 1);
        EXPECT_EQ (Command->Call (Redfish, &Size, &Description), EFI_NOT_READY);
        B.Uefi.FailAllocationNumber (0);
        ExpectSerial (At (kError, Command->AllocationFailureMessage ("Success", "Success")) +
                      At (Command->FailureLevel, Command->FailureMessage ("Out of Resources")));
      }
      {
        SCOPED_TRACE ("invalid data length");
        Ipmi.Answer (EFI_SUCCESS, IpmiTransportFake::RedfishDataResponse (200, 0, {}));
        EXPECT_EQ (Command->Call (Redfish, &Size, &Description), EFI_NOT_READY);
        ExpectSerial (At (kError, Command->InvalidLengthMessage (200)) +
                      At (Command->FailureLevel, Command->FailureMessage ("Device Error")));
      }
      {
        SCOPED_TRACE ("NULL output given to the command itself");
        using ReadCommandFn = EFI_STATUS EFIAPI (UINT8 * *Description, UINTN * DescriptionSize);
        auto                            *Read = B.Symbol<ReadCommandFn> (Command->CommandName);
        ASSERT_NE (Read, nullptr);
        EXPECT_EQ (Read (&Description, nullptr), EFI_INVALID_PARAMETER);
        ExpectSerial (At (kError, Command->CommandInvalidParametersMessage ()));
      }
    }
  }
}

} // namespace
} // namespace tolvex::test
