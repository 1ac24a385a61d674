#!/usr/bin/env python3
"""The QEMU + OVMF scenarios of the Redfish interface driver: what each
boot is given (a Boot declaration) and what it must show (its checks).
How a boot is run, and what it leaves behind, is runner.py.

Usage: run_scenarios.py --transport T.efi --consumer C.efi --bmc-module M.so
                        [--driver D.efi] [--debug-output O.efi]
                        [--secure-boot-loader L.efi] [--work-dir DIR] [--show] SCENARIO...
       run_scenarios.py --list
A dispatched scenario takes each driver's firmware file from beside its
image (D.ffs next to D.efi).
"""

import re
import sys

import runner
from runner import (BAUD_57600, EXIT_COMPLETED, LEVEL_ERROR_AND_INFO, Boot, driver_trace,
                    parameter_lines, second_boot_trace, uart_line_settings)

EFI_SUCCESS = 0
EFI_INVALID_PARAMETER = 0x8000000000000002
EFI_NOT_READY = 0x8000000000000006
EFI_UNSUPPORTED = 0x8000000000000003
EFI_ACCESS_DENIED = 0x800000000000000F

LEVEL_ERROR_ONLY = 0x80000000

IPV4_EXIT_LINE = "IPv4GetDescription: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status={}\r\n"
IPV6_EXIT_LINE = "IPv6GetDescription: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status={}\r\n"
TRANSPORT_ERROR_LINE = "Error !!! OXA Get Redfish Data ({}) returns an error. Status={}\r\n"
INVALID_PARAMETERS_LINE = "IPv4GetDescription: Exit, Error! Invalid input parameters\r\n"
INVALID_LENGTH_LINE = "Error !!! OXA Get Redfish Data ({}) returns an invalid data length. DataLength={}\r\n"

# File GUIDs of the firmware files (the driver's, and the two fixtures' of
# firmware-tests/qemu/CMakeLists.txt), as the consumer reports them.
DRIVER_FILE = "282164e4-153f-4353-9030-0641601f5e7d"
TRANSPORT_FILE = "db82a205-d8b3-464d-9381-9883e60ce7ae"
DEBUG_OUTPUT_FILE = "82b6f6fa-d467-41f8-9d46-42092a7f7546"
DRIVER_NAME = "TolvexRedfishInterfaceDxe"


# --------------------------------------------------------------------------
# Checks shared by the scenarios
# --------------------------------------------------------------------------

def check_completed(c, r):
    """The two signals together: the completion line and the exit status."""
    c.check("boot finished before the hard timeout", not r.timed_out, f"killed after {r.timeout_s:.0f} s")
    c.check("consumer wrote its completion line", "done" in r.report, f"report: {r.report}")
    c.equal("QEMU exit status is the consumer's verdict", r.exit_code, EXIT_COMPLETED)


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


def check_version_and_descriptions(c, r, ipv4_calls):
    """GetVersion, both descriptions as served, and the BMC's view of the
    requests: the standard 66- and 106-byte records take 3 and 4 chunks."""
    version = r.field("version")
    c.equal("GetVersion", version and version["version"], "01000000")
    check_description(c, r, "ipv4")
    check_description(c, r, "ipv6")
    check_requests(c, r, "ipv4", "9b800000", [0, 32, 64] * ipv4_calls)
    check_requests(c, r, "ipv6", "08810000", [0, 32, 64, 96])


def check_requests(c, r, family, request_hex, offsets):
    """The BMC saw the driver's request bytes, chunk by chunk."""
    seen = [re.search(r"data=([0-9a-f]+)", l).group(1) for l in r.bmc_requests(family)]
    expected = [request_hex + f"{o:02x}" for o in offsets]
    c.equal(f"{family}: BMC received request {request_hex} at chunk offsets {offsets}", seen, expected)


def check_uarts(c, r, divisor):
    for port in ("3f8", "2f8"):
        lines = [l for l in r.report if l.startswith(f"uart port={port} ")]
        c.equal(f"UART {port} holds 8N1 and divisor {divisor}", lines,
                [f"uart port={port} lcr=03 divisor={divisor:04x}"])


def check_line_on_both_ports(c, r, line, times=1):
    shown = line.replace("\r\n", "\\r\\n")
    c.equal(f"COM1 carries \"{shown}\" {times}x", r.com1.count(line), times)
    c.equal(f"COM2 carries \"{shown}\" {times}x", r.com2.count(line), times)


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
    if mask:
        c.equal("Debug Mask reports the CMOS level", int(mask["mask"], 16), LEVEL_ERROR_AND_INFO)
    version = r.field("version")
    c.equal("GetVersion", version and version["version"], "01000000")
    check_description(c, r, "ipv4")
    again = r.field("ipv4-again")
    c.equal("second IPv4 call: new buffer, same bytes", again and (again["status"], again["distinct"], again["same"]),
            ("0000000000000000", "1", "1"))
    check_description(c, r, "ipv6")
    check_no_unload(c, r)
    # 66- and 106-byte records: 3 and 4 chunks, the IPv4 request made three
    # times (twice, then once more after the refused unload).
    check_requests(c, r, "ipv4", "9b800000", [0, 32, 64] * 3)
    check_requests(c, r, "ipv6", "08810000", [0, 32, 64, 96])
    c.equal("no failure line on COM1", r.com1.count("Exit, Error!"), 0)
    c.equal("no failure line on COM2", r.com2.count("Exit, Error!"), 0)
    check_uarts(c, r, 1)
    _, during = driver_trace(r)
    if c.check("trace markers around the driver's load found", during is not None):
        params = parameter_lines(during)
        c.check("at 115200 already, the driver keeps both UARTs at 115200 8N1",
                all(p == "baudrate=115200 parity='N' data=8 stop=1" for p in params), f"{params}")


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


def scenario_failure_lines(level, failing_offset):
    def run(c, r):
        check_completed(c, r)
        check_description(c, r, "ipv4", EFI_NOT_READY)
        check_description(c, r, "ipv6", EFI_NOT_READY)
        mask = r.field("debugmask")
        c.equal("Debug Mask reports the CMOS level", mask and int(mask["mask"], 16), level)
        c.check(f"the BMC's completion code C0 reached the transport at offset {failing_offset:#x}",
                any(f"cmd=0x8 offset={failing_offset:#x} " in l and "cc=0xc0" in l for l in r.kcs), f"{r.kcs}")
        # IPv4: nonzero ResultCode -> Device Error, no command-layer message.
        check_line_on_both_ports(c, r, IPV4_EXIT_LINE.format("Device Error"))
        check_line_on_both_ports(c, r, TRANSPORT_ERROR_LINE.format("0x009B", "Device Error"), 0)
        # IPv6: completion code C0 -> transport error, both messages.
        check_line_on_both_ports(c, r, TRANSPORT_ERROR_LINE.format("0x0108", "Device Error"))
        info = 1 if level & 0x40 else 0
        check_line_on_both_ports(c, r, IPV6_EXIT_LINE.format("Device Error"), info)
    return run


def scenario_baud_rate(c, r):
    check_completed(c, r)
    check_description(c, r, "ipv4")
    check_uarts(c, r, 2)
    before, during = driver_trace(r)
    if not c.check("trace markers around the driver's load found", during is not None):
        return
    wanted = "baudrate=57600 parity='N' data=8 stop=1"
    c.equal("OVMF itself never sets 57600 (baseline)", [p for p in parameter_lines(before) if "57600" in p], [])
    params = parameter_lines(during)
    c.equal("driver programs 57600 8N1 once per UART (COM1, COM2)", params.count(wanted), 2)
    c.equal("last line setting of the driver's load is 57600 8N1", params[-1:] if params else None, [wanted])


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
    mask = r.field("debugmask")
    c.equal("Debug Mask reports the CMOS level 0", mask and int(mask["mask"], 16), 0)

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
    """Both boots ran, and the driver's image came from its firmware file
    (and, with unload, it has no unload function and stays loaded)."""
    check_completed(c, r)
    c.check("the first boot set CMOS and reset (warm), the second ran the consumer",
            r.first_boot_seconds is not None, "the first boot's line never appeared on COM1")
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


def scenario_dispatch(c, r):
    """Transport fixture, debug-output fixture and driver in the DXE volume,
    in that order; CMOS asks for level 0x80000040 and 57600 baud."""
    check_dispatched(c, r)
    order = load_order(r)
    c.check("dispatched in volume order, one after another: transport, debug output, driver",
            [TRANSPORT_FILE, DEBUG_OUTPUT_FILE, DRIVER_FILE] ==
            [g for g in order if g in (TRANSPORT_FILE, DEBUG_OUTPUT_FILE, DRIVER_FILE)] and
            order.index(DRIVER_FILE) - order.index(TRANSPORT_FILE) == 2, f"{order}")
    mask = r.field("debugmask")
    c.equal("Debug Mask reports the level from CMOS", mask and int(mask["mask"], 16), LEVEL_ERROR_AND_INFO)
    check_version_and_descriptions(c, r, ipv4_calls=3)
    bad = r.field("bad-call")
    c.equal("IPv4GetDescription with null pointers: EFI_INVALID_PARAMETER",
            bad and int(bad["status"], 16), EFI_INVALID_PARAMETER)
    # The driver's one failure line reaches all three sinks: the level from
    # CMOS opens the serial gate, the fixture's mask takes DEBUG_ERROR.
    check_line_on_both_ports(c, r, INVALID_PARAMETERS_LINE)
    c.equal("the debug-output fixture got that line, and only it, with its length",
            debug_output_messages(r), [(len(INVALID_PARAMETERS_LINE), INVALID_PARAMETERS_LINE, True)])
    _, second = second_boot_trace(r)
    if c.check("trace marks of the first boot's end and the second boot's shell found", second is not None):
        # Line control 0x03: 8 data bits, no parity, 1 stop bit.
        for uart, settings in uart_line_settings(second).items():
            formats = [s for s in settings if s[1] == 0x03]
            c.equal(f"second boot, during DXE: the first 8N1 setting of {uart} is the driver's 57600 baud",
                    formats[:1], [(57600, 0x03)])
            c.equal(f"... and OVMF's serial console leaves {uart} at 115200 8N1 before the shell",
                    settings[-1:], [(115200, 0x03)])
    # What the shell finds: the console's rate, not the driver's.
    check_uarts(c, r, 1)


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
    bad = r.field("bad-call")
    c.equal("IPv4GetDescription with null pointers: EFI_INVALID_PARAMETER",
            bad and int(bad["status"], 16), EFI_INVALID_PARAMETER)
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


SCENARIOS = {
    "kcs_transport": (Boot(load_driver=False, consumer_args="transport"), scenario_kcs_transport),
    "happy_path": (Boot(consumer_args="unload"), scenario_happy_path),
    "failure_lines_error_and_info": (
        # The IPv6 completion error comes with the third chunk: the
        # transport drops a partly assembled response.
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0 ipv6.cc-from=64", debug_level=LEVEL_ERROR_AND_INFO),
        scenario_failure_lines(LEVEL_ERROR_AND_INFO, 0x40)),
    "failure_lines_error_only": (
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0", debug_level=LEVEL_ERROR_ONLY),
        scenario_failure_lines(LEVEL_ERROR_ONLY, 0)),
    "baud_rate_57600": (Boot(baud_select=BAUD_57600), scenario_baud_rate),
    "oversized_data_length": (Boot(bmc_options="ipv4.length=200 ipv6.size=135"), scenario_oversized),
    "no_transport": (Boot(load_transport=False), scenario_no_transport),
    "debug_output_sink": (
        Boot(bmc_options="ipv4.result=1 ipv6.cc=0xC0", debug_level=0, load_debug_output=True),
        scenario_debug_output_sink),
    "secure_boot": (Boot(secure_boot=True), scenario_secure_boot),
    # Dispatched from the firmware volume; nothing is loaded from the shell.
    "dispatch": (
        Boot(dispatch=("transport", "debug_output", "driver"), baud_select=BAUD_57600,
             consumer_args="dispatch bad-call unload"),
        scenario_dispatch),
    "dispatch_no_transport": (
        Boot(dispatch=("debug_output", "driver"), consumer_args="dispatch"),
        scenario_dispatch_no_transport),
    "dispatch_debug_output_late": (
        Boot(dispatch=("transport", "driver", "debug_output"), consumer_args="dispatch bad-call unload"),
        scenario_dispatch_debug_output_late),
    # Soak: SOAK_CALLS calls of each description function in one boot.
    "soak_descriptions": (Boot(consumer_args="soak", timeout_s=480), scenario_soak),
    "soak_descriptions_bmc_refuses": (
        Boot(bmc_options=f"ipv4.cc={SOAK_REFUSAL_CC:#x} ipv6.cc={SOAK_REFUSAL_CC:#x}", consumer_args="soak",
             timeout_s=480, serial_trace=False),
        scenario_soak_bmc_refuses),
}


if __name__ == "__main__":
    sys.exit(runner.main(SCENARIOS, __doc__))
