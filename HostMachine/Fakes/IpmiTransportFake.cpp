/** @file
  The IPMI transport fake: a scripted SendOemCommand behind a real
  interface record in the simulated handle database.
**/
#include <HostMachine/IpmiTransportFake.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

IpmiTransportFake *gCurrentTransport = nullptr;

// {ADBEA4B6-D7F6-4AD4-9EEB-59B1A9EB2B55}
constexpr EFI_GUID kOemIpmiTransportProtocolGuid = {
    0xADBEA4B6, 0xD7F6, 0x4AD4, {0x9E, 0xEB, 0x59, 0xB1, 0xA9, 0xEB, 0x2B, 0x55}};

} // namespace

IpmiTransportFake::IpmiTransportFake (UefiSim &Uefi, Presence How)
    : Installation_ (Uefi, kOemIpmiTransportProtocolGuid, "host::IpmiTransportFake")
{
  if (gCurrentTransport != nullptr) {
    std::fprintf (stderr, "host::IpmiTransportFake: only one fake may exist at a time\n");
    std::abort ();
  }
  gCurrentTransport = this;
  Record_.SendOemCommand = SendOemCommand;
  SetPresence (How);
}

IpmiTransportFake::~IpmiTransportFake ()
{
  Installation_.Remove ();
  gCurrentTransport = nullptr;
}

void IpmiTransportFake::SetPresence (Presence How)
{
  switch (How) {
  case Presence::Installed:
    Installation_.Install (&Record_);
    return;
  case Presence::NullInterface:
    Installation_.Install (nullptr);
    return;
  case Presence::Absent:
    Installation_.Remove ();
    return;
  }
}

void IpmiTransportFake::Answer (EFI_STATUS Status, std::vector<UINT8> Response)
{
  Status_ = Status;
  Response_ = std::move (Response);
}

std::vector<UINT8> IpmiTransportFake::RedfishDataResponse (UINT16 DataLength, UINT16 ResultCode,
                                                           const std::vector<UINT8> &Data, UINT16 Leading)
{
  // Header and data in one block of its final size: the six header bytes
  // (three little-endian words), then Data.
  constexpr size_t   kHeaderSize = 6;
  const UINT16       Header[]    = {Leading, DataLength, ResultCode};
  std::vector<UINT8> Bytes (kHeaderSize + Data.size ());
  for (size_t Word = 0; Word < 3; Word++) {
    Bytes[2 * Word]     = static_cast<UINT8> (Header[Word]);
    Bytes[2 * Word + 1] = static_cast<UINT8> (Header[Word] >> 8);
  }
  std::copy (Data.begin (), Data.end (), Bytes.begin () + kHeaderSize);
  return Bytes;
}

EFI_STATUS EFIAPI IpmiTransportFake::SendOemCommand (OEM_IPMI_TRANSPORT_PROTOCOL *This, UINT8 *Request,
                                                     UINTN RequestSize, UINT8 *Response, UINT16 *ResponseSize)
{
  IpmiTransportFake *Fake = gCurrentTransport;
  if (Fake == nullptr) {
    std::fprintf (stderr, "host::IpmiTransportFake: SendOemCommand called with no fake\n");
    std::abort ();
  }

  Call Record{};
  Record.This = This;
  Record.RequestSize = RequestSize;
  Record.ResponseSizeOnEntry = (ResponseSize != nullptr) ? *ResponseSize : 0;
  Record.ResponseBuffer = Response;
  if (Request != nullptr) {
    Record.Request.assign (Request, Request + RequestSize);
  }
  Fake->Calls_.push_back (Record);

  if (Response != nullptr && ResponseSize != nullptr) {
    const size_t Count = std::min<size_t> (Fake->Response_.size (), *ResponseSize);
    if (Count != 0) {
      std::memcpy (Response, Fake->Response_.data (), Count);
    }
  }
  if (ResponseSize != nullptr && Fake->LeaveResponseSize_) {
    *ResponseSize = Fake->ResponseSizeOut_;
  }
  return Fake->Status_;
}

} // namespace host
