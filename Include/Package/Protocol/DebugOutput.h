/** @file
  The platform's debug-output protocol, as TolvexRedfishInterfaceDxe calls
  it: a table of function pointers whose members take no This argument.
  The driver locates it once, in its first library constructor, so a
  producer must be installed before the driver is dispatched. It writes
  each formatted message whose level shares a bit with GetLevelMask (0)
  to WriteMessage, and on the dead-loop path of a failed assertion
  reports code 0xD4 and a code address to ReportCode. The three pointers
  at byte offsets 8 to 24 are not called by the driver. No result is
  examined.

  Declared by TolvexRedfishPkg.dec ([Protocols] gDebugOutputProtocolGuid).
**/

#ifndef DEBUG_OUTPUT_PROTOCOL_H_
#define DEBUG_OUTPUT_PROTOCOL_H_

#include <Uefi.h>

#define DEBUG_OUTPUT_PROTOCOL_GUID \
  { 0xABD42415, 0xC454, 0x4718, { 0xBE, 0x06, 0x41, 0x23, 0xE1, 0x43, 0x68, 0x5A } }

/**
  Writes one formatted message.

  @param[in]  Buffer  The message, NUL-terminated (at most 255 characters).
  @param[in]  Length  Number of characters, the terminating NUL not counted.
**/
typedef
VOID
(EFIAPI *DEBUG_OUTPUT_WRITE_MESSAGE)(
  IN CHAR8  *Buffer,
  IN UINTN  Length
  );

/**
  Reports a code and the code address it comes from.

  @param[in]  Code     0xD4: an assertion failed.
  @param[in]  Address  The code address.

  @return  Any status; it is not examined.
**/
typedef
EFI_STATUS
(EFIAPI *DEBUG_OUTPUT_REPORT_CODE)(
  IN UINT8  Code,
  IN UINTN  Address
  );

/**
  Returns the producer's own level mask.

  @param[in]  Selector  0 (the only selector the driver passes).

  @return  The mask ANDed with each message's level.
**/
typedef
UINT32
(EFIAPI *DEBUG_OUTPUT_GET_LEVEL_MASK)(
  IN UINT8  Selector
  );

///
/// Six pointer-sized slots at byte offsets 0, 8, 16, 24, 32 and 40.
///
typedef struct {
  DEBUG_OUTPUT_WRITE_MESSAGE     WriteMessage;
  VOID                           *Reserved[3];
  DEBUG_OUTPUT_REPORT_CODE       ReportCode;
  DEBUG_OUTPUT_GET_LEVEL_MASK    GetLevelMask;
} DEBUG_OUTPUT_PROTOCOL;

extern EFI_GUID  gDebugOutputProtocolGuid;

#endif
