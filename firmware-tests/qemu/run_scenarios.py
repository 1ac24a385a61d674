#!/usr/bin/env python3
"""The QEMU + OVMF scenarios of the Redfish interface driver: what each
boot is given (a Boot declaration) and what it must show (its checks).
How a boot is run, and what it leaves behind, is runner.py.

Usage: run_scenarios.py [--transport T.efi] [--consumer C.efi] [--bmc-module M.so]
                        [--driver D.efi] [--debug-output O.efi] [--host-info H.efi]
                        [--secure-boot-loader L.efi] [--work-dir DIR] [--show]
                        [--baud RATE] [--level MASK] [--ipv4 FILE] [--ipv6 FILE] SCENARIO...
       run_scenarios.py --list
Every image defaults to where the firmware preset builds it (under
build/firmware). A dispatched scenario takes each driver's firmware file
from beside its image (D.ffs next to D.efi). --baud, --level, --ipv4 and
--ipv6 replace the named scenarios' own settings (scripts/demo); only the
scenarios whose checks follow them take them (--list marks those).
"""

import dataclasses
import ipaddress
import re
import sys
import uuid

import runner
from board_view import describe_line, firmware_file_faults, line_format, qemu_parameters
from runner import (BAUD_115200, BAUD_19200, BAUD_57600, BAUD_9600, EXIT_COMPLETED, EXIT_NO_PROTOCOL,
                    LEVEL_ERROR_AND_INFO, Boot, baud_rate, cmos_bytes, dispatched_boot_trace, driver_trace,
                    parameter_lines, parse_host_info_report, uart_line_settings)

EFI_SUCCESS = 0
EFI_INVALID_PARAMETER = 0x8000000000000002
EFI_NOT_READY = 0x8000000000000006
EFI_UNSUPPORTED = 0x8000000000000003
EFI_ACCESS_DENIED = 0x800000000000000F
EFI_NOT_FOUND = 0x800000000000000E

LEVEL_ERROR_ONLY = 0x80000000
DEBUG_ERROR = 0x80000000
DEBUG_INFO = 0x00000040
LINE_8N1 = 0x03

IPV4_EXIT_LINE = "IPv4GetDescription: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status={}\r\n"
IPV6_EXIT_LINE = "IPv6GetDescription: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status={}\r\n"
TRANSPORT_ERROR_LINE = "Error !!! OXA Get Redfish Data ({}) returns an error. Status={}\r\n"
INVALID_PARAMETERS_LINE = "IPv4GetDescription: Exit, Error! Invalid input parameters\r\n"
INVALID_LENGTH_LINE = "Error !!! OXA Get Redfish Data ({}) returns an invalid data length. DataLength={}\r\n"
SERIAL_START_FAILED_LINE = "SerialPortInitialize: Device Error, no serial debug output\r\n"

# File GUIDs of the firmware files (the driver's, and the two fixtures' of
# firmware-tests/qemu/CMakeLists.txt), as the consumer reports them.
DRIVER_FILE = "282164e4-153f-4353-9030-0641601f5e7d"
TRANSPORT_FILE = "db82a205-d8b3-464d-9381-9883e60ce7ae"
DEBUG_OUTPUT_FILE = "82b6f6fa-d467-41f8-9d46-42092a7f7546"
DRIVER_NAME = "TolvexRedfishInterfaceDxe"


# --------------------------------------------------------------------------
# Checks shared by the scenarios
# --------------------------------------------------------------------------

def check_completed(c, r, exit_code=EXIT_COMPLETED):
    """The two signals together: the completion line and the exit status."""
    c.check("boot finished before the hard timeout", not r.timed_out, f"killed after {r.timeout_s:.0f} s")
    c.check("consumer wrote its completion line", "done" in r.report, f"report: {r.report}")
    c.equal("QEMU exit status is the consumer's verdict", r.exit_code, exit_code)


def check_description(c, r, family, expect_status=EFI_SUCCESS):
    """The consumer's ipv4/ipv6 line: the status, and on success the bytes
    the BMC module served for that family."""
    line = r.field(family)
    if not c.check(f"{family}: consumer reported the call", line is not None, f"report: {r.report}"):
        return
    c.equal(f"{family}: status", line["status"], f"{expect_status:016x}")
    if expect_status == EFI_SUCCESS:
        served = r.served(family)
        c.equal(f"{family}: size is what the BMC served", int(line["size"]), len(served) // 2)
        c.equal(f"{family}: bytes are exactly what the BMC served", line["bytes"], served)


def check_version_and_descriptions(c, r, ipv4_calls, ipv6_calls=1):
    """GetVersion, both descriptions as served, and the BMC's view of the
    requests."""
    version = r.field("version")
    c.equal("GetVersion", version and version["version"], "01000000")
    check_description(c, r, "ipv4")
    check_description(c, r, "ipv6")
    check_served_requests(c, r, "ipv4", ipv4_calls)
    check_served_requests(c, r, "ipv6", ipv6_calls)


REQUESTS = {"ipv4": "9b800000", "ipv6": "08810000"}
CHUNK = 32
RESPONSE_HEADER = 6  # 2 bytes not examined, DataLength, ResultCode


def chunk_offsets(size):
    """Where the transport asks for chunks of a response holding size
    description bytes: 32 at a time until one comes back short (the
    standard 66- and 106-byte records take 3 and 4 chunks)."""
    return list(range(0, RESPONSE_HEADER + size + 1, CHUNK))


def check_served_requests(c, r, family, calls):
    """calls requests for the family, each in the chunks its served
    description takes."""
    check_requests(c, r, family, REQUESTS[family], chunk_offsets(len(r.served(family)) // 2) * calls)


def check_requests(c, r, family, request_hex, offsets):
    """The BMC saw the driver's request bytes, chunk by chunk."""
    seen = [re.search(r"data=([0-9a-f]+)", l).group(1) for l in r.bmc_requests(family)]
    expected = [request_hex + f"{o:02x}" for o in offsets]
    c.equal(f"{family}: BMC received request {request_hex} at chunk offsets {offsets}", seen, expected)


def check_uarts(c, r, divisor, lcr=None, whose=None):
    """What the consumer reads back of both UARTs: the driver's line
    control (lcr None) or another's (whose says whose)."""
    lcr = r.settings.line_control if lcr is None else lcr
    whose = whose or r.settings.line_reason()
    for port in ("3f8", "2f8"):
        lines = [l for l in r.report if l.startswith(f"uart port={port} ")]
        c.equal(f"UART {port} holds LCR 0x{lcr:02X} ({line_format(lcr)}: {whose}) and divisor {divisor}", lines,
                [f"uart port={port} lcr={lcr:02x} divisor={divisor:04x}"])


def how_often(times):
    return {0: "0 times", 1: "once"}.get(times, f"{times} times")


def check_refused_call(c, r):
    """The consumer's one call with null pointers is refused."""
    bad = r.field("bad-call")
    c.equal("IPv4GetDescription with null pointers: EFI_INVALID_PARAMETER",
            bad and int(bad["status"], 16), EFI_INVALID_PARAMETER)


def check_line_on_both_ports(c, r, line, times=1):
    shown = line.replace("\r\n", "\\r\\n")
    c.equal(f"COM1 carries \"{shown}\" {how_often(times)}", r.com1.count(line), times)
    c.equal(f"COM2 carries \"{shown}\" {how_often(times)}", r.com2.count(line), times)


def shown_at(r, message_level):
    """How often one message of message_level reaches the serial lines: the
    driver's call-site gates and its level (the CMOS level of the boot,
    unless its settings fix the level)."""
    return r.settings.serial_times(message_level, r.boot.debug_level)


def check_level(c, r):
    """The Debug Mask protocol reports the level the driver's settings and
    the boot's CMOS give, and says why."""
    mask = r.field("debugmask")
    expected = r.settings.level(r.boot.debug_level)
    c.equal(f"Debug Mask reports the {r.settings.level_reason(r.boot.debug_level)}",
            mask and f"0x{int(mask['mask'], 16):08X}", f"0x{expected:08X}")


def check_line_on_both_ports_at(c, r, line, message_level, times=1):
    """A driver line of message_level, issued times times, on both ports as
    often as the gates let it through; the reason is in the check's name."""
    shown = shown_at(r, message_level)
    why = r.settings.gate_reason(message_level, r.boot.debug_level)
    text = line.replace("\r\n", "\\r\\n")
    for port, serial in (("COM1", r.com1), ("COM2", r.com2)):
        c.equal(f"{port} carries \"{text}\" {how_often(times * shown)} ({why})", serial.count(line), times * shown)


def check_driver_uart_rate(c, r):
    """What the driver did to both UARTs while it loaded, at the rate
    that the boot's CMOS 0x6F selects and the line control of its
    settings: kept them when OVMF's console had them that way already
    (115200 8N1), programmed them otherwise (each UART told apart by port
    in the trace); and what the consumer reads back."""
    boot = r.boot
    rate = baud_rate(boot.baud_select)
    lcr = r.settings.line_control
    check_uarts(c, r, 115200 // rate)
    before, during = driver_trace(r)
    if not c.check("trace markers around the driver's load found", during is not None):
        return
    wanted = qemu_parameters(lcr, rate)
    if rate == 115200 and lcr == LINE_8N1 and boot.uart_line_control_before_driver is None:
        params = parameter_lines(during)
        c.check("at 115200 8N1 already, the driver keeps both UARTs at 115200 8N1",
                all(p == wanted for p in params), f"{params}")
        return
    if (rate, lcr) != (115200, LINE_8N1):
        c.equal(f"OVMF itself never sets {wanted} (baseline)", [p for p in parameter_lines(before) if p == wanted],
                [])
    if not c.check("the trace has every port write (Boot.trace_port_writes)", boot.trace_port_writes):
        return
    expected = describe_line("?", lcr, 115200 // rate).split(": ", 1)[1]
    for uart, settings in uart_line_settings(during).items():
        programmed = [describe_line(uart, l, 115200 // s) for s, l in settings]
        c.equal(f"while the driver loaded, {uart} was programmed once: {expected} ({r.settings.line_reason()}, "
                f"CMOS 0x6F {boot.baud_select:#04x})", programmed, [describe_line(uart, lcr, 115200 // rate)])


# --------------------------------------------------------------------------
# Scenarios
# --------------------------------------------------------------------------

def scenario_kcs_transport(c, r):
    """KCS path alone: the consumer calls the transport fixture directly."""
    check_completed(c, r)
    for family, request, key in (("ipv4", "9b800000", "raw-ipv4"), ("ipv6", "08810000", "raw-ipv6")):
        line = r.field(key)
        if not c.check(f"{key}: reported", line is not None, f"report: {r.report}"):
            continue
        served = r.served(family)
        size = len(served) // 2
        # Two bytes not examined, DataLength (LE u16), ResultCode 0.
        header = "0000" + size.to_bytes(2, "little").hex() + "0000"
        c.equal(f"{key}: transport success", int(line["status"], 16), EFI_SUCCESS)
        c.equal(f"{key}: record = header + served bytes", line["bytes"], header + served)
        record = 6 + size
        check_requests(c, r, family, request, list(range(0, record + 1, 32)))


def scenario_happy_path(c, r):
    check_completed(c, r)
    mask = r.field("debugmask")
    c.check("Debug Mask protocol located", mask is not None and int(mask["status"], 16) == EFI_SUCCESS, f"{mask}")
    check_level(c, r)
    version = r.field("version")
    c.equal("GetVersion", version and version["version"], "01000000")
    check_description(c, r, "ipv4")
    again = r.field("ipv4-again")
    c.equal("second IPv4 call: new buffer, same bytes", again and (again["status"], again["distinct"], again["same"]),
            ("0000000000000000", "1", "1"))
    check_description(c, r, "ipv6")
    check_no_unload(c, r)
    check_host_info_matches_served(c, r, 0)
    check_pci_walk(c, r)
    # The IPv4 request made four times (the tool, the consumer twice, then
    # once more after the refused unload), IPv6 twice.
    check_served_requests(c, r, "ipv4", 4)
    check_served_requests(c, r, "ipv6", 2)
    c.equal("no failure line on COM1", r.com1.count("Exit, Error!"), 0)
    c.equal("no failure line on COM2", r.com2.count("Exit, Error!"), 0)
    check_driver_uart_rate(c, r)


def check_no_unload(c, r):
    """The image without an unload function stays loaded and working."""
    image = r.field("image-handle")
    c.equal("one handle carries the Debug Mask protocol, and it is a loaded image",
            image and (image["count"], int(image["loaded-image"], 16)), ("1", EFI_SUCCESS))
    c.equal("the driver's loaded-image record has no unload function", image and image["unload-fn"], "0")
    handle = r.field("redfish-handle")
    c.equal("the Redfish interface sits on one handle of its own, not the image handle",
            handle and (handle["count"], handle["is-image"], int(handle["loaded-image"], 16)),
            ("1", "0", EFI_UNSUPPORTED))  # HandleProtocol: the handle lacks the protocol
    unload = r.field("unload")
    c.equal("UnloadImage on the driver's image handle: EFI_UNSUPPORTED",
            unload and int(unload["status"], 16), EFI_UNSUPPORTED)
    after = r.field("after-unload")
    c.equal("after the refusal both protocols are still installed, the interface unchanged",
            after and (int(after["debugmask"], 16), int(after["redfish"], 16), after["same-interface"]),
            (EFI_SUCCESS, EFI_SUCCESS, "1"))
    again = r.field("ipv4-after-unload")
    c.equal("IPv4GetDescription after the refused unload: the served bytes",
            again and (int(again["status"], 16), again["bytes"]), (EFI_SUCCESS, r.served("ipv4")))


def scenario_failure_lines(failing_offset):
    def run(c, r):
        check_completed(c, r)
        check_description(c, r, "ipv4", EFI_NOT_READY)
        check_description(c, r, "ipv6", EFI_NOT_READY)
        check_level(c, r)
        c.check(f"the BMC's completion code C0 reached the transport at offset {failing_offset:#x}",
                any(f"cmd=0x8 offset={failing_offset:#x} " in l and "cc=0xc0" in l for l in r.kcs), f"{r.kcs}")
        # IPv4: nonzero ResultCode -> Device Error, no command-layer message.
        check_line_on_both_ports_at(c, r, IPV4_EXIT_LINE.format("Device Error"), DEBUG_ERROR)
        check_line_on_both_ports(c, r, TRANSPORT_ERROR_LINE.format("0x009B", "Device Error"), 0)
        # IPv6: completion code C0 -> transport error, both messages.
        check_line_on_both_ports_at(c, r, TRANSPORT_ERROR_LINE.format("0x0108", "Device Error"), DEBUG_ERROR)
        check_line_on_both_ports_at(c, r, IPV6_EXIT_LINE.format("Device Error"), DEBUG_INFO)
    return run


def scenario_oversized(c, r):
    check_completed(c, r)
    check_description(c, r, "ipv4", EFI_NOT_READY)
    # IPv6 fills the response exactly: 135 description bytes, 5 chunks.
    check_description(c, r, "ipv6")
    check_requests(c, r, "ipv4", "9b800000", [0, 32, 64, 96, 128])
    check_requests(c, r, "ipv6", "08810000", [0, 32, 64, 96, 128])
    check_line_on_both_ports(c, r, INVALID_LENGTH_LINE.format("0x009B", 200))
    check_line_on_both_ports(c, r, IPV4_EXIT_LINE.format("Device Error"))


def scenario_no_transport(c, r):
    check_completed(c, r)
    check_description(c, r, "ipv4", EFI_NOT_READY)
    check_description(c, r, "ipv6", EFI_NOT_READY)
    c.equal("no request reached the BMC", [l for l in r.bmc_log if l.startswith("request ")], [])
    check_line_on_both_ports(c, r, IPV4_EXIT_LINE.format("Not Found"))
    check_line_on_both_ports(c, r, IPV6_EXIT_LINE.format("Not Found"))


def scenario_debug_output_sink(c, r):
    """Module level 0 (serial gate shut), sink mask DEBUG_ERROR only."""
    check_completed(c, r)
    installed = [f for f in r.debug_output if f.kind == "installed"]
    c.equal("debug-output fixture installed its protocol (mask errors only)",
            [f.text for f in installed], [f"status=0 mask={LEVEL_ERROR_ONLY:x}"])
    check_description(c, r, "ipv4", EFI_NOT_READY)
    check_description(c, r, "ipv6", EFI_NOT_READY)
    check_level(c, r)

    ipv4_exit = IPV4_EXIT_LINE.format("Device Error")
    ipv6_exit = IPV6_EXIT_LINE.format("Device Error")
    ipv6_transport = TRANSPORT_ERROR_LINE.format("0x0108", "Device Error")
    messages = [(f.length, f.text, f.framed) for f in r.debug_output if f.kind == "message"]
    # Both DEBUG_ERROR lines, in the order the calls were made, each with
    # the formatter's count as its length; the DEBUG_INFO line is held back.
    c.equal("WriteMessage got exactly the two DEBUG_ERROR lines, with their lengths", messages,
            [(len(ipv4_exit), ipv4_exit, True), (len(ipv6_transport), ipv6_transport, True)])
    c.check("the IPv6 exit line (DEBUG_INFO) never reached WriteMessage",
            all(ipv6_exit not in text for _, text, _ in messages))
    # Three messages issued, three questions: the sink's mask is asked for
    # every message, also for the one it refuses.
    asks = [f.text for f in r.debug_output if f.kind == "get-level-mask"]
    c.equal("GetLevelMask asked once per issued message, with selector 0", asks, ["selector=0"] * 3)
    c.equal("no ReportCode call (no assertion failed)", [f for f in r.debug_output if f.kind == "report-code"], [])
    # The serial gate is the module's level (0), independent of the sink.
    # Both lines are live (the shell's console reaches them), so an absent
    # line means the driver did not write it.
    c.check("COM1 and COM2 are live: both carry the consumer's console lines",
            "REDFISH-E2E done" in r.com1 and "REDFISH-E2E done" in r.com2)
    for line in (ipv4_exit, ipv6_transport, ipv6_exit):
        check_line_on_both_ports(c, r, line, 0)
    c.equal("no driver line at all on COM1", r.com1.count("Error!"), 0)
    c.equal("no driver line at all on COM2", r.com2.count("Error!"), 0)


def scenario_secure_boot(c, r):
    """Signature enforcement: the signed driver runs, altered copies do not."""
    check_completed(c, r)

    def loaded(name):
        line = r.field("sb-" + name)
        return line and (int(line["load"], 16), int(line["start"], 16))

    c.equal("the signed loader booted and found its volume", loaded("loader"), (EFI_SUCCESS, 0))
    c.equal("unsigned copy of the driver: LoadImage refuses it (Access Denied), never started",
            loaded("unsigned-driver"), (EFI_ACCESS_DENIED, 0))
    c.equal("signed copy with one byte changed: LoadImage refuses it (Access Denied), never started",
            loaded("tampered-driver"), (EFI_ACCESS_DENIED, 0))
    c.equal("signed transport fixture loaded and started", loaded("transport"), (EFI_SUCCESS, EFI_SUCCESS))
    c.equal("signed driver loaded and started", loaded("driver"), (EFI_SUCCESS, EFI_SUCCESS))
    mask = r.field("debugmask")
    c.check("the driver's Debug Mask protocol is installed",
            mask is not None and int(mask["status"], 16) == EFI_SUCCESS, f"{mask}")
    check_version_and_descriptions(c, r, ipv4_calls=2)



# --------------------------------------------------------------------------
# Dispatched from the firmware volume
# --------------------------------------------------------------------------

def load_order(r):
    """Firmware-file GUIDs of the loaded images, in the order they were
    loaded (the dispatcher loads each driver just before starting it)."""
    return [line["file"] for line in r.fields("loaded-image")]


def check_dispatched(c, r, unload=True):
    """The boot ran with its CMOS bytes in place from the start, and the
    driver's image came from its firmware file (and, with unload, it has no
    unload function and stays loaded)."""
    check_completed(c, r)
    if "driver" in r.boot.dispatch and not r.boot.driver_patch:
        ffs = r.images["driver"].with_suffix(".ffs")
        c.equal(f"{ffs.name} holds the patchable settings its build gave it", firmware_file_faults(ffs, r.settings),
                [])
    c.equal("CMOS held the boot's level (0x7A-0x7D) and baud selection (0x6F) before the firmware started",
            r.cmos_before_start, cmos_bytes(r.boot))
    image = r.field("image-file")
    c.equal("the driver's loaded image: file path FvFile(its file GUID), device handle a firmware volume",
            image and (image["node"], image["guid"], int(image["fv"], 16)), ("04/06", DRIVER_FILE, EFI_SUCCESS))
    fv = r.field("fv-file")
    c.equal("that file read back from the volume: a DRIVER whose UI section names the driver",
            fv and (int(fv["status"], 16), fv["type"], fv["name"]), (EFI_SUCCESS, "07", DRIVER_NAME))
    if unload:
        check_no_unload(c, r)
    order = r.field("dispatch-order")
    c.check("the driver's image is among the loaded images", order is not None and order["position"] != "0",
            f"{order}")


def debug_output_messages(r):
    return [(f.length, f.text, f.framed) for f in r.debug_output if f.kind == "message"]


def serial_outcome(r):
    """(whether the driver's lines come out on COM1 and COM2, why): with no
    PCI UART in its settings they do; with one, only where the machine
    holds the board's path and the walk can reach it when the driver
    starts."""
    s = r.settings
    if not s.uses_pci_walk:
        return True, f"the legacy UARTs at 0x{s.configured_base:X} and 0x2F8"
    _, lacks = s.q35_topology()
    if lacks:
        return False, "the emulated machine cannot hold the board's PCI UART path: " + "; ".join(lacks)
    if s.uart_behind_bridges and r.boot.dispatch:
        return False, ("the PCI UART sits behind bridges, which the platform gives bus numbers only when it "
                       "enumerates PCI, after the dispatcher has started the driver: the walk finds no secondary bus")
    return True, f"the PCI UART at {'/'.join(s.path_names())} (the board's device table)"


def check_pci_walk(c, r):
    """With a PCI UART in the driver's settings and its path in the machine,
    the walk's configuration writes in QEMU's trace: dispatched (before the
    platform's enumeration), the UART's empty BAR given the configured base,
    then decoding turned on; loaded from the shell (after it), decoding
    turned on in each function of the path and nothing else written."""
    s = r.settings
    if not s.uses_pci_walk:
        return
    from pci_scenarios import R_PCI_BAR0, R_PCI_COMMAND, after_mark, config_accesses
    decode = 0x0002 if s["PcdSerialUseMmio"] else 0x0001
    path = s.path_names()
    table = f"the device table at {s.where('PcdSerialPciDeviceInfo')}"
    if r.boot.dispatch:
        boot = after_mark(r, runner.MARK_FIRMWARE_START) or []
        writes = [(a[5], a[6]) for a in config_accesses(boot, "write") if a[1] == "pci-serial"]
        c.equal(f"the first configuration writes to the UART are the driver's ({table}): BAR 0 = the configured "
                f"base 0x{s.configured_base:X}, then decoding on", writes[:2],
                [(R_PCI_BAR0, s.configured_base), (R_PCI_COMMAND, decode)])
        return
    driver = after_mark(r, runner.MARK_BEFORE_DRIVER) or []
    writes = [a for a in config_accesses(driver, "write")]
    c.equal(f"from the driver's load on, the walk turned decoding on in each function of the path "
            f"({' / '.join(path)}, {table})",
            sorted({a[1] for a in writes if a[5] == R_PCI_COMMAND and a[6] & decode}), sorted(set(path)))
    c.equal("... and wrote nothing else", [a for a in writes if a[5] != R_PCI_COMMAND or a[1] not in path], [])


def check_serial_start(c, r):
    """The driver's serial start-up as its settings and the machine allow:
    its lines on COM1 and COM2, or (when the walk cannot reach the board's
    UART) the failed start on the debug-output protocol, no driver line on
    either UART, and the boot going on. True when the lines come out."""
    works, why = serial_outcome(r)
    print(f"  serial output: {'expected' if works else 'none expected'}: {why}")
    if works:
        check_pci_walk(c, r)
        return True
    c.check("the boot went on to the shell and the consumer", "done" in r.report, f"report: {r.report}")
    started_sink = [f for f in r.debug_output if f.kind == "installed"]
    if started_sink and r.settings.sink_takes(DEBUG_ERROR, int(started_sink[0].text.split("mask=")[1], 16)):
        c.check(f"the debug-output fixture got the failed serial start ({why})",
                SERIAL_START_FAILED_LINE in [f.text for f in r.debug_output if f.kind == "message"],
                f"{[f.text for f in r.debug_output]}")
    c.equal("no driver line on COM1", r.com1.count("Error!"), 0)
    c.equal("no driver line on COM2", r.com2.count("Error!"), 0)
    return False


def scenario_dispatch(c, r):
    """Transport fixture, debug-output fixture and driver in the DXE volume,
    in that order; CMOS asks for level 0x80000040 and 57600 baud; the
    bring-up tool runs at the shell before the consumer. What the driver
    must do follows its settings (a board's build: its level, line format,
    dependency and PCI UART)."""
    rate = baud_rate(r.boot.baud_select)
    check_dispatched(c, r)
    order = load_order(r)
    ours = [g for g in order if g in (TRANSPORT_FILE, DEBUG_OUTPUT_FILE, DRIVER_FILE)]
    if r.settings.depex == "TRUE":
        c.check("dispatched in volume order, one after another: transport, debug output, driver (dependency "
                "expression TRUE)", [TRANSPORT_FILE, DEBUG_OUTPUT_FILE, DRIVER_FILE] == ours and
                order.index(DRIVER_FILE) - order.index(TRANSPORT_FILE) == 2, f"{ours}")
    else:
        # A dependency on a protocol: started in a later pass of the
        # dispatcher, once the protocol's driver has run.
        c.check(f"transport and debug output dispatched first, then the driver, whose dependency expression names "
                f"{r.settings.depex}", [TRANSPORT_FILE, DEBUG_OUTPUT_FILE, DRIVER_FILE] == ours, f"{ours}")
    check_level(c, r)
    # IPv4: the tool, the consumer twice and after the refused unload.
    check_version_and_descriptions(c, r, ipv4_calls=4, ipv6_calls=2)
    check_host_info_matches_served(c, r, 0)
    check_refused_call(c, r)
    serial = check_serial_start(c, r)
    if serial:
        # The driver's one failure line reaches all three sinks as far as
        # the gates let it: the level opens the serial gate, the fixture's
        # mask takes DEBUG_ERROR.
        check_line_on_both_ports_at(c, r, INVALID_PARAMETERS_LINE, DEBUG_ERROR)
    sink = [(len(INVALID_PARAMETERS_LINE), INVALID_PARAMETERS_LINE, True)] if r.settings.issued(DEBUG_ERROR) else []
    c.equal("the debug-output fixture got the bad call's line, and only it, with its length",
            [m for m in debug_output_messages(r) if m[1] != SERIAL_START_FAILED_LINE], sink)
    _, boot = dispatched_boot_trace(r)
    if serial and c.check("trace marks of the firmware's start and of the shell found", boot is not None):
        lcr = r.settings.line_control
        for uart, settings in uart_line_settings(boot).items():
            programmed = [describe_line(uart, l, 115200 // s) for s, l in settings]
            c.equal(f"during DXE: the first setting of {uart} is the driver's ({r.settings.line_reason()}, "
                    f"CMOS 0x6F {r.boot.baud_select:#04x})", programmed[:1], [describe_line(uart, lcr, 115200 // rate)])
            c.equal(f"... and OVMF's serial console leaves {uart} at 115200 8N1 before the shell",
                    programmed[-1:], [describe_line(uart, LINE_8N1, 1)])
    # What the shell finds: the console's rate and format, not the driver's.
    check_uarts(c, r, 1, LINE_8N1, "OVMF's console")


def scenario_dispatch_no_transport(c, r):
    """No IPMI transport in the volume: the driver still starts and answers."""
    check_dispatched(c, r, unload=False)
    check_description(c, r, "ipv4", EFI_NOT_READY)
    check_description(c, r, "ipv6", EFI_NOT_READY)
    c.equal("no request reached the BMC", [l for l in r.bmc_log if l.startswith("request ")], [])
    check_line_on_both_ports(c, r, IPV4_EXIT_LINE.format("Not Found"))
    check_line_on_both_ports(c, r, IPV6_EXIT_LINE.format("Not Found"))
    ipv4_exit = IPV4_EXIT_LINE.format("Not Found")
    c.equal("the debug-output fixture got the IPv4 line (DEBUG_ERROR), not the IPv6 one (DEBUG_INFO)",
            debug_output_messages(r), [(len(ipv4_exit), ipv4_exit, True)])


def scenario_dispatch_debug_output_late(c, r):
    """The debug-output fixture after the driver in the volume: with a TRUE
    dependency expression both run in the dispatcher's first pass, in
    volume order, so the driver looks for the protocol before it exists."""
    check_dispatched(c, r)
    order = load_order(r)
    c.check("the driver was dispatched before the debug-output fixture",
            DRIVER_FILE in order and DEBUG_OUTPUT_FILE in order and
            order.index(DRIVER_FILE) < order.index(DEBUG_OUTPUT_FILE), f"{order}")
    installed = r.field("debug-output-protocol")
    c.equal("the debug-output protocol is installed by the time the shell runs",
            installed and int(installed["status"], 16), EFI_SUCCESS)
    check_description(c, r, "ipv4")
    check_refused_call(c, r)
    check_line_on_both_ports(c, r, INVALID_PARAMETERS_LINE)
    c.equal("the debug-output sink stays closed for the whole boot: no WriteMessage",
            debug_output_messages(r), [])
    c.equal("... and no GetLevelMask either", [f for f in r.debug_output if f.kind == "get-level-mask"], [])


# --------------------------------------------------------------------------
# Soak: each description function called SOAK_CALLS times in one boot
# --------------------------------------------------------------------------

SOAK_CALLS = 10000
# Where the consumer counts pages: before, between and after the two runs.
SOAK_PAGE_COUNTS = ("before", "after-ipv4", "after-ipv6")
# Pages the consumer counts in the memory map: the pool-backed types, and
# the free memory any page allocation would take.
SOAK_PAGE_KINDS = ("boot-data", "runtime-data", "loader-data", "free")
# The refusing BMC answers every OEM command at once with completion code
# C1 (invalid command): one KCS transfer per call. A BMC that does not
# answer would hold every call for the transport's bounded waits (up to a
# second each), hours for the whole soak.
SOAK_REFUSAL_CC = 0xC1


def check_soak(c, r, expect_status, offsets):
    """The consumer's soak report: calls and their outcomes per function,
    the same pool pages at every count, every call seen by the BMC."""
    check_completed(c, r)
    counts = {line.get("when"): line for line in r.fields("soak-pages")}
    c.equal("memory map read at each count", {w: counts.get(w, {}).get("status") for w in SOAK_PAGE_COUNTS},
            {w: f"{EFI_SUCCESS:016x}" for w in SOAK_PAGE_COUNTS})
    figures = []
    for kind in SOAK_PAGE_KINDS:
        pages = [counts.get(w, {}).get(kind) for w in SOAK_PAGE_COUNTS]
        c.check(f"{kind} pages the same before, between and after the runs", None not in pages and len(set(pages)) == 1,
                f"{pages}")
        figures.append(f"{kind} {'/'.join(map(str, pages))}")
    print(f"  pages ({'/'.join(SOAK_PAGE_COUNTS)}): {', '.join(figures)}")
    runs = {line.get("family"): line for line in r.fields("soak-calls")}
    # The calls the consumer made before the soak: one of each, and a second
    # IPv4 call when the first succeeded.
    earlier = {"ipv4": 2 if r.field("ipv4-again") else 1, "ipv6": 1}
    for family, request in (("ipv4", "9b800000"), ("ipv6", "08810000")):
        run = runs.get(family)
        if not c.check(f"{family}: soak reported", run is not None, f"report: {r.report}"):
            continue
        outcome = {k: int(run[k]) for k in ("calls", "success", "not-ready", "other", "buffer-on-failure",
                                              "free-failed")}
        print(f"  {family} calls: " + ", ".join(f"{k} {v}" for k, v in outcome.items()))
        ok = expect_status == EFI_SUCCESS
        c.equal(f"{family}: {SOAK_CALLS} calls, every one {'EFI_SUCCESS' if ok else 'EFI_NOT_READY'}, "
                "every buffer freed", outcome,
                {"calls": SOAK_CALLS, "success": SOAK_CALLS if ok else 0, "not-ready": 0 if ok else SOAK_CALLS,
                 "other": 0, "buffer-on-failure": 0, "free-failed": 0})
        if ok:
            c.equal(f"{family}: every description is the bytes the BMC served",
                    (run["bytes"], int(run["differing"])), (r.served(family), 0))
        seen = [re.search(r"data=([0-9a-f]+)", l).group(1) for l in r.bmc_requests(family)]
        calls = earlier[family] + SOAK_CALLS
        expected = [request + f"{o:02x}" for o in offsets[family]] * calls
        c.check(f"{family}: the BMC received all {calls} requests, chunk offsets {offsets[family]} each",
                seen == expected, f"{len(seen)} requests, expected {len(expected)}")
        if not ok:
            answers = [l for l in r.bmc_requests(family) if l.endswith(f" -> cc={SOAK_REFUSAL_CC:02x}")]
            c.equal(f"{family}: the BMC refused every one with completion code {SOAK_REFUSAL_CC:#04x}",
                    len(answers), calls)
    # The transport fixture traces each transfer on the debug console, but
    # for the soak's (some sixty port writes a line: most of the run).
    trace = r.field("soak-kcs-trace")
    c.equal("the consumer turned the transport fixture's trace off for the soak",
            trace and int(trace["status"], 16), EFI_SUCCESS)
    c.equal("... so the fixture traced the transfers of the calls before the soak alone",
            len(r.kcs), sum(earlier[family] * len(offsets[family]) for family in ("ipv4", "ipv6")))


def scenario_soak(c, r):
    check_soak(c, r, EFI_SUCCESS, {"ipv4": [0, 32, 64], "ipv6": [0, 32, 64, 96]})
    for port, text in (("COM1", r.com1), ("COM2", r.com2)):
        c.equal(f"no failure line on {port}", text.count("Exit, Error!"), 0)


def scenario_soak_bmc_refuses(c, r):
    check_soak(c, r, EFI_NOT_READY, {"ipv4": [0], "ipv6": [0]})
    # Every refused call, the one before the soak too, took the driver's
    # failure path: the command's line and the function's (level 0x80000040).
    for line in (TRANSPORT_ERROR_LINE.format("0x009B", "Device Error"), IPV4_EXIT_LINE.format("Device Error"),
                 TRANSPORT_ERROR_LINE.format("0x0108", "Device Error"), IPV6_EXIT_LINE.format("Device Error")):
        check_line_on_both_ports(c, r, line, 1 + SOAK_CALLS)


# The settings that scripts/demo passes on (--baud, --level, --ipv4, --ipv6):
# taken by the scenarios whose checks follow them.
DEMO_SETTINGS = ("baud", "level", "ipv4", "ipv6")

SCENARIOS = {
    "kcs_transport": (
        Boot(load_driver=False, consumer_args="transport",
             about="the fixture IPMI transport reaches ipmi_sim over KCS (no driver)"),
        scenario_kcs_transport),
    "happy_path": (
        Boot(consumer_args="unload", host_info=("",), takes=DEMO_SETTINGS, follows_board=True,
             about="shell-loaded: both descriptions byte for byte, Debug Mask, UnloadImage refused; the tool's report"),
        scenario_happy_path),
    "failure_lines_error_and_info": (
        # The IPv6 completion error comes with the third chunk: the
        # transport drops a partly assembled response.
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0 ipv6.cc-from=64", debug_level=LEVEL_ERROR_AND_INFO,
             takes=DEMO_SETTINGS, follows_board=True, about="the BMC refuses both commands: the driver's failure lines on COM1 and COM2 "
                                        "under the CMOS level"),
        scenario_failure_lines(0x40)),
    "failure_lines_error_only": (
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0", debug_level=LEVEL_ERROR_ONLY,
             about="the same refusals at level DEBUG_ERROR only"),
        scenario_failure_lines(0)),
    "oversized_data_length": (
        Boot(bmc_options="ipv4.length=200 ipv6.size=135",
             about="a DataLength beyond the response buffer is refused; 135 bytes are served"),
        scenario_oversized),
    "no_transport": (Boot(load_transport=False, about="no IPMI transport: EFI_NOT_READY and the failure lines"),
                     scenario_no_transport),
    "debug_output_sink": (
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0", debug_level=0, load_debug_output=True,
             about="a debug-output protocol loaded first receives what its own mask takes; the serial gate stays "
                   "shut"),
        scenario_debug_output_sink),
    "secure_boot": (
        Boot(secure_boot=True, about="enforcing Secure Boot: the signed image serves, unsigned or altered copies "
                                     "are refused"),
        scenario_secure_boot),
    # Dispatched from the firmware volume; nothing is loaded from the shell.
    "dispatch": (
        # The image as the tool makes it by default (the others: --quick).
        Boot(dispatch=("transport", "debug_output", "driver"), baud_select=BAUD_57600, quick_image=False,
             consumer_args="dispatch bad-call unload", host_info=("",), takes=DEMO_SETTINGS, follows_board=True,
             about="the DXE dispatcher starts the driver's .ffs from OVMF's volume with the CMOS settings; "
                   "the tool's report"),
        scenario_dispatch),
    "dispatch_no_transport": (
        Boot(dispatch=("debug_output", "driver"), consumer_args="dispatch",
             about="dispatched without the transport: the driver starts and answers EFI_NOT_READY"),
        scenario_dispatch_no_transport),
    "dispatch_debug_output_late": (
        Boot(dispatch=("transport", "driver", "debug_output"), consumer_args="dispatch bad-call unload",
             about="the debug-output driver after ours in the volume: its sink stays closed for the whole boot"),
        scenario_dispatch_debug_output_late),
    # Soak: SOAK_CALLS calls of each description function in one boot.
    "soak_descriptions": (
        Boot(consumer_args="soak", timeout_s=480,
             about=f"{SOAK_CALLS:,} calls of each description function: every one served, no page lost"),
        scenario_soak),
    "soak_descriptions_bmc_refuses": (
        Boot(bmc_options=f"ipv4.cc={SOAK_REFUSAL_CC:#x} ipv6.cc={SOAK_REFUSAL_CC:#x}", consumer_args="soak",
             timeout_s=480, serial_trace=False,
             about=f"the same with the BMC refusing every call: EFI_NOT_READY and the failure lines each time"),
        scenario_soak_bmc_refuses),
}


# --------------------------------------------------------------------------
# The shipped image with its level patched by the firmware-image tool
# --------------------------------------------------------------------------

# The shipped firmware file with PcdDebugPrintErrorLevel patched to DEBUG_INFO
# by the firmware-image tool, CMOS asking for DEBUG_ERROR only, no transport:
# each call's exit line comes at DEBUG_ERROR for IPv4 and DEBUG_INFO for IPv6.
PATCHED_LEVEL = DEBUG_INFO


def scenario_dispatch_patched_level(c, r):
    """The patched level wins over CMOS: reported by Debug Mask, and it
    alone decides which of the driver's lines reach COM1 and COM2."""
    check_dispatched(c, r, unload=False)
    patch_report = (r.run_dir / "patch.txt").read_text()
    c.check("the patch command set the level in the firmware file",
            f"PcdDebugPrintErrorLevel (UINT32) at offset" in patch_report and
            f"0x0 -> {PATCHED_LEVEL:#x}" in patch_report, patch_report)
    mask = r.field("debugmask")
    c.equal("Debug Mask reports the patched level, not CMOS's", mask and int(mask["mask"], 16), PATCHED_LEVEL)
    check_description(c, r, "ipv4", EFI_NOT_READY)
    check_description(c, r, "ipv6", EFI_NOT_READY)
    check_line_on_both_ports(c, r, IPV6_EXIT_LINE.format("Not Found"),
                             1 if r.settings.issued(DEBUG_INFO) and PATCHED_LEVEL & DEBUG_INFO else 0)
    check_line_on_both_ports(c, r, IPV4_EXIT_LINE.format("Not Found"),
                             1 if r.settings.issued(DEBUG_ERROR) and PATCHED_LEVEL & DEBUG_ERROR else 0)


PATCH_SCENARIOS = {
    "dispatch_patched_level": (
        Boot(dispatch=("debug_output", "driver"), consumer_args="dispatch", debug_level=DEBUG_ERROR,
             driver_patch=(f"PcdDebugPrintErrorLevel={PATCHED_LEVEL:#x}",),
             about="the level patched into the firmware file by the firmware-image tool wins over CMOS"),
        scenario_dispatch_patched_level),
}
SCENARIOS.update(PATCH_SCENARIOS)


# --------------------------------------------------------------------------
# The bring-up tool (RedfishHostInfo.efi), run from the shell
# --------------------------------------------------------------------------

def host_info_families(run):
    """The families a run of the tool asks for: -4, -6, or both."""
    words = run.command.split()[1:]
    asked = [family for flag, family in (("-4", "ipv4"), ("-6", "ipv6")) if flag in words]
    return asked or ["ipv4", "ipv6"]


def check_host_info_run(c, r, index, lines, lasterror, driver_lines=None, usage_follows=False):
    """One run of the tool: its exact output on the console (COM1, and the
    same on COM2; with usage_follows, the usage text after lines), its
    %lasterror%, and, when given, the driver's own lines on both serial
    lines while it ran."""
    run = r.host_info[index]
    if usage_follows:
        c.equal(f"{run.command}: its output begins", run.lines[:len(lines)], lines)
        c.check(f"{run.command}: ... and the usage text follows", len(run.lines) > len(lines), f"{run.lines}")
    else:
        c.equal(f"{run.command}: its output", run.lines, lines)
    c.equal(f"{run.command}: the same output on COM2", run.com2_lines, run.lines)
    c.equal(f"{run.command}: %lasterror%", run.lasterror, lasterror)
    if driver_lines is not None:
        for port in ("COM1", "COM2"):
            c.equal(f"{run.command}: the driver's lines on {port} meanwhile", run.driver_lines[port], driver_lines)


def check_host_info_matches_served(c, r, index, records=None):
    """One run of the tool against a BMC that answers: version, then for
    each family asked for the status, the size and the hex dump of exactly
    the bytes the BMC served, decoded as a record or refused with a
    reason (records: family -> the fields the tool must show), exit 0."""
    run = r.host_info[index]
    if not c.check(f"{run.command}: its output found between the echo lines on COM1", run.lines,
                   f"COM1 tail: {r.com1[-400:]!r}"):
        return
    version, families = parse_host_info_report(run.lines)
    c.equal(f"{run.command}: version line", version, "0x01000000")
    c.equal(f"{run.command}: the families reported", sorted(families), host_info_families(run))
    for family, shown in sorted(families.items()):
        served = bytes.fromhex(r.served(family))
        c.equal(f"{run.command}: {family} status and size", (shown.status, shown.size), ("Success", len(served)))
        c.check(f"{run.command}: {family} hex dump holds the served bytes, offsets in order",
                shown.data == served and shown.dump_offsets_ok, f"dump {shown.data.hex()}, served {served.hex()}")
        if records and family in records:
            c.equal(f"{run.command}: {family} decoded, each field as the record was made", shown.record,
                    records[family].fields())
        else:
            c.check(f"{run.command}: {family} decoded as a record or refused with a reason",
                    shown.record or shown.not_a_record, f"{shown.lines}")
    c.equal(f"{run.command}: the same output on COM2", run.com2_lines, run.lines)
    c.equal(f"{run.command}: %lasterror%", run.lasterror, 0x0)


# DMTF DSP0270: names of the assignment and discovery types, and of the
# address formats.
ASSIGNMENT_TYPES = {0: "Unknown", 1: "Static", 2: "DHCP", 3: "AutoConfigure", 4: "HostSelected"}
ADDRESS_FORMATS = {4: (1, "IPv4"), 6: (2, "IPv6")}


@dataclasses.dataclass
class RedfishOverIpRecord:
    """A Redfish-over-IP protocol record made from its values: its bytes,
    and each field as the tool shows it (addresses as the ipaddress module
    writes them, RFC 5952 for IPv6)."""
    service_uuid: str
    host_assignment: int
    host: str               # address/prefix length
    service_discovery: int
    service: str            # address/prefix length
    port: int
    vlan: int
    host_name: bytes

    @staticmethod
    def address(interface):
        """Format, then the address and the mask as 16-byte fields."""
        net = ipaddress.ip_interface(interface)
        fmt, _ = ADDRESS_FORMATS[net.version]
        return bytes([fmt]) + net.ip.packed.ljust(16, b"\0") + net.network.netmask.packed.ljust(16, b"\0")

    def bytes(self):
        return (uuid.UUID(self.service_uuid).bytes_le
                + bytes([self.host_assignment]) + self.address(self.host)
                + bytes([self.service_discovery]) + self.address(self.service)
                + self.port.to_bytes(2, "little") + self.vlan.to_bytes(4, "little")
                + bytes([len(self.host_name)]) + self.host_name)

    def fields(self):
        def kind(value):
            return f"{ASSIGNMENT_TYPES[value]} ({value})"

        def described(prefix, interface):
            net = ipaddress.ip_interface(interface)
            fmt, name = ADDRESS_FORMATS[net.version]
            return {f"{prefix} Address Format": f"{name} ({fmt})", f"{prefix} Address": str(net.ip),
                    f"{prefix} Mask": f"{net.network.netmask} (/{net.network.prefixlen})"}
        return {"Service UUID": self.service_uuid.upper(), "Host IP Assignment Type": kind(self.host_assignment),
                **described("Host IP", self.host),
                "Redfish Service IP Discovery Type": kind(self.service_discovery),
                **described("Redfish Service IP", self.service),
                "Redfish Service IP Port": str(self.port), "Redfish Service VLAN ID": str(self.vlan),
                "Redfish Service Hostname Length": str(len(self.host_name)),
                "Redfish Service Hostname": '"' + self.host_name.decode("ascii") + '"'}


# What the BMC serves in host_info: an IPv4 record with a host name, an
# IPv6 record without one.
HOST_INFO_RECORDS = {
    "ipv4": RedfishOverIpRecord("8a9f3b21-6c4d-4e5f-9a0b-1c2d3e4f5061", 1, "169.254.3.2/16", 1, "169.254.3.1/16",
                                443, 0, b"bmc-ipv4.local"),
    "ipv6": RedfishOverIpRecord("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", 3, "fd00:1:2:3::2/64", 1, "fd00:1:2:3::1/64",
                                8443, 100, b""),
}


def scenario_host_info(c, r):
    """The tool with no option, then -4 and -6, against records served."""
    check_completed(c, r)
    check_description(c, r, "ipv4")
    check_description(c, r, "ipv6")
    for index in range(len(r.boot.host_info)):
        check_host_info_matches_served(c, r, index, HOST_INFO_RECORDS)
        c.equal(f"{r.host_info[index].command}: no driver line meanwhile", r.host_info[index].driver_lines,
                {"COM1": [], "COM2": []})


# The BMC refuses IPv6 (completion code C0): a DEBUG_ERROR line from the
# command, a DEBUG_INFO line from IPv6GetDescription. Setting the mask
# decides which of them reach both serial lines, from the next message on.
IPV6_REFUSED = [TRANSPORT_ERROR_LINE.format("0x0108", "Device Error").rstrip(),
                IPV6_EXIT_LINE.format("Device Error").rstrip()]
IPV6_NOT_READY = ["Redfish interface version: 0x01000000", "IPv6 description: Not Ready, no data",
                  "  the driver got no description from the BMC; its lines on COM1/COM2 say why"]
# The tool's runs: -m reads the level, -6 makes the driver's two refusal
# lines, each -m MASK sets the level for the lines that follow.
DEBUG_MASK_ARGS = ("-m", "-6", "-m 0x80000000", "-6", "-m 0", "-6", "-m")


def debug_mask_runs(s, cmos_level):
    """(the tool's output, %lasterror%, the driver's lines meanwhile) of
    each run of DEBUG_MASK_ARGS, from the level the driver starts with and
    its call-site gates."""
    runs, level = [], s.level(cmos_level)
    for args in DEBUG_MASK_ARGS:
        words = args.split()
        if words == ["-m"]:
            runs.append(([f"Debug mask: 0x{level:08X}"], 0x0, []))
        elif words[0] == "-m":
            new = int(words[1], 16)
            runs.append(([f"Debug mask: old 0x{level:08X}, new 0x{new:08X}"], 0x0, []))
            level = new
        else:
            lines = [line for line, message_level in zip(IPV6_REFUSED, (DEBUG_ERROR, DEBUG_INFO))
                     if s.issued(message_level) and level & message_level]
            runs.append((IPV6_NOT_READY, 0x7, lines))
    return runs


def scenario_host_info_debug_mask(c, r):
    check_completed(c, r)
    for index, (lines, lasterror, driver_lines) in enumerate(debug_mask_runs(r.settings, r.boot.debug_level)):
        check_host_info_run(c, r, index, lines, lasterror, driver_lines)
    mask = r.field("debugmask")
    c.equal("the consumer finds the mask the tool set last", mask and int(mask["mask"], 16), 0)


NOT_INSTALLED = "RedfishHostInfo: the {} protocol is not installed (Not Found): is the driver loaded?"
NO_DRIVER_RUNS = (
    # arguments, the tool's output, %lasterror%
    ("", [NOT_INSTALLED.format("Redfish interface")], 0xE),
    ("-m", [NOT_INSTALLED.format("Debug Mask")], 0xE),
    # A bad option: the reason, then the usage text.
    ("-4 -x", ["RedfishHostInfo: unknown option '-x'", "Usage: RedfishHostInfo [-4] [-6] [-m [MASK]] [-p] [-v] [-h]"], 0x2),
)


def scenario_host_info_no_driver(c, r):
    """The transport is there, the driver is not: the tool says so, and so
    does the consumer (its verdict: no protocol)."""
    check_completed(c, r, EXIT_NO_PROTOCOL)
    missing = r.field("redfish-protocol")
    c.equal("the consumer found no Redfish interface protocol either", missing and int(missing["status"], 16),
            EFI_NOT_FOUND)
    for index, (_, lines, lasterror) in enumerate(NO_DRIVER_RUNS):
        check_host_info_run(c, r, index, lines, lasterror, usage_follows=lasterror == 0x2)


HOST_INFO_SCENARIOS = {
    "host_info": (
        Boot(bmc_files={family: record.bytes() for family, record in HOST_INFO_RECORDS.items()},
             host_info=("", "-4", "-6"),
             about="the bring-up tool with no option, -4 and -6: both records decoded field by field"),
        scenario_host_info),
    "host_info_debug_mask": (
        Boot(bmc_options="ipv6.cc=0xC0", debug_level=LEVEL_ERROR_AND_INFO,
             host_info=DEBUG_MASK_ARGS,
             about="the tool's -m read and set, and which driver lines then reach COM1 and COM2"),
        scenario_host_info_debug_mask),
    "host_info_no_driver": (
        Boot(load_driver=False, host_info=tuple(args for args, *_ in NO_DRIVER_RUNS),
             about="no driver: the tool names the missing protocol (0xE); a bad option gives the usage (0x2)"),
        scenario_host_info_no_driver),
}
SCENARIOS.update(HOST_INFO_SCENARIOS)


# --------------------------------------------------------------------------
# Baud rate selection: CMOS 0x6F bits 1-2
# --------------------------------------------------------------------------

def scenario_baud_rate(c, r):
    check_completed(c, r)
    check_description(c, r, "ipv4")
    check_driver_uart_rate(c, r)


BAUD_OTHER_BITS = 0xFD  # bits 1-2 = 10 (19200), every other bit set

def baud_boot(select, **settings):
    about = f"CMOS 0x6F = {select:#04x}: COM1 and COM2 each programmed once, to {baud_rate(select)} 8N1"
    return Boot(baud_select=select, trace_port_writes=True, takes=DEMO_SETTINGS, about=about, **settings)


BAUD_SCENARIOS = {
    # OVMF's console has both UARTs at 115200 8N1 already: in 7N1 instead
    # the driver must program them to show the rate.
    "baud_rate_115200": (baud_boot(BAUD_115200, uart_line_control_before_driver=0x02), scenario_baud_rate),
    "baud_rate_57600": (baud_boot(BAUD_57600), scenario_baud_rate),
    "baud_rate_19200": (baud_boot(BAUD_19200), scenario_baud_rate),
    "baud_rate_9600": (baud_boot(BAUD_9600), scenario_baud_rate),
    "baud_rate_other_bits": (baud_boot(BAUD_OTHER_BITS), scenario_baud_rate),
}
SCENARIOS.update(BAUD_SCENARIOS)


# --------------------------------------------------------------------------
# BMC faults in real firmware: the transport fixture's bounded waits, and
# the driver's answer to its error statuses
# --------------------------------------------------------------------------

# The transport fixture waits at most 1 s on the interface and at most 1 s
# more in its error exit; a time-out fault takes at least the first wait.
# The bounds leave room for a slow CI machine.
FAULT_TIME_OUT_BOUNDS_S = (1.0, 6.0)
FAULT_AT_ONCE_BOUNDS_S = (0.0, 1.0)

# Each fault hits one family's chunks; the other family's call, made
# right before or after, is served as usual, except after an abort, where
# QEMU answers every command with 0xD2 until it has reconnected (2 s).
BMC_FAULTS = (
    # scenario, BMC options, family, fault, status in the driver's lines, the other family served
    ("bmc_fault_silent", "ipv6.fault=silent", "ipv6", "silent", "Time out", True),
    ("bmc_fault_late", "ipv4.fault=late", "ipv4", "late", "Time out", True),
    ("bmc_fault_truncate", "ipv4.fault=truncate ipv4.fault-from=32", "ipv4", "truncate", "Device Error", True),
    ("bmc_fault_abort", "ipv4.fault=abort ipv4.fault-from=32", "ipv4", "abort", "Device Error", False),
    ("bmc_fault_kcs_state", "ipv4.fault=kcs-state ipv4.fault-from=32", "ipv4", "kcs-state", "Device Error", True),
)
FAULT_LINES = {"ipv4": (IPV4_EXIT_LINE, "0x009B"), "ipv6": (IPV6_EXIT_LINE, "0x0108")}


def scenario_bmc_fault(family, fault, status, other_served):
    def run(c, r):
        check_completed(c, r)
        c.check(f"the BMC applied the {fault} fault to the {family} command",
                any(f"fault={fault}" in l for l in r.bmc_requests(family)), f"{r.bmc_requests(family)}")
        line = r.field(family)
        if c.check(f"{family}: consumer reported the call", line is not None, f"report: {r.report}"):
            c.equal(f"{family}: status", line["status"], f"{EFI_NOT_READY:016x}")
            seconds = int(line["us"]) / 1e6
            low, high = FAULT_TIME_OUT_BOUNDS_S if status == "Time out" else FAULT_AT_ONCE_BOUNDS_S
            c.check(f"{family}: EFI_NOT_READY after {seconds:.3f} s, within {low}-{high} s",
                    low <= seconds <= high, f"{seconds:.3f} s")
        exit_line, command = FAULT_LINES[family]
        check_line_on_both_ports(c, r, TRANSPORT_ERROR_LINE.format(command, status))
        check_line_on_both_ports(c, r, exit_line.format(status))
        other = "ipv6" if family == "ipv4" else "ipv4"
        if other_served:
            check_description(c, r, other)
        else:
            # QEMU answered it (0xD2) without the BMC, or, reconnected, served it.
            line = r.field(other)
            c.check(f"{other}: failed without reaching the BMC, or served after QEMU reconnected",
                    line is not None and (line["status"] == f"{EFI_NOT_READY:016x}" and not r.bmc_requests(other)
                                          or line["bytes"] == r.served(other)), f"{line}, {r.bmc_requests(other)}")
    return run


FAULT_SCENARIOS = {
    name: (Boot(bmc_options=options, about=f"a BMC fault ({fault}) on {family}: EFI_NOT_READY within its bound, "
                                           f"'{status}' in the driver's lines"),
           scenario_bmc_fault(family, fault, status, other_served))
    for name, options, family, fault, status, other_served in BMC_FAULTS
}
SCENARIOS.update(FAULT_SCENARIOS)


# --------------------------------------------------------------------------
# The driver built from a board file (firmware-tests/qemu/boards/): run
# with --driver naming that build
# --------------------------------------------------------------------------

FIXED_LEVEL_RUNS = ("-m", "-6")


def scenario_board_fixed_level(c, r):
    """Dispatched with CMOS asking for DEBUG_ERROR alone: the board's fixed
    level (firmware-tests/qemu/boards/FixedLevel.dsc) is the one the Debug
    Mask protocol reports and the serial gate uses."""
    check_dispatched(c, r, unload=False)
    s = r.settings
    level = s.level(r.boot.debug_level)
    c.check(f"the board fixes the level and CMOS asks for another ({s.level_reason(r.boot.debug_level)})",
            s.level_is_fixed and r.boot.debug_level != level)
    refused = [line for line, message_level in zip(IPV6_REFUSED, (DEBUG_ERROR, DEBUG_INFO))
               if s.serial_times(message_level, r.boot.debug_level)]
    runs = (
        # the tool's output, %lasterror%, the driver's lines meanwhile
        ([f"Debug mask: 0x{level:08X}"], 0x0, []),
        (IPV6_NOT_READY, 0x7, refused),
    )
    for index, (lines, lasterror, driver_lines) in enumerate(runs):
        check_host_info_run(c, r, index, lines, lasterror, driver_lines)
    check_level(c, r)


def scenario_board_line_format(c, r):
    """Loaded at 115200 8N1 (OVMF's console): the driver programs both UARTs
    to the board's line format (firmware-tests/qemu/boards/LineFormat7E1.dsc)."""
    check_completed(c, r)
    check_description(c, r, "ipv4")
    c.check(f"the board changes the line format ({r.settings.line_reason()})", r.settings.line_control != LINE_8N1)
    check_driver_uart_rate(c, r)


def scenario_board_depex_debug_output(c, r):
    """The board's dependency expression names the debug-output protocol:
    with the fixture after the driver in the volume, the dispatcher still
    starts the driver only after the fixture, and the sink is open."""
    check_dispatched(c, r)
    order = load_order(r)
    c.equal("the driver's dependency expression names the debug-output protocol",
            r.settings.depex, "gDebugOutputProtocolGuid")
    c.check("the debug-output fixture was dispatched before the driver, against volume order",
            DRIVER_FILE in order and DEBUG_OUTPUT_FILE in order and
            order.index(DEBUG_OUTPUT_FILE) < order.index(DRIVER_FILE), f"{order}")
    check_description(c, r, "ipv4")
    check_refused_call(c, r)
    check_line_on_both_ports_at(c, r, INVALID_PARAMETERS_LINE, DEBUG_ERROR)
    c.equal("the debug-output fixture got that line, and only it, with its length",
            debug_output_messages(r), [(len(INVALID_PARAMETERS_LINE), INVALID_PARAMETERS_LINE, True)])


BOARD_SCENARIOS = {
    "board_fixed_level": (
        Boot(dispatch=("transport", "driver"), debug_level=LEVEL_ERROR_ONLY, bmc_options="ipv6.cc=0xC0",
             consumer_args="dispatch", host_info=FIXED_LEVEL_RUNS,
             about="a board with a fixed level: CMOS asks for another, the board's level is reported and used"),
        scenario_board_fixed_level),
    "board_line_format": (Boot(trace_port_writes=True, about="a board with line control 0x1A: both UARTs "
                                                             "programmed to 7E1 while the driver loads"),
                          scenario_board_line_format),
    # The volume order of dispatch_debug_output_late: the driver first.
    "board_depex_debug_output": (
        Boot(dispatch=("transport", "driver", "debug_output"), consumer_args="dispatch bad-call unload",
             about="a board whose driver waits for the debug-output protocol: dispatched after it, against volume "
                   "order"),
        scenario_board_depex_debug_output),
}
SCENARIOS.update(BOARD_SCENARIOS)


# --------------------------------------------------------------------------
# The PCI UART walk on QEMU's PCI hardware (pci_scenarios.py)
# --------------------------------------------------------------------------

from pci_scenarios import PCI_SCENARIOS  # noqa: E402

SCENARIOS.update(PCI_SCENARIOS)

from c_consumer_scenarios import C_CONSUMER_SCENARIOS  # noqa: E402
SCENARIOS.update(C_CONSUMER_SCENARIOS)

# The bring-up tool's platform report (report_scenarios.py)
from report_scenarios import REPORT_SCENARIOS  # noqa: E402
SCENARIOS.update(REPORT_SCENARIOS)


if __name__ == "__main__":
    sys.exit(runner.main(SCENARIOS, __doc__))
