/** @file
  The bring-up tool's report of one Redfish description, as text lines for
  a board engineer: the call's status by name and the size, a hex dump,
  then the Redfish-over-IP record's fields with their names, or the reason
  the bytes are not such a record followed, when the fixed fields are
  there, by the fields as far as they can be read.

  Plain code (the print library and the decoder, no UEFI service), shared
  with the host tests.
**/
#ifndef HOST_INFO_REPORT_H_
#define HOST_INFO_REPORT_H_

#include <Uefi/UefiBaseType.h>

///
/// Where report lines go: one call per line, the line without its end.
///
struct HOST_INFO_OUTPUT {
  VOID (*WriteLine) (VOID *Context, CONST CHAR8 *Line);
  VOID *Context;
};

//
// Room for one line. The longest is a host name of 255 bytes, each shown
// as at most 4 characters, after its label.
//
constexpr UINTN HOST_INFO_LINE_SIZE = 1100;

/**
  Writes one formatted line (PrintLib format, at most HOST_INFO_LINE_SIZE - 1
  characters; a longer one is cut).
**/
VOID EFIAPI HostInfoPrint (IN CONST HOST_INFO_OUTPUT &Out, IN CONST CHAR8 *Format, ...);

/**
  Reports one description call.

  @param[in]  Out     Where the lines go.
  @param[in]  Family  "IPv4" or "IPv6".
  @param[in]  Status  What the description function returned.
  @param[in]  Size    The description size it gave (read only on success).
  @param[in]  Data    The description bytes (read only on success).
**/
VOID ReportDescription (IN CONST HOST_INFO_OUTPUT &Out, IN CONST CHAR8 *Family, IN EFI_STATUS Status, IN UINTN Size,
                        IN CONST UINT8 *Data);

#endif
