/** @file
  Test fixture: an OEM IPMI transport over the KCS system interface
  (IPMI v2.0, chapter 9) of QEMU's isa-ipmi-kcs device.

  One OEM request becomes a series of IPMI messages, NetFn OEM (0x30),
  Cmd = low byte of the request's command word; request data = the OEM
  request bytes followed by a one-byte offset into the OEM response. The
  BMC answers each message with a completion code and the next chunk of
  the response (at most 32 bytes, what the simulator lets a handler
  return). A chunk shorter than 32 bytes ends the response; a response
  that ends before the length its own header states (6 header bytes plus
  DataLength, as far as the caller's buffer reaches) was cut short by the
  BMC and fails with EFI_DEVICE_ERROR, traced as "KCS-SHORT cmd=0x<hex>
  received=0x<hex> expected=0x<hex>".

  Time limit: every wait on the interface is bounded by KCS_WAIT_LIMIT_US
  (1 s) of stalls. A transfer ends at the first wait that runs out; the
  error exit after it waits at most once more, also up to 1 s, and gives
  up at its own first timeout. So SendOemCommand returns within about 2 s
  (plus the time of the chunks answered before the fault) whatever the
  BMC does, and the boot never hangs on the interface.

  A wrong KCS state: the state bits are QEMU's KCS model's own, which no
  BMC behaviour reaches. At load the fixture asks the BMC module for its
  fault plan (NetFn OEM, Cmd OEM_FAULT_PLAN_CMD; answer: completion code,
  then per fault the command byte, the first chunk offset and the state);
  for a planned transfer it shows that state, on the BMC's behalf, in the
  first status it reads after the request, as an interface in that state
  would. A BMC without the plan command answers with an error, and no
  fault is planned.

  Self-contained: no platform libraries, only the CPU instruction layer.
  Each transfer is traced on the debug console port as
  "KCS-FIXTURE cmd=0x<hex> offset=0x<hex> status=0x<hex> cc=0x<hex>
  len=0x<hex>" (cc=0xffff: no response), a failed one's error exit as
  "KCS-ABORT step=<n> status=0x<hex> state=<n>" (step 0: the interface is
  idle again; otherwise the wait of the exit that ran out, and the state
  last seen), and the fault plan at load as "KCS-PLAN faults=<n>" with
  " cmd=0x<hex> from=0x<hex> state=<n>" per fault. The per-transfer line
  can be turned off (KCS_FIXTURE_TRACE_PROTOCOL, Common/KcsFixtureTrace.h).
**/
#include "../Common/DebugConsole.h"
#include "../Common/KcsFixtureTrace.h"
#include <Uefi.h>
#include <Platform/CpuInstructions.h>
#include <Protocol/OemIpmiTransport.h>

extern "C" EFI_GUID gOemIpmiTransportProtocolGuid = OEM_IPMI_TRANSPORT_PROTOCOL_GUID;
extern "C" EFI_GUID gKcsFixtureTraceProtocolGuid = KCS_FIXTURE_TRACE_PROTOCOL_GUID;

namespace {

using fixture::TraceDecimal;
using fixture::TraceHex;
using fixture::TraceText;

EFI_BOOT_SERVICES *mBootServices;
BOOLEAN            mTraceTransfers = TRUE;

//
// KCS registers of QEMU's isa-ipmi-kcs (base 0xCA2).
//
constexpr UINT16 R_KCS_DATA = 0xCA2;    // data in / data out
constexpr UINT16 R_KCS_STATUS = 0xCA3;  // read: status
constexpr UINT16 R_KCS_COMMAND = 0xCA3; // write: control code

constexpr UINT8 B_KCS_STATUS_OBF = 0x01;   // output buffer full: BMC placed a byte in data out
constexpr UINT8 B_KCS_STATUS_IBF = 0x02;   // input buffer full: BMC has not taken the last write
constexpr UINT8 B_KCS_STATUS_STATE = 0xC0; // S1:S0
constexpr UINT8 N_KCS_STATUS_STATE = 6;

enum class KcsState : UINT8 { Idle = 0, Read = 1, Write = 2, Error = 3 };

enum KcsControlCode : UINT8 {
  KCS_CC_GET_STATUS_ABORT = 0x60,
  KCS_CC_WRITE_START = 0x61,
  KCS_CC_WRITE_END = 0x62,
  KCS_CC_READ = 0x68,
};

//
// Bounded waits: a byte handshake takes microseconds; a BMC response comes
// through QEMU's socket to the simulator, so it is given a whole second.
//
constexpr UINTN KCS_POLL_INTERVAL_US = 10;
constexpr UINTN KCS_WAIT_LIMIT_US = 1000000;

//
// The OEM message format spoken with the BMC module.
//
constexpr UINT8  IPMI_NETFN_OEM = 0x30;
constexpr UINT8  OEM_CHUNK_SIZE = 32;
constexpr UINTN  OEM_MAX_REQUEST_SIZE = 8;
constexpr UINT16 OEM_MAX_RESPONSE = 0xFF;  // the chunk offset is one byte
constexpr UINTN  IPMI_HEADER_SIZE = 2;     // NetFn/LUN, Cmd
constexpr UINTN  IPMI_RSP_HEADER_SIZE = 3; // NetFn/LUN, Cmd, completion code
constexpr UINTN  IPMI_MAX_REQUEST = IPMI_HEADER_SIZE + OEM_MAX_REQUEST_SIZE + 1;
constexpr UINTN  IPMI_MAX_RESPONSE = IPMI_RSP_HEADER_SIZE + OEM_CHUNK_SIZE;
constexpr UINTN  OEM_RECORD_HEADER_SIZE = 6; // 2 bytes not examined, DataLength, ResultCode
constexpr UINTN  OEM_RECORD_LENGTH = 2;      // DataLength, little-endian

//
// The BMC module's fault plan: KCS states to show on its behalf.
//
constexpr UINT8 OEM_FAULT_PLAN_CMD = 0xF0;
constexpr UINTN MAX_PLANNED_FAULTS = 2;
constexpr UINTN PLANNED_FAULT_SIZE = 3; // command byte, first chunk offset, state

struct KCS_STATE_FAULT {
  UINT8 Cmd;
  UINT8 FromOffset;
  UINT8 State;
};

KCS_STATE_FAULT mPlannedFaults[MAX_PLANNED_FAULTS];
UINTN           mPlannedFaultCount;

//
// Set for the transfer in progress when the plan has it show a state.
//
BOOLEAN mShowState;
UINT8   mShownState;

KcsState ReadState (UINT8 Status)
{
  return (KcsState)((Status & B_KCS_STATUS_STATE) >> N_KCS_STATUS_STATE);
}

/**
  Polls the status register until (Status & Mask) == Value.

  @param[in]  Mask    Status bits to test.
  @param[in]  Value   Their awaited value.
  @param[out] Status  The last status read.

  @retval EFI_SUCCESS  The bits reached Value.
  @retval EFI_TIMEOUT  They did not within KCS_WAIT_LIMIT_US.
**/
EFI_STATUS WaitStatus (UINT8 Mask, UINT8 Value, UINT8 *Status)
{
  for (UINTN Waited = 0; Waited <= KCS_WAIT_LIMIT_US; Waited += KCS_POLL_INTERVAL_US) {
    *Status = CpuPortIn8 (R_KCS_STATUS);
    if ((*Status & Mask) == Value) {
      return EFI_SUCCESS;
    }
    mBootServices->Stall (KCS_POLL_INTERVAL_US);
  }
  return EFI_TIMEOUT;
}

/**
  Waits until the BMC has taken the last write and checks the state.

  @retval EFI_SUCCESS       IBF clear and the interface in Expected state.
  @retval EFI_TIMEOUT       IBF stayed set.
  @retval EFI_DEVICE_ERROR  The interface is in another state.
**/
EFI_STATUS WaitInputTaken (KcsState Expected)
{
  UINT8      Status;
  EFI_STATUS Result = WaitStatus (B_KCS_STATUS_IBF, 0, &Status);
  if (EFI_ERROR (Result)) {
    return Result;
  }
  return ReadState (Status) == Expected ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

VOID ClearObf (VOID)
{
  if ((CpuPortIn8 (R_KCS_STATUS) & B_KCS_STATUS_OBF) != 0) {
    (VOID) CpuPortIn8 (R_KCS_DATA);
  }
}

/**
  Error exit: aborts a transfer in progress and brings the interface back
  to idle, so the next request starts clean. Every wait is bounded, and
  the exit gives up at the first one that runs out; the caller has
  already failed, the outcome is only traced.

  @param[out]  LastStatus  The last status read.

  @return  0 when the interface is idle again, otherwise the number of the
           wait that ran out or found the wrong state (1 to 5).
**/
UINTN KcsErrorExit (UINT8 *LastStatus)
{
  UINT8 &Status = *LastStatus;
  Status = CpuPortIn8 (R_KCS_STATUS);
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_IBF, 0, &Status))) {
    return 1;
  }
  CpuPortOut8 (R_KCS_COMMAND, KCS_CC_GET_STATUS_ABORT);
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_IBF, 0, &Status))) {
    return 2;
  }
  ClearObf ();
  CpuPortOut8 (R_KCS_DATA, 0x00);
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_IBF, 0, &Status)) || ReadState (Status) != KcsState::Read) {
    return 3;
  }
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_OBF, B_KCS_STATUS_OBF, &Status))) {
    return 4;
  }
  (VOID) CpuPortIn8 (R_KCS_DATA); // the error status code
  CpuPortOut8 (R_KCS_DATA, KCS_CC_READ);
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_IBF, 0, &Status)) || ReadState (Status) != KcsState::Idle) {
    return 5;
  }
  if (EFI_ERROR (WaitStatus (B_KCS_STATUS_OBF, B_KCS_STATUS_OBF, &Status))) {
    return 5;
  }
  (VOID) CpuPortIn8 (R_KCS_DATA); // dummy byte
  return 0;
}

/**
  Writes one byte of the write phase, a control code or a data byte, and
  waits until the BMC has taken it.

  @param[in]  Register  R_KCS_COMMAND or R_KCS_DATA.
  @param[in]  Byte      The byte to write.

  @retval EFI_SUCCESS       Taken, and the interface still in the write state.
  @retval EFI_TIMEOUT       The BMC did not take the byte.
  @retval EFI_DEVICE_ERROR  The interface left the write state.
**/
EFI_STATUS KcsWriteByte (UINT16 Register, UINT8 Byte)
{
  CpuPortOut8 (Register, Byte);
  EFI_STATUS Result = WaitInputTaken (KcsState::Write);
  if (EFI_ERROR (Result)) {
    return Result;
  }
  ClearObf ();
  return EFI_SUCCESS;
}

/**
  Write phase of one KCS transfer: WRITE_START, all bytes but the last,
  WRITE_END, the last byte.

  @retval EFI_SUCCESS       The message was handed to the BMC.
  @retval EFI_TIMEOUT       The BMC did not take a byte.
  @retval EFI_DEVICE_ERROR  The interface left the write state.
**/
EFI_STATUS KcsWriteMessage (CONST UINT8 *Message, UINTN Length)
{
  UINT8      Status;
  EFI_STATUS Result = WaitStatus (B_KCS_STATUS_IBF, 0, &Status);
  if (EFI_ERROR (Result)) {
    return Result;
  }
  ClearObf ();

  Result = KcsWriteByte (R_KCS_COMMAND, KCS_CC_WRITE_START);
  if (EFI_ERROR (Result)) {
    return Result;
  }
  for (UINTN Index = 0; Index + 1 < Length; Index++) {
    Result = KcsWriteByte (R_KCS_DATA, Message[Index]);
    if (EFI_ERROR (Result)) {
      return Result;
    }
  }
  Result = KcsWriteByte (R_KCS_COMMAND, KCS_CC_WRITE_END);
  if (EFI_ERROR (Result)) {
    return Result;
  }

  CpuPortOut8 (R_KCS_DATA, Message[Length - 1]);
  return EFI_SUCCESS;
}

/**
  Read phase of one KCS transfer: one byte per READ handshake until the
  BMC goes idle.

  @param[out] Buffer  Receives the response message.
  @param[in]  Room    Size of Buffer.
  @param[out] Length  Number of bytes received.

  @retval EFI_SUCCESS           A complete response is in Buffer.
  @retval EFI_TIMEOUT           The BMC stopped answering.
  @retval EFI_DEVICE_ERROR      The interface entered the error state.
  @retval EFI_BUFFER_TOO_SMALL  The response is longer than Room.
**/
EFI_STATUS KcsReadMessage (UINT8 *Buffer, UINTN Room, UINTN *Length)
{
  UINT8      Status;
  EFI_STATUS Result;

  *Length = 0;
  for (;;) {
    Result = WaitStatus (B_KCS_STATUS_IBF, 0, &Status);
    if (EFI_ERROR (Result)) {
      return Result;
    }
    if (mShowState) {
      mShowState = FALSE;
      Status = (UINT8)((Status & ~B_KCS_STATUS_STATE) | (mShownState << N_KCS_STATUS_STATE));
    }
    KcsState State = ReadState (Status);
    if (State == KcsState::Idle) {
      Result = WaitStatus (B_KCS_STATUS_OBF, B_KCS_STATUS_OBF, &Status);
      if (EFI_ERROR (Result)) {
        return Result;
      }
      (VOID) CpuPortIn8 (R_KCS_DATA); // dummy byte closing the transfer
      return EFI_SUCCESS;
    }
    if (State != KcsState::Read) {
      return EFI_DEVICE_ERROR;
    }
    Result = WaitStatus (B_KCS_STATUS_OBF, B_KCS_STATUS_OBF, &Status);
    if (EFI_ERROR (Result)) {
      return Result;
    }
    UINT8 Byte = CpuPortIn8 (R_KCS_DATA);
    if (*Length == Room) {
      return EFI_BUFFER_TOO_SMALL;
    }
    Buffer[(*Length)++] = Byte;
    CpuPortOut8 (R_KCS_DATA, KCS_CC_READ);
  }
}

/**
  One IPMI request/response over KCS, with the error exit on failure.

  @retval EFI_SUCCESS  Response holds a response of ResponseLength bytes.
  @retval other        The status of the failed phase.
**/
EFI_STATUS KcsTransfer (CONST UINT8 *Request, UINTN RequestLength, UINT8 *Response, UINTN Room, UINTN *ResponseLength)
{
  EFI_STATUS Status = KcsWriteMessage (Request, RequestLength);
  if (!EFI_ERROR (Status)) {
    Status = KcsReadMessage (Response, Room, ResponseLength);
  }
  // An interface that went idle before a whole response header may have
  // left bytes unread: it gets the error exit too.
  if (!EFI_ERROR (Status) && *ResponseLength < IPMI_RSP_HEADER_SIZE) {
    Status = EFI_DEVICE_ERROR;
  }
  mShowState = FALSE;
  if (EFI_ERROR (Status)) {
    UINT8 Last;
    UINTN Step = KcsErrorExit (&Last);
    TraceText ("KCS-ABORT step=");
    TraceDecimal (Step);
    TraceText (" status=0x");
    TraceHex (Last);
    TraceText (" state=");
    TraceDecimal ((UINT8)ReadState (Last));
    TraceText ("\n");
  }
  return Status;
}

/**
  Whether the fault plan has the transfer of command Cmd at Offset show a
  KCS state, and which.
**/
VOID PlanTransfer (UINT8 Cmd, UINT16 Offset)
{
  for (UINTN Index = 0; Index < mPlannedFaultCount; Index++) {
    if (mPlannedFaults[Index].Cmd == Cmd && Offset >= mPlannedFaults[Index].FromOffset) {
      mShowState = TRUE;
      mShownState = mPlannedFaults[Index].State;
    }
  }
}

/**
  Asks the BMC module for its fault plan and keeps it. Any failure (no
  BMC, a BMC without the command) leaves the plan empty.
**/
VOID ReadFaultPlan (VOID)
{
  CONST UINT8 Request[IPMI_HEADER_SIZE] = {(UINT8)(IPMI_NETFN_OEM << 2), OEM_FAULT_PLAN_CMD};
  UINT8       Response[IPMI_MAX_RESPONSE];
  UINTN       Length = 0;

  mPlannedFaultCount = 0;
  if (!EFI_ERROR (KcsTransfer (Request, sizeof Request, Response, sizeof Response, &Length)) &&
      Length >= IPMI_RSP_HEADER_SIZE && Response[2] == 0) {
    for (UINTN At = IPMI_RSP_HEADER_SIZE; At + PLANNED_FAULT_SIZE <= Length && mPlannedFaultCount < MAX_PLANNED_FAULTS;
         At += PLANNED_FAULT_SIZE) {
      mPlannedFaults[mPlannedFaultCount++] = {Response[At], Response[At + 1], (UINT8)(Response[At + 2] & 3)};
    }
  }

  TraceText ("KCS-PLAN faults=");
  TraceDecimal (mPlannedFaultCount);
  for (UINTN Index = 0; Index < mPlannedFaultCount; Index++) {
    TraceText (" cmd=0x");
    TraceHex (mPlannedFaults[Index].Cmd);
    TraceText (" from=0x");
    TraceHex (mPlannedFaults[Index].FromOffset);
    TraceText (" state=");
    TraceDecimal (mPlannedFaults[Index].State);
  }
  TraceText ("\n");
}

/**
  OEM_IPMI_TRANSPORT_PROTOCOL.SendOemCommand over KCS, in chunks.

  @param[in]      This          Not used.
  @param[in]      Request       OEM request; bytes 0-1 are the command word.
  @param[in]      RequestSize   2 to OEM_MAX_REQUEST_SIZE.
  @param[out]     Response      Receives up to *ResponseSize bytes.
  @param[in,out]  ResponseSize  In: room in Response. Out: bytes received.

  @retval EFI_SUCCESS            The OEM response is in Response.
  @retval EFI_INVALID_PARAMETER  A NULL pointer or a bad RequestSize.
  @retval EFI_DEVICE_ERROR       The BMC answered with a completion code
                                 other than 0, or a malformed message, or
                                 a response shorter than its header says,
                                 or the interface went to the wrong state.
  @retval EFI_TIMEOUT            The interface did not answer in time.
**/
EFI_STATUS EFIAPI SendOemCommand (IN OEM_IPMI_TRANSPORT_PROTOCOL *This, IN UINT8 *Request, IN UINTN RequestSize,
                                  OUT UINT8 *Response, IN OUT UINT16 *ResponseSize)
{
  if (Request == NULL || Response == NULL || ResponseSize == NULL || RequestSize < 2 ||
      RequestSize > OEM_MAX_REQUEST_SIZE) {
    return EFI_INVALID_PARAMETER;
  }

  UINT8 Message[IPMI_MAX_REQUEST];
  Message[0] = (UINT8)(IPMI_NETFN_OEM << 2); // LUN 0
  Message[1] = Request[0];
  for (UINTN Index = 0; Index < RequestSize; Index++) {
    Message[IPMI_HEADER_SIZE + Index] = Request[Index];
  }
  UINTN MessageLength = IPMI_HEADER_SIZE + RequestSize + 1;

  UINT16 Room = *ResponseSize < OEM_MAX_RESPONSE ? *ResponseSize : OEM_MAX_RESPONSE;
  UINT16 Received = 0;
  while (Received < Room) {
    UINT8 Chunk[IPMI_MAX_RESPONSE];
    UINTN ChunkLength;

    Message[MessageLength - 1] = (UINT8)Received;
    PlanTransfer (Message[1], Received);
    EFI_STATUS Status = KcsTransfer (Message, MessageLength, Chunk, sizeof Chunk, &ChunkLength);
    BOOLEAN    Answered = !EFI_ERROR (Status) && ChunkLength >= IPMI_RSP_HEADER_SIZE;

    if (mTraceTransfers || !Answered) {
      TraceText ("KCS-FIXTURE cmd=0x");
      TraceHex (Message[1]);
      TraceText (" offset=0x");
      TraceHex (Received);
      TraceText (" status=0x");
      TraceHex (Status);
      TraceText (" cc=0x");
      TraceHex (Answered ? Chunk[2] : 0xFFFF);
      TraceText (" len=0x");
      TraceHex (Answered ? ChunkLength - IPMI_RSP_HEADER_SIZE : 0);
      TraceText ("\n");
    }

    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (ChunkLength < IPMI_RSP_HEADER_SIZE || Chunk[0] != (UINT8)((IPMI_NETFN_OEM + 1) << 2) ||
        Chunk[1] != Message[1]) {
      return EFI_DEVICE_ERROR;
    }
    if (Chunk[2] != 0) {
      return EFI_DEVICE_ERROR;
    }

    UINTN Data = ChunkLength - IPMI_RSP_HEADER_SIZE;
    for (UINTN Index = 0; Index < Data && Received < Room; Index++) {
      Response[Received++] = Chunk[IPMI_RSP_HEADER_SIZE + Index];
    }
    if (Data < OEM_CHUNK_SIZE) {
      break;
    }
  }

  //
  // The OEM response states its own length (DataLength after the two
  // leading bytes): one that ends before it, with room left, was cut short.
  //
  if (Received < Room) {
    UINTN Expected = OEM_RECORD_HEADER_SIZE;
    if (Received >= OEM_RECORD_HEADER_SIZE) {
      Expected += (UINTN)Response[OEM_RECORD_LENGTH] | ((UINTN)Response[OEM_RECORD_LENGTH + 1] << 8);
    }
    if (Expected > Room) {
      Expected = Room;
    }
    if (Received < Expected) {
      TraceText ("KCS-SHORT cmd=0x");
      TraceHex (Message[1]);
      TraceText (" received=0x");
      TraceHex (Received);
      TraceText (" expected=0x");
      TraceHex (Expected);
      TraceText ("\n");
      return EFI_DEVICE_ERROR;
    }
  }

  *ResponseSize = Received;
  return EFI_SUCCESS;
}

OEM_IPMI_TRANSPORT_PROTOCOL mTransport = {
    {NULL, NULL, NULL, NULL, NULL},
    SendOemCommand,
};

VOID EFIAPI SetTransferTrace (BOOLEAN On)
{
  mTraceTransfers = On;
}

KCS_FIXTURE_TRACE_PROTOCOL mTrace = {SetTransferTrace};

} // namespace

/**
  Image entry: installs the transport on a new handle.

  @retval EFI_SUCCESS  The transport is installed.
  @return              The installation's error status.
**/
extern "C" EFI_STATUS EFIAPI IpmiKcsTransportEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_HANDLE Handle = NULL;

  mBootServices = SystemTable->BootServices;
  ReadFaultPlan ();
  return mBootServices->InstallMultipleProtocolInterfaces (&Handle, &gOemIpmiTransportProtocolGuid, &mTransport,
                                                           &gKcsFixtureTraceProtocolGuid, &mTrace, NULL);
}
