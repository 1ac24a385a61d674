/** @file
  Test fixture: a UEFI application that consumes the Redfish interface
  protocol as another firmware driver would, and reports what it got in
  lines the scenario runner parses, on ConOut and on the debug console
  port 0x402:

    REDFISH-E2E start mode=<driver|transport>
    REDFISH-E2E debugmask status=<hex> mask=<hex>
    REDFISH-E2E version=<8 hex digits>
    REDFISH-E2E ipv4 status=<16 hex digits> size=<decimal> bytes=<hex> us=<decimal>
    REDFISH-E2E ipv4-again status=<hex> distinct=<0|1> same=<0|1>
    REDFISH-E2E ipv6 status=<16 hex digits> size=<decimal> bytes=<hex> us=<decimal>
    REDFISH-E2E image-handle count=<n> loaded-image=<hex> unload-fn=<0|1>
    REDFISH-E2E redfish-handle count=<n> is-image=<0|1> loaded-image=<hex>
    REDFISH-E2E unload status=<16 hex digits>
    REDFISH-E2E after-unload debugmask=<hex> redfish=<hex> same-interface=<0|1>
    REDFISH-E2E ipv4-after-unload status=<16 hex digits> size=<decimal> bytes=<hex> us=<decimal>
    REDFISH-E2E image-file node=<type>/<subtype> guid=<guid> fv=<hex>
    REDFISH-E2E fv-file status=<hex> type=<hex> size=<decimal> name=<UI section text>
    REDFISH-E2E debug-output-protocol status=<hex>
    REDFISH-E2E loaded-image index=<n> file=<guid or -> self=<0|1>   (debug console only)
    REDFISH-E2E dispatch-order position=<n> count=<n>
    REDFISH-E2E bad-call status=<16 hex digits>
    REDFISH-E2E soak-pages when=<before|after-ipv4|after-ipv6> status=<hex> boot-data=<pages>
                runtime-data=<pages> loader-data=<pages> free=<pages>
    REDFISH-E2E soak-calls family=<ipv4|ipv6> calls=<n> success=<n> not-ready=<n> other=<n>
                other-status=<hex> differing=<n> buffer-on-failure=<n> free-failed=<n> size=<decimal>
                bytes=<hex>
    REDFISH-E2E soak-kcs-trace status=<hex>   (locating the transport fixture's trace switch,
                turned off for the soak's calls)
    REDFISH-E2E uart port=<hex> lcr=<hex> divisor=<hex>
    REDFISH-E2E done

  us= is the wall-clock time of the call in microseconds, from the
  time-stamp counter (QEMU runs it at the host's rate), calibrated once
  against the firmware's Stall: how long a BMC fault holds a caller.

  With "transport" on its command line it skips the Redfish protocol and
  calls the OEM IPMI transport directly ("raw-ipv4"/"raw-ipv6" lines with
  the whole response record), which proves the KCS path on its own.

  With "unload" on its command line it also tries to unload the driver
  after the descriptions: the driver's image handle is the one that
  carries the Debug Mask protocol; UnloadImage must refuse it (the driver
  has no unload function) and the Redfish interface must still answer.

  With "dispatch" on its command line it reports how the driver got
  there: the firmware-file node of its loaded image's file path, the type
  and user-interface name of that file read back through the volume's
  Firmware Volume 2 protocol, and the position of its image among all
  loaded images (the order in which they were loaded, so the dispatch
  order of the drivers from the firmware volume).

  With "bad-call" on its command line it also calls IPv4GetDescription
  with null pointers, which the driver refuses with a DEBUG_ERROR line.

  With "soak" on its command line it then calls IPv4GetDescription and
  IPv6GetDescription SOAK_CALLS times each, freeing every buffer, and
  counts the pages of the pool-backed memory types in the memory map
  before, between and after the two runs ("soak-pages"). Each run is
  summed up in one "soak-calls" line: calls per status, successful calls
  whose bytes differ from the run's first, failed calls that still handed
  out a buffer, and that first description.

  Last, it writes its verdict to QEMU's isa-debug-exit port 0xF4, so QEMU
  exits with (verdict << 1) | 1: VERDICT_COMPLETED when every step ran,
  VERDICT_NO_PROTOCOL when the protocol it needs is absent.

  Self-contained: no platform libraries, only the CPU instruction layer.
**/
#include "../Common/FirmwareVolume2.h"
#include "../Common/KcsFixtureTrace.h"
#include "../Common/MemoryMap.h"
#include "../Common/ScenarioReport.h"
#include <Uefi.h>
#include <Platform/CpuInstructions.h>
#include <Protocol/DebugMask.h>
#include <Protocol/DebugOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/OemIpmiTransport.h>
#include <Protocol/RedfishInterface.h>

extern "C" EFI_GUID gRedfishInterfaceProtocolGuid = REDFISH_INTERFACE_PROTOCOL_GUID;
extern "C" EFI_GUID gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
extern "C" EFI_GUID gOemIpmiTransportProtocolGuid = OEM_IPMI_TRANSPORT_PROTOCOL_GUID;
extern "C" EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
extern "C" EFI_GUID gDebugOutputProtocolGuid = DEBUG_OUTPUT_PROTOCOL_GUID;
extern "C" EFI_GUID gKcsFixtureTraceProtocolGuid = KCS_FIXTURE_TRACE_PROTOCOL_GUID;
EFI_GUID            gEfiFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;

namespace {

using fixture::ReportLine;
using fixture::VERDICT_COMPLETED;
using fixture::VERDICT_NO_PROTOCOL;

//
// 16550 registers used for the line-settings readback.
//
constexpr UINT16 R_UART_DLL = 0; // with DLAB set
constexpr UINT16 R_UART_DLM = 1; // with DLAB set
constexpr UINT16 R_UART_LCR = 3;
constexpr UINT8  B_UART_LCR_DLAB = 0x80;
constexpr UINT16 COM1_BASE = 0x3F8;
constexpr UINT16 COM2_BASE = 0x2F8;

constexpr UINT16 OEM_RESPONSE_SIZE = 141;

EFI_BOOT_SERVICES *mBootServices;

//
// Wall-clock time from the time-stamp counter, which QEMU runs at the
// host's rate: its ticks in CLOCK_CALIBRATION_US, measured at start
// against the firmware's Stall.
//
constexpr UINT64 CLOCK_CALIBRATION_US = 20000;
UINT64           mTicksPerCalibration;

UINT64 ClockTicks (VOID)
{
  return __builtin_ia32_rdtsc ();
}

VOID CalibrateClock (VOID)
{
  UINT64 Start = ClockTicks ();
  mBootServices->Stall (CLOCK_CALIBRATION_US);
  mTicksPerCalibration = ClockTicks () - Start;
}

/**
  Microseconds since Start (a ClockTicks value); 0 before calibration.
**/
UINT64 MicrosecondsSince (UINT64 Start)
{
  if (mTicksPerCalibration == 0) {
    return 0;
  }
  return (ClockTicks () - Start) * CLOCK_CALIBRATION_US / mTicksPerCalibration;
}

/**
  TRUE when the image's command line contains Word.
**/
BOOLEAN CommandLineHas (EFI_HANDLE ImageHandle, const char *Word)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (EFI_ERROR (mBootServices->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Line = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length = Image->LoadOptionsSize / sizeof (CHAR16);
  for (UINTN Start = 0; Start < Length; Start++) {
    UINTN Index = 0;
    while (Word[Index] != '\0' && Start + Index < Length && Line[Start + Index] == (CHAR16)Word[Index]) {
      Index++;
    }
    if (Word[Index] == '\0') {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN SameBytes (const UINT8 *A, const UINT8 *B, UINTN Size)
{
  for (UINTN Index = 0; Index < Size; Index++) {
    if (A[Index] != B[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID ReportDescription (const char *Name, EFI_STATUS Status, UINTN Size, const UINT8 *Data, UINT64 Microseconds)
{
  ReportLine ()
      .Text (Name)
      .Text (" status=")
      .Hex (Status, 16)
      .Text (" size=")
      .Decimal (Size)
      .Text (" bytes=")
      .Bytes (EFI_ERROR (Status) ? nullptr : Data, Size)
      .Text (" us=")
      .Decimal (Microseconds);
}

/**
  Reads back the line control and divisor of the UART at Base, leaving
  the UART as it was.
**/
VOID ReportUart (UINT16 Base)
{
  UINT8 Lcr = CpuPortIn8 (Base + R_UART_LCR);
  CpuPortOut8 (Base + R_UART_LCR, Lcr | B_UART_LCR_DLAB);
  UINT16 Divisor = (UINT16)((CpuPortIn8 (Base + R_UART_DLM) << 8) | CpuPortIn8 (Base + R_UART_DLL));
  CpuPortOut8 (Base + R_UART_LCR, Lcr);
  ReportLine ().Text ("uart port=").Hex (Base).Text (" lcr=").Hex (Lcr, 2).Text (" divisor=").Hex (Divisor, 4);
}

/**
  The only handle that carries Protocol, with the count of such handles.
**/
EFI_HANDLE SoleHandleWith (EFI_GUID *Protocol, UINTN *Count)
{
  EFI_HANDLE *Handles = nullptr;
  *Count = 0;
  if (EFI_ERROR (mBootServices->LocateHandleBuffer (ByProtocol, Protocol, NULL, Count, &Handles))) {
    *Count = 0;
    return NULL;
  }
  EFI_HANDLE Handle = *Count == 1 ? Handles[0] : NULL;
  mBootServices->FreePool (Handles);
  return Handle;
}

/**
  The firmware file an image was loaded from: the GUID of the
  firmware-file node that its file path starts with, or NULL.
**/
const EFI_GUID *ImageFile (const EFI_LOADED_IMAGE_PROTOCOL *Loaded)
{
  const auto *Node = (const fixture::MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)Loaded->FilePath;
  if (Node == NULL || Node->Header.Type != fixture::MEDIA_DEVICE_PATH ||
      Node->Header.SubType != fixture::MEDIA_PIWG_FW_FILE_DP) {
    return nullptr;
  }
  return &Node->FvFileName;
}

/**
  Reports where the driver's image came from and its place among the
  loaded images.

  @param[in]  Image  The driver's image handle (the one with the Debug Mask
                     protocol), or NULL when it was not found.
**/
VOID ReportDispatch (EFI_HANDLE Image)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS                 Status = Image == NULL
                                          ? EFI_NOT_FOUND
                                          : mBootServices->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR (Status)) {
    ReportLine ().Text ("image-file status=").Hex (Status, 16);
    return;
  }
  const auto                             *Node = (const fixture::EFI_DEVICE_PATH_PROTOCOL *)Loaded->FilePath;
  const EFI_GUID                         *File = ImageFile (Loaded);
  fixture::EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  EFI_STATUS                              FvStatus =
      mBootServices->HandleProtocol (Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv);
  {
    ReportLine Line;
    Line.Text ("image-file node=");
    if (Node != NULL) {
      Line.Hex (Node->Type, 2).Text ("/").Hex (Node->SubType, 2);
    }
    Line.Text (" guid=");
    if (File != NULL) {
      Line.Guid (*File);
    }
    Line.Text (" fv=").Hex (FvStatus, 16);
  }

  if (File != NULL && !EFI_ERROR (FvStatus)) {
    VOID  *Buffer = nullptr;
    UINTN  Size = 0;
    UINT8  Type = 0;
    UINT32 Attributes = 0;
    UINT32 Authentication = 0;
    Status = Fv->ReadFile (Fv, File, &Buffer, &Size, &Type, &Attributes, &Authentication);
    if (!EFI_ERROR (Status) && Buffer != NULL) {
      mBootServices->FreePool (Buffer);
    }
    ReportLine Line;
    Line.Text ("fv-file status=").Hex (Status, 16).Text (" type=").Hex (Type, 2).Text (" size=").Decimal (Size);
    VOID *Name = nullptr;
    UINTN NameSize = 0;
    Line.Text (" name=");
    if (!EFI_ERROR (
            Fv->ReadSection (Fv, File, fixture::EFI_SECTION_USER_INTERFACE, 0, &Name, &NameSize, &Authentication))) {
      const CHAR16 *Text = (const CHAR16 *)Name;
      for (UINTN Index = 0; Index < NameSize / sizeof (CHAR16) && Text[Index] != 0; Index++) {
        char Ascii[2] = {(char)(Text[Index] < 0x7F ? Text[Index] : '?'), 0};
        Line.Text (Ascii);
      }
      mBootServices->FreePool (Name);
    }
  }

  VOID *DebugOutput = nullptr;
  ReportLine ()
      .Text ("debug-output-protocol status=")
      .Hex (mBootServices->LocateProtocol (&gDebugOutputProtocolGuid, NULL, &DebugOutput), 16);

  EFI_HANDLE *Handles = nullptr;
  UINTN       Count = 0;
  UINTN       Position = 0;
  if (!EFI_ERROR (
          mBootServices->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_LOADED_IMAGE_PROTOCOL *Other = nullptr;
      const EFI_GUID            *OtherFile = nullptr;
      if (!EFI_ERROR (mBootServices->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Other))) {
        OtherFile = ImageFile (Other);
      }
      if (Handles[Index] == Image) {
        Position = Index + 1;
      }
      ReportLine Line (FALSE);
      Line.Text ("loaded-image index=").Decimal (Index + 1).Text (" file=");
      if (OtherFile != NULL) {
        Line.Guid (*OtherFile);
      } else {
        Line.Text ("-");
      }
      Line.Text (" self=").Decimal (Handles[Index] == Image ? 1 : 0);
    }
    mBootServices->FreePool (Handles);
  }
  ReportLine ().Text ("dispatch-order position=").Decimal (Position).Text (" count=").Decimal (Count);
}

/**
  Asks the firmware to unload the driver, then uses the driver again.

  The image handle is found through the Debug Mask protocol, which the
  driver installs on its own image handle; the Redfish interface lives on
  a handle of its own. A started image without an unload function must be
  refused with EFI_UNSUPPORTED and keep working. If the firmware unloaded
  it all the same, its code is gone: nothing is called into it then.

  @param[in]  Redfish  The interface located before the attempt.
**/
VOID TryUnloadDriver (REDFISH_INTERFACE_PROTOCOL *Redfish)
{
  UINTN      ImageCount = 0;
  EFI_HANDLE Image = SoleHandleWith (&gEfiDebugMaskProtocolGuid, &ImageCount);

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS                 LoadedStatus = EFI_NOT_FOUND;
  if (Image != NULL) {
    LoadedStatus = mBootServices->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  }
  ReportLine ()
      .Text ("image-handle count=")
      .Decimal (ImageCount)
      .Text (" loaded-image=")
      .Hex (LoadedStatus, 16)
      .Text (" unload-fn=")
      .Decimal (!EFI_ERROR (LoadedStatus) && Loaded->Unload != NULL ? 1 : 0);

  UINTN      RedfishCount = 0;
  EFI_HANDLE RedfishHandle = SoleHandleWith (&gRedfishInterfaceProtocolGuid, &RedfishCount);
  VOID      *Unused = nullptr;
  EFI_STATUS RedfishLoaded = RedfishHandle == NULL
                                 ? EFI_NOT_FOUND
                                 : mBootServices->HandleProtocol (RedfishHandle, &gEfiLoadedImageProtocolGuid, &Unused);
  ReportLine ()
      .Text ("redfish-handle count=")
      .Decimal (RedfishCount)
      .Text (" is-image=")
      .Decimal (RedfishHandle != NULL && RedfishHandle == Image ? 1 : 0)
      .Text (" loaded-image=")
      .Hex (RedfishLoaded, 16);

  if (Image == NULL || EFI_ERROR (LoadedStatus)) {
    return;
  }
  EFI_STATUS Status = mBootServices->UnloadImage (Image);
  ReportLine ().Text ("unload status=").Hex (Status, 16);
  if (!EFI_ERROR (Status)) {
    return;
  }

  VOID      *DebugMask = nullptr;
  EFI_STATUS MaskStatus = mBootServices->HandleProtocol (Image, &gEfiDebugMaskProtocolGuid, &DebugMask);
  REDFISH_INTERFACE_PROTOCOL *Again = nullptr;
  EFI_STATUS RedfishStatus = mBootServices->LocateProtocol (&gRedfishInterfaceProtocolGuid, NULL, (VOID **)&Again);
  ReportLine ()
      .Text ("after-unload debugmask=")
      .Hex (MaskStatus, 16)
      .Text (" redfish=")
      .Hex (RedfishStatus, 16)
      .Text (" same-interface=")
      .Decimal (!EFI_ERROR (RedfishStatus) && Again == Redfish ? 1 : 0);
  if (EFI_ERROR (RedfishStatus) || Again == NULL) {
    return;
  }

  UINTN  Size = 0;
  UINT8 *Data = nullptr;
  UINT64 Start = ClockTicks ();
  Status = Again->IPv4GetDescription (Again, &Size, &Data);
  ReportDescription ("ipv4-after-unload", Status, Size, Data, MicrosecondsSince (Start));
  if (!EFI_ERROR (Status) && Data != NULL) {
    mBootServices->FreePool (Data);
  }
}

//
// The soak: calls per description function, and the memory types whose
// pages it counts. Pool allocations of boot-service drivers and
// applications come from boot-services data and loader data; runtime
// pool from runtime-services data; free pages are the conventional memory
// that any page allocation would take.
//
constexpr UINTN SOAK_CALLS = 10000;

struct POOL_PAGES {
  EFI_STATUS Status;
  UINT64     BootServicesData;
  UINT64     RuntimeServicesData;
  UINT64     LoaderData;
  UINT64     Free;
};

//
// The memory map is read into the image's own data: a pool buffer would be
// part of what it measures.
//
alignas (8) UINT8 mMemoryMap[64 * 1024];

POOL_PAGES CountPoolPages (VOID)
{
  POOL_PAGES Pages = {};
  UINTN      MapSize = sizeof mMemoryMap;
  UINTN      MapKey = 0;
  UINTN      DescriptorSize = 0;
  UINT32     DescriptorVersion = 0;
  Pages.Status = fixture::GetMemoryMapService (mBootServices) (&MapSize, (fixture::EFI_MEMORY_DESCRIPTOR *)mMemoryMap,
                                                               &MapKey, &DescriptorSize, &DescriptorVersion);
  if (EFI_ERROR (Pages.Status) || DescriptorSize < sizeof (fixture::EFI_MEMORY_DESCRIPTOR)) {
    return Pages;
  }
  for (UINTN Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
    const auto *Descriptor = (const fixture::EFI_MEMORY_DESCRIPTOR *)(mMemoryMap + Offset);
    switch (Descriptor->Type) {
    case EfiBootServicesData:
      Pages.BootServicesData += Descriptor->NumberOfPages;
      break;
    case EfiRuntimeServicesData:
      Pages.RuntimeServicesData += Descriptor->NumberOfPages;
      break;
    case EfiLoaderData:
      Pages.LoaderData += Descriptor->NumberOfPages;
      break;
    case EfiConventionalMemory:
      Pages.Free += Descriptor->NumberOfPages;
      break;
    default:
      break;
    }
  }
  return Pages;
}

VOID ReportPoolPages (const char *When, const POOL_PAGES &Pages)
{
  ReportLine ()
      .Text ("soak-pages when=")
      .Text (When)
      .Text (" status=")
      .Hex (Pages.Status, 16)
      .Text (" boot-data=")
      .Decimal (Pages.BootServicesData)
      .Text (" runtime-data=")
      .Decimal (Pages.RuntimeServicesData)
      .Text (" loader-data=")
      .Decimal (Pages.LoaderData)
      .Text (" free=")
      .Decimal (Pages.Free);
}

using GET_DESCRIPTION = EFI_STATUS (EFIAPI *) (REDFISH_INTERFACE_PROTOCOL *, UINTN *, UINT8 **);

struct SOAK_RUN {
  UINTN      Success;
  UINTN      NotReady;
  UINTN      Other;
  EFI_STATUS OtherStatus;     // the first status neither EFI_SUCCESS nor EFI_NOT_READY
  UINTN      Differing;       // successful calls whose description is not the run's first
  UINTN      BufferOnFailure; // failed calls that still set a buffer (not freed: not the caller's)
  UINTN      FreeFailed;
  UINTN      FirstSize;
  BOOLEAN    HaveFirst;
  UINT8      First[OEM_RESPONSE_SIZE];
};

/**
  Calls one description function SOAK_CALLS times as a consumer does,
  freeing every buffer it is handed, and sums up the outcomes.
**/
VOID SoakDescription (REDFISH_INTERFACE_PROTOCOL *Redfish, GET_DESCRIPTION GetDescription, SOAK_RUN *Run)
{
  for (UINTN Call = 0; Call < SOAK_CALLS; Call++) {
    UINTN      Size = 0;
    UINT8     *Data = nullptr;
    EFI_STATUS Status = GetDescription (Redfish, &Size, &Data);
    if (EFI_ERROR (Status)) {
      if (Status == EFI_NOT_READY) {
        Run->NotReady++;
      } else if (Run->Other++ == 0) {
        Run->OtherStatus = Status;
      }
      if (Data != nullptr) {
        Run->BufferOnFailure++;
      }
      continue;
    }
    Run->Success++;
    if (!Run->HaveFirst && Data != nullptr && Size <= sizeof Run->First) {
      Run->HaveFirst = TRUE;
      Run->FirstSize = Size;
      mBootServices->CopyMem (Run->First, Data, Size);
    } else if (Data == nullptr || !Run->HaveFirst || Size != Run->FirstSize || !SameBytes (Data, Run->First, Size)) {
      Run->Differing++;
    }
    if (Data != nullptr && EFI_ERROR (mBootServices->FreePool (Data))) {
      Run->FreeFailed++;
    }
  }
}

VOID ReportSoakRun (const char *Family, const SOAK_RUN &Run)
{
  ReportLine ()
      .Text ("soak-calls family=")
      .Text (Family)
      .Text (" calls=")
      .Decimal (Run.Success + Run.NotReady + Run.Other)
      .Text (" success=")
      .Decimal (Run.Success)
      .Text (" not-ready=")
      .Decimal (Run.NotReady)
      .Text (" other=")
      .Decimal (Run.Other)
      .Text (" other-status=")
      .Hex (Run.OtherStatus)
      .Text (" differing=")
      .Decimal (Run.Differing)
      .Text (" buffer-on-failure=")
      .Decimal (Run.BufferOnFailure)
      .Text (" free-failed=")
      .Decimal (Run.FreeFailed)
      .Text (" size=")
      .Decimal (Run.FirstSize)
      .Text (" bytes=")
      .Bytes (Run.HaveFirst ? Run.First : nullptr, Run.FirstSize);
}

//
// Kept out of the stack: each holds a copy of a description.
//
SOAK_RUN mSoakIpv4;
SOAK_RUN mSoakIpv6;

/**
  Both soak runs between memory-map counts. Nothing is reported until the
  last count: a report line goes through the console, whose own pool use
  is not the driver's.
**/
VOID Soak (REDFISH_INTERFACE_PROTOCOL *Redfish)
{
  // The transport fixture's line per transfer would be most of the run.
  KCS_FIXTURE_TRACE_PROTOCOL *Trace = nullptr;
  EFI_STATUS TraceStatus = mBootServices->LocateProtocol (&gKcsFixtureTraceProtocolGuid, NULL, (VOID **)&Trace);
  if (!EFI_ERROR (TraceStatus)) {
    Trace->SetTransferTrace (FALSE);
  }
  POOL_PAGES Before = CountPoolPages ();
  SoakDescription (Redfish, Redfish->IPv4GetDescription, &mSoakIpv4);
  POOL_PAGES AfterIpv4 = CountPoolPages ();
  SoakDescription (Redfish, Redfish->IPv6GetDescription, &mSoakIpv6);
  POOL_PAGES AfterIpv6 = CountPoolPages ();
  if (!EFI_ERROR (TraceStatus)) {
    Trace->SetTransferTrace (TRUE);
  }
  ReportLine ().Text ("soak-kcs-trace status=").Hex (TraceStatus, 16);

  ReportPoolPages ("before", Before);
  ReportPoolPages ("after-ipv4", AfterIpv4);
  ReportPoolPages ("after-ipv6", AfterIpv6);
  ReportSoakRun ("ipv4", mSoakIpv4);
  ReportSoakRun ("ipv6", mSoakIpv6);
}

/**
  Runs the protocol's three services as a consumer does.

  @param[in]  TryUnload  Afterwards, try to unload the driver and use it again.
  @param[in]  Dispatch   Report where the driver's image came from.
  @param[in]  BadCall    Also make a call the driver must refuse.
  @param[in]  SoakCalls  Then call both description functions SOAK_CALLS
                         times each and count pool pages around the calls.

  @retval VERDICT_COMPLETED    Every call was made and reported.
  @retval VERDICT_NO_PROTOCOL  The Redfish interface protocol is absent.
**/
UINT8 ExerciseRedfishInterface (BOOLEAN TryUnload, BOOLEAN Dispatch, BOOLEAN BadCall, BOOLEAN SoakCalls)
{
  EFI_DEBUG_MASK_PROTOCOL *DebugMask = nullptr;
  EFI_STATUS Status = mBootServices->LocateProtocol (&gEfiDebugMaskProtocolGuid, NULL, (VOID **)&DebugMask);
  UINTN      Mask = 0;
  if (!EFI_ERROR (Status)) {
    Status = DebugMask->GetDebugMask (DebugMask, &Mask);
  }
  ReportLine ().Text ("debugmask status=").Hex (Status, 16).Text (" mask=").Hex (Mask, 8);

  REDFISH_INTERFACE_PROTOCOL *Redfish = nullptr;
  Status = mBootServices->LocateProtocol (&gRedfishInterfaceProtocolGuid, NULL, (VOID **)&Redfish);
  if (EFI_ERROR (Status) || Redfish == NULL) {
    ReportLine ().Text ("redfish-protocol status=").Hex (Status, 16);
    return VERDICT_NO_PROTOCOL;
  }

  ReportLine ().Text ("version=").Hex (Redfish->GetVersion (Redfish), 8);

  UINTN  Size = 0;
  UINT8 *Data = nullptr;
  UINT64 Start = ClockTicks ();
  Status = Redfish->IPv4GetDescription (Redfish, &Size, &Data);
  ReportDescription ("ipv4", Status, Size, Data, MicrosecondsSince (Start));
  if (!EFI_ERROR (Status)) {
    // A second call must hand out a new buffer with the same bytes.
    UINTN      AgainSize = 0;
    UINT8     *Again = nullptr;
    EFI_STATUS AgainStatus = Redfish->IPv4GetDescription (Redfish, &AgainSize, &Again);
    BOOLEAN    Same = !EFI_ERROR (AgainStatus) && Again != NULL && AgainSize == Size && SameBytes (Again, Data, Size);
    ReportLine ()
        .Text ("ipv4-again status=")
        .Hex (AgainStatus, 16)
        .Text (" distinct=")
        .Decimal (Again != Data ? 1 : 0)
        .Text (" same=")
        .Decimal (Same ? 1 : 0);
    if (!EFI_ERROR (AgainStatus) && Again != NULL) {
      mBootServices->FreePool (Again);
    }
    if (Data != NULL) {
      mBootServices->FreePool (Data);
    }
  }

  Size = 0;
  Data = nullptr;
  Start = ClockTicks ();
  Status = Redfish->IPv6GetDescription (Redfish, &Size, &Data);
  ReportDescription ("ipv6", Status, Size, Data, MicrosecondsSince (Start));
  if (!EFI_ERROR (Status) && Data != NULL) {
    mBootServices->FreePool (Data);
  }

  if (BadCall) {
    ReportLine ().Text ("bad-call status=").Hex (Redfish->IPv4GetDescription (Redfish, nullptr, nullptr), 16);
  }
  if (SoakCalls) {
    Soak (Redfish);
  }
  if (Dispatch) {
    UINTN ImageCount = 0;
    ReportDispatch (SoleHandleWith (&gEfiDebugMaskProtocolGuid, &ImageCount));
  }
  if (TryUnload) {
    TryUnloadDriver (Redfish);
  }
  return VERDICT_COMPLETED;
}

/**
  Debug mode: sends the two OEM requests straight to the transport.

  @retval VERDICT_COMPLETED    Both requests were sent and reported.
  @retval VERDICT_NO_PROTOCOL  No transport is installed.
**/
UINT8 ExerciseTransport (VOID)
{
  OEM_IPMI_TRANSPORT_PROTOCOL *Transport = nullptr;
  EFI_STATUS Status = mBootServices->LocateProtocol (&gOemIpmiTransportProtocolGuid, NULL, (VOID **)&Transport);
  if (EFI_ERROR (Status) || Transport == NULL) {
    ReportLine ().Text ("transport-protocol status=").Hex (Status, 16);
    return VERDICT_NO_PROTOCOL;
  }

  struct {
    const char *Name;
    UINT8       Request[4];
  } const Requests[] = {
      {"raw-ipv4", {0x9B, 0x80, 0x00, 0x00}},
      {"raw-ipv6", {0x08, 0x81, 0x00, 0x00}},
  };
  for (const auto &Request : Requests) {
    UINT8  Response[OEM_RESPONSE_SIZE] = {};
    UINT16 ResponseSize = OEM_RESPONSE_SIZE;
    UINT8  Bytes[4] = {Request.Request[0], Request.Request[1], Request.Request[2], Request.Request[3]};
    UINT64 Start = ClockTicks ();
    Status = Transport->SendOemCommand (Transport, Bytes, sizeof Bytes, Response, &ResponseSize);
    ReportDescription (Request.Name, Status, ResponseSize, Response, MicrosecondsSince (Start));
  }
  return VERDICT_COMPLETED;
}

} // namespace

/**
  Application entry.

  @retval EFI_SUCCESS  Always, when QEMU's exit device is absent.
**/
extern "C" EFI_STATUS EFIAPI RedfishConsumerEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  fixture::gReportSystemTable = SystemTable;
  mBootServices = SystemTable->BootServices;
  CalibrateClock ();

  BOOLEAN TransportMode = CommandLineHas (ImageHandle, "transport");
  ReportLine ().Text ("start mode=").Text (TransportMode ? "transport" : "driver");

  UINT8 Verdict =
      TransportMode
          ? ExerciseTransport ()
          : ExerciseRedfishInterface (CommandLineHas (ImageHandle, "unload"), CommandLineHas (ImageHandle, "dispatch"),
                                      CommandLineHas (ImageHandle, "bad-call"), CommandLineHas (ImageHandle, "soak"));

  ReportUart (COM1_BASE);
  ReportUart (COM2_BASE);
  ReportLine ().Text ("done");

  fixture::EndRun (Verdict);
  return EFI_SUCCESS;
}
