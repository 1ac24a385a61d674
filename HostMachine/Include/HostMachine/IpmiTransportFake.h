/** @file
  A fake of the platform's IPMI transport: an OEM_IPMI_TRANSPORT_PROTOCOL
  installed under gOemIpmiTransportProtocolGuid in the simulated handle
  database (or left absent, or installed with a NULL interface).

  Register side: SendOemCommand, the sixth pointer slot (byte 40) of a
  record laid out here on its own, not from the driver's header, so a slot
  that moves in the header cannot move in the fake with it; the five slots
  before it are NULL, so a call to one of them faults at once. The GUID is
  spelled out here for the same reason. Test side: the answer is scripted
  (status and response bytes, of which at most *ResponseSize are written,
  and optionally a value the transport leaves in *ResponseSize), and every
  call is recorded as it arrived.
**/
#ifndef HOST_MACHINE_IPMI_TRANSPORT_FAKE_H_
#define HOST_MACHINE_IPMI_TRANSPORT_FAKE_H_

#include <Uefi.h>
#include <Protocol/OemIpmiTransport.h>

#include <HostMachine/ProtocolInstallation.h>

#include <cstddef>
#include <vector>

namespace host {

class UefiSim;

class IpmiTransportFake {
public:
  // How the fake appears in the handle database.
  enum class Presence {
    Installed,     // the interface under the transport GUID
    Absent,        // nothing installed
    NullInterface, // the GUID installed with a NULL interface
  };

  // One SendOemCommand call as it arrived.
  struct Call {
    OEM_IPMI_TRANSPORT_PROTOCOL *This;
    std::vector<UINT8>           Request; // RequestSize bytes from Request
    UINTN                        RequestSize;
    UINT16                       ResponseSizeOnEntry; // *ResponseSize on entry
    const UINT8                 *ResponseBuffer;
  };

  // Only one fake exists at a time (SendOemCommand finds it through a
  // global). The destructor removes what it installed.
  explicit IpmiTransportFake (UefiSim &Uefi, Presence How = Presence::Installed);
  ~IpmiTransportFake ();
  IpmiTransportFake (const IpmiTransportFake &) = delete;
  IpmiTransportFake &operator= (const IpmiTransportFake &) = delete;

  // Changes the presence in the handle database.
  void SetPresence (Presence How);

  // The interface record the fake installs.
  OEM_IPMI_TRANSPORT_PROTOCOL *Interface () { return reinterpret_cast<OEM_IPMI_TRANSPORT_PROTOCOL *> (&Record_); }

  // The answer of every later call: Status, and Response written to the
  // caller's buffer (at most *ResponseSize bytes of it; fewer or none when
  // the script is shorter). The transport leaves *ResponseSize as it was.
  void Answer (EFI_STATUS Status, std::vector<UINT8> Response = {});

  // What later calls leave in *ResponseSize (by default it stays as it was).
  void LeaveResponseSize (UINT16 Value)
  {
    LeaveResponseSize_ = true;
    ResponseSizeOut_ = Value;
  }

  // A response in the OXA Redfish data layout: two leading bytes,
  // DataLength, ResultCode (little-endian), then Data.
  static std::vector<UINT8> RedfishDataResponse (UINT16 DataLength, UINT16 ResultCode, const std::vector<UINT8> &Data,
                                                 UINT16 Leading = 0);

  const std::vector<Call> &Calls () const { return Calls_; }
  void                     ClearCalls () { Calls_.clear (); }

  // Register side.
  static EFI_STATUS EFIAPI SendOemCommand (OEM_IPMI_TRANSPORT_PROTOCOL *This, UINT8 *Request, UINTN RequestSize,
                                           UINT8 *Response, UINT16 *ResponseSize);

private:
  // The transport record as the platform lays it out: five slots of other
  // services, then SendOemCommand.
  struct TransportRecord {
    void                     *OtherServices[5];
    OEM_IPMI_SEND_OEM_COMMAND SendOemCommand;
  };
  static_assert (offsetof (TransportRecord, SendOemCommand) == 40, "SendOemCommand is the sixth slot");

  TransportRecord      Record_{};
  ProtocolInstallation Installation_;
  EFI_STATUS           Status_ = EFI_SUCCESS;
  std::vector<UINT8>   Response_;
  std::vector<Call>    Calls_;
  bool                 LeaveResponseSize_ = false;
  UINT16               ResponseSizeOut_ = 0;
};

} // namespace host

#endif
