/** @file
  OEM IPMI commands of the OXA command set that fetch the management
  controller's Redfish description: 0x009B (Get Redfish Data, IPv4) and
  0x0108 (its IPv6 counterpart).
**/
#ifndef OXA_IPMI_CMD_H_
#define OXA_IPMI_CMD_H_

#include <Uefi.h>

///
/// Bit 15 of the first request word marks an OXA OEM command.
///
#define OXA_COMMAND_FLAG  0x8000

#define OXA_CMD_GET_REDFISH_DATA       0x009B
#define OXA_CMD_GET_IPV6_REDFISH_DATA  0x0108

///
/// Room for description bytes after the response header.
///
#define REDFISH_DATA_MAX_LENGTH  135

///
/// The command descriptor built on each call.
///
typedef struct {
  UINT16    Command;        ///< Command number with OXA_COMMAND_FLAG set.
  UINT16    Parameter;      ///< Second request word.
  UINT16    RequestSize;    ///< Request length in bytes.
  UINT16    ResponseSize;   ///< Room in the response buffer; in/out for the transport.
} REDFISH_DATA_COMMAND;

static_assert (OFFSET_OF (REDFISH_DATA_COMMAND, Command) == 0, "REDFISH_DATA_COMMAND.Command");
static_assert (OFFSET_OF (REDFISH_DATA_COMMAND, Parameter) == 2, "REDFISH_DATA_COMMAND.Parameter");
static_assert (OFFSET_OF (REDFISH_DATA_COMMAND, RequestSize) == 4, "REDFISH_DATA_COMMAND.RequestSize");
static_assert (OFFSET_OF (REDFISH_DATA_COMMAND, ResponseSize) == 6, "REDFISH_DATA_COMMAND.ResponseSize");
static_assert (sizeof (REDFISH_DATA_COMMAND) == 8, "REDFISH_DATA_COMMAND size");

///
/// The response of both commands, as the transport leaves it in the
/// response buffer (little-endian fields).
///
#pragma pack(push, 1)
typedef struct {
  UINT16    Reserved;                         ///< Not examined.
  UINT16    DataLength;                       ///< Number of description bytes in Data.
  UINT16    ResultCode;                       ///< 0 on success.
  UINT8     Data[REDFISH_DATA_MAX_LENGTH];    ///< The description bytes.
} REDFISH_DATA_RESPONSE;
#pragma pack(pop)

static_assert (OFFSET_OF (REDFISH_DATA_RESPONSE, DataLength) == 2, "REDFISH_DATA_RESPONSE.DataLength");
static_assert (OFFSET_OF (REDFISH_DATA_RESPONSE, ResultCode) == 4, "REDFISH_DATA_RESPONSE.ResultCode");
static_assert (OFFSET_OF (REDFISH_DATA_RESPONSE, Data) == 6, "REDFISH_DATA_RESPONSE.Data");
static_assert (sizeof (REDFISH_DATA_RESPONSE) == 141, "REDFISH_DATA_RESPONSE size");

extern "C" {

/**
  Allocates the zero-filled request and response buffers of a command.
  A size of 0 gives a NULL buffer.

  @param[in]  Command         The descriptor whose sizes are used.
  @param[out] RequestBuffer   The request buffer, or NULL.
  @param[out] ResponseBuffer  The response buffer, or NULL; not written
                              when the request buffer cannot be allocated.

  @retval EFI_SUCCESS           Both buffers allocated (or not needed).
  @retval EFI_OUT_OF_RESOURCES  A buffer could not be allocated; a request
                                buffer already allocated is the caller's
                                to release.
**/
EFI_STATUS
EFIAPI
AllocateCommandBuffers (
  IN  REDFISH_DATA_COMMAND  *Command,
  OUT UINT8                 **RequestBuffer,
  OUT UINT8                 **ResponseBuffer
  );

/**
  Reads the IPv4 Redfish description with OEM command 0x009B.

  @param[out] Description      A new pool buffer holding the description;
                               the caller owns and frees it.
  @param[out] DescriptionSize  Number of bytes in Description.

  @retval EFI_SUCCESS            The description was read (or the
                                 transport's other non-error status).
  @retval EFI_INVALID_PARAMETER  Description or DescriptionSize is NULL.
  @retval EFI_OUT_OF_RESOURCES   A scratch buffer or the description
                                 buffer could not be allocated; in the
                                 latter case DescriptionSize holds the
                                 length and Description is NULL.
  @retval EFI_NOT_FOUND          No IPMI transport is installed.
  @retval EFI_DEVICE_ERROR       The controller reported a nonzero result
                                 code, or a length beyond the response.
  @return                        The transport's error status.
**/
EFI_STATUS
EFIAPI
OxaIpmiCmdReadRedFishData (
  OUT UINT8  **Description,
  OUT UINTN  *DescriptionSize
  );

/**
  Reads the IPv6 Redfish description with OEM command 0x0108. Arguments
  and results as OxaIpmiCmdReadRedFishData.
**/
EFI_STATUS
EFIAPI
OxaIpmiCmdReadIPv6RedFishData (
  OUT UINT8  **Description,
  OUT UINTN  *DescriptionSize
  );

}

#endif
