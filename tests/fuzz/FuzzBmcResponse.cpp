// Any response bytes, any transport status and any one failing pool
// allocation for either description command: the caller gets a non-error
// status with a description that is a copy of the response's data field,
// or EFI_NOT_READY with its outputs untouched (except when the
// description's own allocation fails: then the size holds the reported
// length and the description is NULL); no scratch buffer outlives the
// call, and nothing is read or written outside the buffers
// (AddressSanitizer).
//
// Input: byte 0 = bit 7 IPv6, bits 3-4 which pool allocation of the call
// fails (0 none, 1 the request, 2 the response, 3 the description), bits
// 0-2 the transport status; then the response bytes.
#include <Board.h>
#include <HostMachine/IpmiTransportFake.h>
#include <Protocol/RedfishInterface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

tolvex::test::Board         *gBoard;
host::IpmiTransportFake     *gTransport;
REDFISH_INTERFACE_PROTOCOL  *gRedfish;

constexpr EFI_STATUS kTransportStatuses[] = {
  EFI_SUCCESS,         EFI_SUCCESS,     EFI_SUCCESS,        EFI_SUCCESS,
  EFI_WARN_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR, EFI_TIMEOUT, 0x8000000000000063ULL,
};

[[noreturn]] void Fail (const char *What)
{
  std::fprintf (stderr, "FuzzBmcResponse: %s\n", What);
  std::abort ();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize (int *, char ***)
{
  gBoard = new tolvex::test::Board;
  // Both failure-message levels pass, so the message paths run too.
  gBoard->SetCmosDebugLevel (0x80000040);
  if (EFI_ERROR (gBoard->Start ())) {
    Fail ("image did not start");
  }
  gTransport = new host::IpmiTransportFake (gBoard->Uefi);
  gRedfish   = gBoard->Locate<REDFISH_INTERFACE_PROTOCOL> (REDFISH_INTERFACE_PROTOCOL_GUID);
  if (gRedfish == nullptr) {
    Fail ("Redfish interface protocol not installed");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size == 0) {
    return 0;
  }

  const bool       Ipv6 = (Data[0] & 0x80) != 0;
  const unsigned   FailingAllocation = (Data[0] >> 3) & 0x03;
  const EFI_STATUS Status = kTransportStatuses[Data[0] & 0x07];
  // More bytes than the response buffer holds: the transport writes at most
  // *ResponseSize of them.
  std::vector<UINT8> Response (Data + 1, Data + Size);
  gTransport->Answer (Status, Response);
  // What the machine keeps of earlier inputs goes, so memory stays flat
  // over any number of inputs.
  gTransport->ClearCalls ();
  gBoard->ClearSerial ();
  gBoard->Machine.ClearLogs ();

  const UINTN Outstanding = gBoard->Uefi.OutstandingCount ();
  UINTN       DescriptionSize = 0xA5A5;
  UINT8       *Description    = reinterpret_cast<UINT8 *> (0x1);
  if (FailingAllocation != 0) {
    gBoard->Uefi.FailAllocationNumber (gBoard->Uefi.AllocationCalls () + FailingAllocation);
  }
  EFI_STATUS  Result          = Ipv6 ? gRedfish->IPv6GetDescription (gRedfish, &DescriptionSize, &Description)
                                     : gRedfish->IPv4GetDescription (gRedfish, &DescriptionSize, &Description);
  gBoard->Uefi.FailAllocationNumber (0);

  if (EFI_ERROR (Result)) {
    if (Result != EFI_NOT_READY) {
      Fail ("a command failure did not reach the caller as EFI_NOT_READY");
    }
    // DataLength, as the zero-filled response buffer holds it.
    const UINTN DataLength = (Response.size () > 2 ? Response[2] : 0) | (Response.size () > 3 ? Response[3] << 8 : 0);
    const bool  Untouched = (DescriptionSize == 0xA5A5) && (Description == reinterpret_cast<UINT8 *> (0x1));
    const bool  LengthOnly = (FailingAllocation == 3) && (DescriptionSize == DataLength) && (Description == nullptr);
    if (!Untouched && !LengthOnly) {
      Fail ("outputs changed on failure");
    }
  } else {
    if (DescriptionSize > 135) {
      Fail ("description longer than the response buffer's data field");
    }
    // The response buffer is zero-filled: bytes the transport did not
    // write read as zero.
    std::vector<UINT8> Expected (DescriptionSize, 0);
    for (UINTN Index = 0; Index < DescriptionSize; Index++) {
      if (6 + Index < Response.size ()) {
        Expected[Index] = Response[6 + Index];
      }
    }
    if ((DescriptionSize != 0) && (std::memcmp (Description, Expected.data (), DescriptionSize) != 0)) {
      Fail ("description differs from the response data");
    }
    if (EFI_ERROR (gBoard->Uefi.BootServices ()->FreePool (Description))) {
      Fail ("description is not a pool buffer");
    }
  }

  if (gBoard->Uefi.OutstandingCount () != Outstanding) {
    Fail ("a scratch buffer outlived the call");
  }
  return 0;
}
