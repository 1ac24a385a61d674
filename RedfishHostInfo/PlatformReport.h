/** @file
  The bring-up tool's platform report (-p): the debug level's sources, the
  Super I/O, the PCI UART path and each UART, as the driver's own rules
  decide them, run with reads only.
**/
#ifndef PLATFORM_REPORT_H_
#define PLATFORM_REPORT_H_

#include "HostInfoReport.h"

#include <Uefi.h>

///
/// -p: a UART the driver writes to (or whose IIR gates its writes) is
/// unusable, or the driver would have no serial output.
///
constexpr EFI_STATUS HOST_INFO_EXIT_NO_SERIAL_OUTPUT = EFI_NO_RESPONSE; // 0x8000000000000010

///
/// The board file the tool was built from ("" for the shipped settings).
///
extern "C" CONST CHAR8 gHostInfoBoard[];

/**
  Writes the platform report.

  @param[in] Out          Where the lines go.
  @param[in] SystemTable  The system table (its configuration table holds
                          the HOB list the driver read).
  @param[in] HaveMask     The Debug Mask protocol answered.
  @param[in] Mask         Its current mask.

  @retval EFI_SUCCESS                      Both lines carry the driver's output.
  @retval HOST_INFO_EXIT_NO_SERIAL_OUTPUT  A UART is unusable, or no output at all.
**/
EFI_STATUS ReportPlatform (IN CONST HOST_INFO_OUTPUT &Out, IN EFI_SYSTEM_TABLE *SystemTable, IN BOOLEAN HaveMask,
                           IN UINTN Mask);

#endif
