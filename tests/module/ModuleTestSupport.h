// Shared pieces of the module's host tests: the protocol GUIDs as a
// consumer spells them, the two description commands as a table, and the
// exact message texts as they reach a sink ("\n" becomes CR LF).
#ifndef TOLVEX_TESTS_MODULE_MODULE_TEST_SUPPORT_H_
#define TOLVEX_TESTS_MODULE_MODULE_TEST_SUPPORT_H_

#include <Uefi.h>
#include <Protocol/DebugMask.h>
#include <Protocol/DebugOutput.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/RedfishInterface.h>
#include <SourceLine.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex::test {

// The two GUIDs of the Redfish service in their registry form, spelled out
// here rather than taken from the driver's headers, so that a changed byte
// there cannot pass unnoticed.
// {4C8750F3-A9AF-49EA-B480-8EC6EC970ECD}
inline constexpr EFI_GUID kRedfishInterfaceGuid = {
    0x4C8750F3, 0xA9AF, 0x49EA, {0xB4, 0x80, 0x8E, 0xC6, 0xEC, 0x97, 0x0E, 0xCD}};
// {ADBEA4B6-D7F6-4AD4-9EEB-59B1A9EB2B55}
inline constexpr EFI_GUID kIpmiTransportGuid = {
    0xADBEA4B6, 0xD7F6, 0x4AD4, {0x9E, 0xEB, 0x59, 0xB1, 0xA9, 0xEB, 0x2B, 0x55}};
inline constexpr EFI_GUID kDebugMaskGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
inline constexpr EFI_GUID kDebugOutputGuid = DEBUG_OUTPUT_PROTOCOL_GUID;

inline constexpr UINTN  kResponseBufferSize = 141;
inline constexpr UINT16 kMaxDataLength = 135;

// The Redfish interface record as a consumer built against the published
// layout reads it: three pointer slots, GetVersion, IPv4GetDescription,
// IPv6GetDescription.
using GetVersionFn = UINT32         EFIAPI (REDFISH_INTERFACE_PROTOCOL *This);
using GetDescriptionFn = EFI_STATUS EFIAPI (REDFISH_INTERFACE_PROTOCOL *This, UINTN *DescriptionSize,
                                            UINT8 **Description);

template <typename Fn> Fn *RedfishSlot (REDFISH_INTERFACE_PROTOCOL *Protocol, unsigned Slot)
{
  return reinterpret_cast<Fn *const *> (Protocol)[Slot];
}

inline UINT32 CallGetVersion (REDFISH_INTERFACE_PROTOCOL *Protocol, REDFISH_INTERFACE_PROTOCOL *This)
{
  return RedfishSlot<GetVersionFn> (Protocol, 0) (This);
}

// One of the two description functions and the OEM command behind it.
struct DescriptionCommand {
  const char        *FunctionName; // protocol member, as printed for "%a"
  const char        *CommandName;  // the command function it runs
  const char        *Number;       // as printed in the command's messages
  std::vector<UINT8> Request;      // the request bytes on the wire
  UINT32             FailureLevel; // level of the protocol's failure message
  unsigned           Slot;         // pointer slot of the function in the record

  EFI_STATUS Call (REDFISH_INTERFACE_PROTOCOL *Protocol, UINTN *Size, UINT8 **Description) const
  {
    return CallWithThis (Protocol, Protocol, Size, Description);
  }
  EFI_STATUS CallWithThis (REDFISH_INTERFACE_PROTOCOL *Protocol, REDFISH_INTERFACE_PROTOCOL *This, UINTN *Size,
                           UINT8 **Description) const
  {
    return RedfishSlot<GetDescriptionFn> (Protocol, Slot) (This, Size, Description);
  }
  std::string CommandInvalidParametersMessage () const
  {
    return std::string ("Error!!! OXA Command Get Redfish Data (") + Number + ") - Invalid input parameters.\r\n";
  }

  std::string InvalidParametersMessage () const
  {
    return std::string (FunctionName) + ": Exit, Error! Invalid input parameters\r\n";
  }
  std::string FailureMessage (const std::string &Status) const
  {
    return std::string (FunctionName) + ": Exit, Error! " + CommandName + " failed, Status=" + Status + "\r\n";
  }
  std::string TransportErrorMessage (const std::string &Status) const
  {
    return std::string ("Error !!! OXA Get Redfish Data (") + Number + ") returns an error. Status=" + Status + "\r\n";
  }
  std::string InvalidLengthMessage (unsigned Length) const
  {
    return std::string ("Error !!! OXA Get Redfish Data (") + Number +
           ") returns an invalid data length. DataLength=" + std::to_string (Length) + "\r\n";
  }
  std::string AllocationFailureMessage (const std::string &Request, const std::string &Response) const
  {
    return std::string ("Error!!! OXA Command Read Redfish Data (") + Number +
           ") - Unable to allocate buffer. Status=Out of Resources\r\n, CommandData=" + Request +
           ", ResponseData=" + Response;
  }
};

inline const DescriptionCommand kIPv4 = {
    "IPv4GetDescription", "OxaIpmiCmdReadRedFishData", "0x009B", {0x9B, 0x80, 0x00, 0x00}, 0x80000000u, 1,
};

inline const DescriptionCommand kIPv6 = {
    "IPv6GetDescription", "OxaIpmiCmdReadIPv6RedFishData", "0x0108", {0x08, 0x81, 0x00, 0x00}, 0x00000040u, 2,
};

inline const DescriptionCommand *const kCommands[] = {&kIPv4, &kIPv6};

// Test parameters print as the function they name.
inline void PrintTo (const DescriptionCommand *Command, std::ostream *Out)
{
  *Out << Command->FunctionName;
}

// Which of a description call's two outputs are passed as NULL: every
// combination with at least one.
struct NullOutputs {
  bool NullSize;
  bool NullDescription;

  std::string Trace () const
  {
    return std::string ("NULL size ") + (NullSize ? "yes" : "no") + ", NULL description " +
           (NullDescription ? "yes" : "no");
  }
};

inline constexpr NullOutputs kNullOutputCases[] = {{true, false}, {false, true}, {true, true}};

// A value printed by "%r" that has no status name: its low 32 bits as
// eight uppercase hex digits.
inline std::string UnnamedStatusText (UINT64 Value)
{
  char Text[9];
  std::snprintf (Text, sizeof (Text), "%08X", static_cast<unsigned> (Value & 0xFFFFFFFFu));
  return Text;
}

// Line of the status assertion that follows "Status = <Call> (" in the
// module's start-up source.
inline unsigned AutoGenAssertionLine (const std::string &Call)
{
  return SourceLineAfter (TOLVEX_AUTOGEN_SOURCE, "Status = " + Call + " (", "ASSERT_");
}

// The report line of a failed status assertion at File(Line).
inline std::string AssertionLine (unsigned Line, const std::string &File = "AutoGen.cpp")
{
  return "ASSERT [TolvexRedfishInterfaceDxe] " + File + "(" + std::to_string (Line) +
         "): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n";
}

} // namespace tolvex::test

#endif
