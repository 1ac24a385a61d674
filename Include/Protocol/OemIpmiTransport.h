/** @file
  The platform's IPMI transport, as far as this driver uses it: the sixth
  slot, SendOemCommand, sends one OEM request to the management controller
  and fills the caller's response buffer. The five slots before it belong
  to the transport's other services and are not used here.
**/
#ifndef PROTOCOL_OEM_IPMI_TRANSPORT_H_
#define PROTOCOL_OEM_IPMI_TRANSPORT_H_

#include <Uefi.h>

#define OEM_IPMI_TRANSPORT_PROTOCOL_GUID \
  { 0xADBEA4B6, 0xD7F6, 0x4AD4, { 0x9E, 0xEB, 0x59, 0xB1, 0xA9, 0xEB, 0x2B, 0x55 } }

typedef struct _OEM_IPMI_TRANSPORT_PROTOCOL OEM_IPMI_TRANSPORT_PROTOCOL;

/**
  Sends one OEM request and waits for the response.

  @param[in]      This          The located transport interface.
  @param[in]      Request       The request bytes.
  @param[in]      RequestSize   Number of request bytes.
  @param[out]     Response      Buffer receiving the response.
  @param[in,out]  ResponseSize  In: room in Response. Out: transport's own use.

  @retval EFI_SUCCESS  Response holds a response.
  @retval other        No usable response.
**/
typedef
EFI_STATUS
(EFIAPI *OEM_IPMI_SEND_OEM_COMMAND)(
  IN     OEM_IPMI_TRANSPORT_PROTOCOL  *This,
  IN     UINT8                        *Request,
  IN     UINTN                        RequestSize,
  OUT    UINT8                        *Response,
  IN OUT UINT16                       *ResponseSize
  );

struct _OEM_IPMI_TRANSPORT_PROTOCOL {
  VOID                         *Reserved[5];
  OEM_IPMI_SEND_OEM_COMMAND    SendOemCommand;
};

static_assert (OFFSET_OF (OEM_IPMI_TRANSPORT_PROTOCOL, SendOemCommand) == 40, "SendOemCommand");
static_assert (sizeof (OEM_IPMI_TRANSPORT_PROTOCOL) == 48, "OEM_IPMI_TRANSPORT_PROTOCOL size");

extern "C" EFI_GUID  gOemIpmiTransportProtocolGuid;

#endif
