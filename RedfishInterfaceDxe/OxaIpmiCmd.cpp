/** @file
  OEM IPMI commands 0x009B and 0x0108 of the OXA command set: each sends a
  four-byte request through the platform's IPMI transport, checks the
  response and copies the Redfish description into a new pool buffer.

  Both commands run one routine over a table entry that holds the command
  number and the command's message texts.
**/
#include "OxaIpmiCmd.h"

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/OemIpmiTransport.h>

namespace {

///
/// What differs between the two commands.
///
struct OXA_REDFISH_DATA_COMMAND_INFO {
  UINT16         CommandNumber;
  CONST CHAR8    *InvalidParameterMessage;
  CONST CHAR8    *AllocationFailureMessage;    // Status, request and response buffer addresses
  CONST CHAR8    *TransportErrorMessage;       // Status
  CONST CHAR8    *InvalidLengthMessage;        // DataLength
};

constexpr OXA_REDFISH_DATA_COMMAND_INFO  mGetRedfishDataIPv4 = {
  OXA_CMD_GET_REDFISH_DATA,
  "Error!!! OXA Command Get Redfish Data (0x009B) - Invalid input parameters.\n",
  "Error!!! OXA Command Read Redfish Data (0x009B) - Unable to allocate buffer. Status=%r\n, CommandData=%r, ResponseData=%r",
  "Error !!! OXA Get Redfish Data (0x009B) returns an error. Status=%r\n",
  "Error !!! OXA Get Redfish Data (0x009B) returns an invalid data length. DataLength=%d\n",
};

constexpr OXA_REDFISH_DATA_COMMAND_INFO  mGetRedfishDataIPv6 = {
  OXA_CMD_GET_IPV6_REDFISH_DATA,
  "Error!!! OXA Command Get Redfish Data (0x0108) - Invalid input parameters.\n",
  "Error!!! OXA Command Read Redfish Data (0x0108) - Unable to allocate buffer. Status=%r\n, CommandData=%r, ResponseData=%r",
  "Error !!! OXA Get Redfish Data (0x0108) returns an error. Status=%r\n",
  "Error !!! OXA Get Redfish Data (0x0108) returns an invalid data length. DataLength=%d\n",
};

///
/// The two scratch buffers of one command, released on every return path:
/// the request buffer first, then the response buffer.
///
class COMMAND_SCRATCH_BUFFERS {
public:
  UINT8  *Request  = nullptr;
  UINT8  *Response = nullptr;

  COMMAND_SCRATCH_BUFFERS () = default;
  COMMAND_SCRATCH_BUFFERS (const COMMAND_SCRATCH_BUFFERS &)            = delete;
  COMMAND_SCRATCH_BUFFERS &operator= (const COMMAND_SCRATCH_BUFFERS &) = delete;

  ~COMMAND_SCRATCH_BUFFERS ()
  {
    Release (Request);
    Release (Response);
  }

private:
  static VOID Release (UINT8 *Buffer)
  {
    if (Buffer != NULL) {
      FreePool (Buffer);
    }
  }
};

/**
  Runs one Redfish data command.

  @param[in]  Info             The command number and its messages.
  @param[out] Description      A new pool buffer holding the description.
  @param[out] DescriptionSize  Number of bytes in Description.

  @return  As OxaIpmiCmdReadRedFishData.
**/
EFI_STATUS
ReadRedfishData (
  IN  CONST OXA_REDFISH_DATA_COMMAND_INFO  &Info,
  OUT UINT8                                **Description,
  OUT UINTN                                *DescriptionSize
  )
{
  EFI_STATUS                   Status;
  REDFISH_DATA_COMMAND         Command;
  COMMAND_SCRATCH_BUFFERS      Scratch;
  OEM_IPMI_TRANSPORT_PROTOCOL  *IpmiTransport;
  CONST REDFISH_DATA_RESPONSE  *Response;

  Command.Command      = (UINT16)(OXA_COMMAND_FLAG | Info.CommandNumber);
  Command.Parameter    = 0;
  Command.RequestSize  = sizeof (Command.Command) + sizeof (Command.Parameter);
  Command.ResponseSize = sizeof (REDFISH_DATA_RESPONSE);
  IpmiTransport        = nullptr;

  if ((Description == NULL) || (DescriptionSize == NULL)) {
    DEBUG ((DEBUG_ERROR, Info.InvalidParameterMessage));
    return EFI_INVALID_PARAMETER;
  }

  Status = AllocateCommandBuffers (&Command, &Scratch.Request, &Scratch.Response);
  if (EFI_ERROR (Status) || (Scratch.Request == NULL) || (Scratch.Response == NULL)) {
    DEBUG ((DEBUG_ERROR, Info.AllocationFailureMessage, Status, (UINTN)Scratch.Request, (UINTN)Scratch.Response));
    return EFI_OUT_OF_RESOURCES;
  }

  gBS->CopyMem (Scratch.Request, &Command.Command, sizeof (Command.Command));
  gBS->CopyMem (Scratch.Request + sizeof (Command.Command), &Command.Parameter, sizeof (Command.Parameter));

  //
  // The transport is located on every call: it may come and go between calls.
  //
  Status = gBS->LocateProtocol (&gOemIpmiTransportProtocolGuid, NULL, (VOID **)&IpmiTransport);
  if (EFI_ERROR (Status) || (IpmiTransport == NULL)) {
    return EFI_NOT_FOUND;
  }

  Status = IpmiTransport->SendOemCommand (
                            IpmiTransport,
                            Scratch.Request,
                            Command.RequestSize,
                            Scratch.Response,
                            &Command.ResponseSize
                            );
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, Info.TransportErrorMessage, Status));
    return Status;
  }

  Response = reinterpret_cast<CONST REDFISH_DATA_RESPONSE *>(Scratch.Response);
  if (Response->ResultCode != 0) {
    return EFI_DEVICE_ERROR;
  }

  //
  // A length beyond the response buffer cannot be honoured: the bytes it
  // claims were never received.
  //
  if (Response->DataLength > sizeof (Response->Data)) {
    DEBUG ((DEBUG_ERROR, Info.InvalidLengthMessage, (UINT32)Response->DataLength));
    return EFI_DEVICE_ERROR;
  }

  *DescriptionSize = Response->DataLength;
  *Description     = static_cast<UINT8 *>(AllocateZeroPool (*DescriptionSize));
  if (*Description == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  gBS->CopyMem (*Description, (VOID *)Response->Data, *DescriptionSize);
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS
EFIAPI
AllocateCommandBuffers (
  IN  REDFISH_DATA_COMMAND  *Command,
  OUT UINT8                 **RequestBuffer,
  OUT UINT8                 **ResponseBuffer
  )
{
  *RequestBuffer = nullptr;
  if (Command->RequestSize != 0) {
    *RequestBuffer = static_cast<UINT8 *>(AllocateZeroPool (Command->RequestSize));
    if (*RequestBuffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  *ResponseBuffer = nullptr;
  if (Command->ResponseSize != 0) {
    *ResponseBuffer = static_cast<UINT8 *>(AllocateZeroPool (Command->ResponseSize));
    if (*ResponseBuffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
OxaIpmiCmdReadRedFishData (
  OUT UINT8  **Description,
  OUT UINTN  *DescriptionSize
  )
{
  return ReadRedfishData (mGetRedfishDataIPv4, Description, DescriptionSize);
}

EFI_STATUS
EFIAPI
OxaIpmiCmdReadIPv6RedFishData (
  OUT UINT8  **Description,
  OUT UINTN  *DescriptionSize
  )
{
  return ReadRedfishData (mGetRedfishDataIPv6, Description, DescriptionSize);
}

}
