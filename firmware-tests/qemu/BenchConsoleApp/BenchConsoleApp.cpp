/** @file
  Benchmark fixture: a UEFI application that has the same line printed on
  both serial ports twice in one boot, once by the driver and once by the
  firmware's own console, with each stretch bracketed in QEMU's I/O trace
  by a write to COM1's scratch register:

    MARK_DRIVER_START  IPv4GetDescription with no IPMI transport: the
                       driver prints its failure line
    MARK_DRIVER_END    ConOut->OutputString of the same line
    MARK_CONSOLE_END

  It reports on the debug console only (ConOut would add to the stretches):

    BENCH-CONSOLE status=<16 hex digits> line=<the line, CR LF as \r\n>

  and ends the run through isa-debug-exit with VERDICT_COMPLETED, or
  VERDICT_NO_PROTOCOL when the Redfish interface is absent.

  Self-contained: no platform libraries, only the CPU instruction layer.
**/
#include "../Common/ScenarioReport.h"
#include <Uefi.h>
#include <Platform/CpuInstructions.h>
#include <Protocol/RedfishInterface.h>

extern "C" EFI_GUID gRedfishInterfaceProtocolGuid = REDFISH_INTERFACE_PROTOCOL_GUID;

namespace {

using fixture::TraceHex;
using fixture::TraceText;

constexpr UINT16 COM1_SCRATCH = 0x3FF;
constexpr UINT8  MARK_DRIVER_START = 0x61;
constexpr UINT8  MARK_DRIVER_END = 0x62;
constexpr UINT8  MARK_CONSOLE_END = 0x63;

//
// What the driver prints when IPv4GetDescription finds no IPMI transport.
//
constexpr char kLine[] = "IPv4GetDescription: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status=Not Found\r\n";

} // namespace

extern "C" EFI_STATUS EFIAPI BenchConsoleEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  fixture::gReportSystemTable = SystemTable;

  REDFISH_INTERFACE_PROTOCOL *Redfish = nullptr;
  if (EFI_ERROR (
          SystemTable->BootServices->LocateProtocol (&gRedfishInterfaceProtocolGuid, nullptr, (VOID **)&Redfish)) ||
      Redfish == nullptr) {
    TraceText ("BENCH-CONSOLE no-protocol\n");
    fixture::EndRun (fixture::VERDICT_NO_PROTOCOL);
    return EFI_NOT_FOUND;
  }

  CHAR16 Wide[sizeof (kLine)];
  for (UINTN Index = 0; Index < sizeof (kLine); Index++) {
    Wide[Index] = (CHAR16)kLine[Index];
  }

  UINTN  Size = 0;
  UINT8 *Data = nullptr;
  CpuPortOut8 (COM1_SCRATCH, MARK_DRIVER_START);
  EFI_STATUS Status = Redfish->IPv4GetDescription (Redfish, &Size, &Data);
  CpuPortOut8 (COM1_SCRATCH, MARK_DRIVER_END);
  SystemTable->ConOut->OutputString (SystemTable->ConOut, Wide);
  CpuPortOut8 (COM1_SCRATCH, MARK_CONSOLE_END);

  TraceText ("BENCH-CONSOLE status=");
  TraceHex (Status);
  TraceText (" line=");
  for (const char *C = kLine; *C != '\0'; C++) {
    TraceText (*C == '\r' ? "\\r" : (*C == '\n' ? "\\n" : ""));
    if (*C != '\r' && *C != '\n') {
      CpuPortOut8 (fixture::DEBUGCON_PORT, (UINT8)*C);
    }
  }
  TraceText ("\n");
  fixture::EndRun (fixture::VERDICT_COMPLETED);
  return EFI_SUCCESS;
}
