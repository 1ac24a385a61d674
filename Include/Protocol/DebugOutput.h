/** @file
  The platform's debug-output protocol: a table of function pointers whose
  members take no This argument. The driver writes formatted messages to
  it, reports an assertion code, and asks it for its own level mask.
**/
#ifndef PROTOCOL_DEBUG_OUTPUT_H_
#define PROTOCOL_DEBUG_OUTPUT_H_

#include <Uefi.h>

#define DEBUG_OUTPUT_PROTOCOL_GUID \
  { 0xABD42415, 0xC454, 0x4718, { 0xBE, 0x06, 0x41, 0x23, 0xE1, 0x43, 0x68, 0x5A } }

typedef
VOID
(EFIAPI *DEBUG_OUTPUT_WRITE_MESSAGE)(
  IN CHAR8  *Buffer,
  IN UINTN  Length      // characters, terminating NUL not counted
  );

typedef
EFI_STATUS
(EFIAPI *DEBUG_OUTPUT_REPORT_CODE)(
  IN UINT8  Code,
  IN UINTN  Address
  );

typedef
UINT32
(EFIAPI *DEBUG_OUTPUT_GET_LEVEL_MASK)(
  IN UINT8  Selector
  );

typedef struct {
  DEBUG_OUTPUT_WRITE_MESSAGE     WriteMessage;
  VOID                           *Reserved[3];
  DEBUG_OUTPUT_REPORT_CODE       ReportCode;
  DEBUG_OUTPUT_GET_LEVEL_MASK    GetLevelMask;
} DEBUG_OUTPUT_PROTOCOL;

static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, WriteMessage) == 0, "WriteMessage");
static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, ReportCode) == 32, "ReportCode");
static_assert (OFFSET_OF (DEBUG_OUTPUT_PROTOCOL, GetLevelMask) == 40, "GetLevelMask");
static_assert (sizeof (DEBUG_OUTPUT_PROTOCOL) == 48, "DEBUG_OUTPUT_PROTOCOL size");

extern "C" EFI_GUID  gDebugOutputProtocolGuid;

#endif
