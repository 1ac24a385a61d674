/** @file
  The platform's OEM IPMI transport protocol, as TolvexRedfishInterfaceDxe
  calls it: the driver locates it on every description call and uses one
  member, SendOemCommand, the sixth pointer of the interface (byte offset
  40). A platform whose IPMI stack publishes another interface writes a
  shim driver that installs this one; the five pointers before
  SendOemCommand are not called by the driver and may be NULL.

  Declared by TolvexRedfishPkg.dec ([Protocols] gOemIpmiTransportProtocolGuid).
**/

#ifndef OEM_IPMI_TRANSPORT_PROTOCOL_H_
#define OEM_IPMI_TRANSPORT_PROTOCOL_H_

#include <Uefi.h>

#define OEM_IPMI_TRANSPORT_PROTOCOL_GUID \
  { 0xADBEA4B6, 0xD7F6, 0x4AD4, { 0x9E, 0xEB, 0x59, 0xB1, 0xA9, 0xEB, 0x2B, 0x55 } }

typedef struct _OEM_IPMI_TRANSPORT_PROTOCOL OEM_IPMI_TRANSPORT_PROTOCOL;

/**
  Sends one OEM request to the management controller and waits, for a
  bounded time, for its response.

  The driver sends a 4-byte request: the command word (little-endian; the
  command number with bit 15 set: 9B 80 for 0x009B, 08 81 for 0x0108),
  then 00 00. It passes a zero-filled response buffer of 141 bytes, laid
  out as: bytes 0-1 not examined, 2-3 DataLength (little-endian, at most
  135), 4-5 ResultCode (little-endian, 0 = success), 6-140 the description.

  @param[in]      This          The interface located by the caller.
  @param[in]      Request       The request bytes.
  @param[in]      RequestSize   Number of request bytes (4).
  @param[out]     Response      Buffer receiving the response.
  @param[in,out]  ResponseSize  On entry, the room in Response (141). What
                                the transport leaves there is not read.

  @retval EFI_SUCCESS  Response holds a response in the layout above.
  @retval other        An error status: no usable response.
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

///
/// Six pointer-sized slots; the driver calls the sixth.
///
struct _OEM_IPMI_TRANSPORT_PROTOCOL {
  VOID                         *Reserved[5];
  OEM_IPMI_SEND_OEM_COMMAND    SendOemCommand;
};

extern EFI_GUID  gOemIpmiTransportProtocolGuid;

#endif
