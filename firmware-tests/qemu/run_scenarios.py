#!/usr/bin/env python3
"""Boots the Redfish interface driver in QEMU + OVMF against a simulated BMC
and checks what a consumer, the serial lines and QEMU's trace show.

One scenario is one boot:
  ipmi_sim (with the RedfishBmcModule.so module, told how to behave)
    <- socket -> QEMU isa-ipmi-kcs <- KCS -> transport fixture driver
  OVMF shell startup.nsh: set CMOS bytes, load the fixture drivers (the
  IPMI transport and, where a scenario wants it, the debug-output sink),
  load the driver, run the consumer application, reset -s.
The Secure Boot scenario has no shell: firmware that enforces signatures
boots a signed loader application from \EFI\BOOT\BOOTX64.EFI, which has the
firmware load the fixtures, the driver and the consumer from the same volume.
A boot passes only with the consumer's completion line on the debug console
and the exit status its verdict gives through isa-debug-exit.

Usage: run_scenarios.py --transport T.efi --consumer C.efi --bmc-module M.so
                        [--driver D.efi] [--debug-output O.efi]
                        [--secure-boot-loader L.efi] [--work-dir DIR] [--show] SCENARIO...
       run_scenarios.py --list
"""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BOOT_TIMEOUT_S = 90
VERDICT_COMPLETED = 0x10
EXIT_COMPLETED = (VERDICT_COMPLETED << 1) | 1

EFI_SUCCESS = 0
EFI_NOT_READY = 0x8000000000000006
EFI_UNSUPPORTED = 0x8000000000000003
EFI_ACCESS_DENIED = 0x800000000000000F
EFI_SECURITY_VIOLATION = 0x800000000000001A

LEVEL_ERROR_AND_INFO = 0x80000040
LEVEL_ERROR_ONLY = 0x80000000

# CMOS 0x6F bits 1-2: 00 = 115200, 02 = 57600, 04 = 19200, 06 = 9600.
BAUD_115200 = 0x00
BAUD_57600 = 0x02

# COM1 scratch register writes bracket the driver's load in QEMU's trace.
MARK_BEFORE_DRIVER = 0x5A
MARK_AFTER_DRIVER = 0xA5

# The ovmf package's files, looked for in both of its folders.
OVMF_DIRS = ["/usr/share/OVMF", "/usr/share/ovmf"]
OVMF_CODE = "OVMF_CODE_4M.fd"
OVMF_VARS = "OVMF_VARS_4M.fd"
# Secure Boot: firmware that enforces signatures, variables enrolled with
# the test key pair below (the key is protected by the passphrase below).
OVMF_SECBOOT_CODE = "OVMF_CODE_4M.secboot.fd"
OVMF_SNAKEOIL_VARS = "OVMF_VARS_4M.snakeoil.fd"
SNAKEOIL_KEY = "PkKek-1-snakeoil.key"
SNAKEOIL_CERT = "PkKek-1-snakeoil.pem"
SNAKEOIL_PASSPHRASE = "snakeoil"

IPV4_EXIT_LINE = "IPv4GetDescription: Exit, Error! OxaIpmiCmdReadRedFishData failed, Status={}\r\n"
IPV6_EXIT_LINE = "IPv6GetDescription: Exit, Error! OxaIpmiCmdReadIPv6RedFishData failed, Status={}\r\n"
TRANSPORT_ERROR_LINE = "Error !!! OXA Get Redfish Data ({}) returns an error. Status={}\r\n"


@dataclasses.dataclass
class Boot:
    """What one boot is given."""
    bmc_options: str = ""
    debug_level: int = LEVEL_ERROR_AND_INFO
    baud_select: int = BAUD_115200
    load_transport: bool = True
    load_debug_output: bool = False
    secure_boot: bool = False
    load_driver: bool = True
    consumer_args: str = ""


@dataclasses.dataclass
class BootResult:
    """What one boot left behind."""
    exit_code: int
    seconds: float
    timed_out: bool
    report: list        # REDFISH-E2E lines, prefix removed
    kcs: list           # KCS-FIXTURE lines of the transport fixture
    debug_output: list  # DebugOutputFrame records of the debug-output fixture
    com1: str
    com2: str
    trace: list
    bmc_log: list
    run_dir: Path

    def field(self, key):
        """The first report line starting with key, parsed into a dict."""
        for line in self.report:
            words = line.split(" ")
            if words[0] == key or words[0].startswith(key + "="):
                values = {}
                for word in words:
                    if "=" in word:
                        k, v = word.split("=", 1)
                        values[k] = v
                return values
        return None

    def served(self, family):
        """The description bytes the BMC module served for ipv4/ipv6."""
        for line in self.bmc_log:
            if line.startswith("served " + family + " "):
                return line.split(" ", 2)[2]
        return None

    def bmc_requests(self, family):
        return [line for line in self.bmc_log if line.startswith("request " + family + " ")]


@dataclasses.dataclass
class DebugOutputFrame:
    """One call into the debug-output fixture, as it framed it."""
    kind: str           # "message" or the first word after DEBUG-OUTPUT
    text: str           # the message bytes, or the rest of the line
    length: int = 0     # the Length the driver passed to WriteMessage
    framed: bool = True # exactly Length bytes, then the fixture's newline


DEBUG_OUTPUT_PREFIX = "DEBUG-OUTPUT "
DEBUG_OUTPUT_MESSAGE = re.compile(r"DEBUG-OUTPUT len=(\d+): ")


def parse_debug_output(raw):
    """Picks the debug-output fixture's frames out of the debug console.

    A message frame carries its length, so its bytes are taken by count:
    the message's own CR LF cannot be mistaken for the frame's end.
    """
    frames = []
    at = raw.find(DEBUG_OUTPUT_PREFIX)
    while at >= 0:
        message = DEBUG_OUTPUT_MESSAGE.match(raw, at)
        if message:
            length = int(message.group(1))
            start = message.end()
            end = start + length
            frames.append(DebugOutputFrame("message", raw[start:end], length, raw[end:end + 1] == "\n"))
            at = end
        else:
            end = raw.find("\n", at)
            end = len(raw) if end < 0 else end
            words = raw[at + len(DEBUG_OUTPUT_PREFIX):end].split(" ", 1)
            frames.append(DebugOutputFrame(words[0], words[1] if len(words) > 1 else ""))
            at = end
        at = raw.find(DEBUG_OUTPUT_PREFIX, at)
    return frames


class Checks:
    """Collects named checks; a scenario fails if any check fails."""

    def __init__(self):
        self.failures = 0

    def check(self, what, ok, detail=""):
        print(f"  [{'PASS' if ok else 'FAIL'}] {what}" + (f": {detail}" if not ok and detail else ""))
        if not ok:
            self.failures += 1
        return ok

    def equal(self, what, actual, expected):
        return self.check(what, actual == expected, f"got {actual!r}, expected {expected!r}")


# --------------------------------------------------------------------------
# Running one boot
# --------------------------------------------------------------------------

def ovmf_file(name):
    paths = [f"{folder}/{name}" for folder in OVMF_DIRS]
    for p in paths:
        if os.path.exists(p):
            return p
    sys.exit(f"run_scenarios: {name} not found (tried {', '.join(paths)}); run scripts/ensure-packages")


def require_tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit(f"run_scenarios: {name} not found; run scripts/ensure-packages")
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens(pid, port):
    """True when process pid owns a socket listening on 127.0.0.1:port.

    Checking the owner keeps two runs that were handed the same free port
    from talking to each other's BMC.
    """
    want = f"0100007F:{port:04X}"
    inodes = set()
    try:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                cols = line.split()
                if cols[1] == want and cols[3] == "0A":
                    inodes.add(f"socket:[{cols[9]}]")
        if not inodes:
            return False
        fd_dir = Path(f"/proc/{pid}/fd")
        return any(os.readlink(fd) in inodes for fd in fd_dir.iterdir())
    except OSError:
        return False


def start_bmc(run_dir, module, options):
    """Starts ipmi_sim on a free loopback port; returns (process, port)."""
    ipmi_sim = require_tool("ipmi_sim")
    state = run_dir / "bmc-state"
    state.mkdir()
    (run_dir / "cmds.emu").write_text(
        "mc_setbmc 0x20\n"
        "mc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02\n"
        "mc_enable 0x20\n")
    log = run_dir / "bmc.log"
    for _attempt in range(5):
        port = free_port()
        (run_dir / "lan.conf").write_text(
            'name "redfish-e2e"\n'
            f"serial kcs 127.0.0.1 {port} codec VM\n"
            f'loadlib "{Path(module).resolve()}" "log={log} {options}"\n')
        out = open(run_dir / "ipmi_sim.out", "w")
        proc = subprocess.Popen(
            [ipmi_sim, "-c", str(run_dir / "lan.conf"), "-f", str(run_dir / "cmds.emu"), "-s", str(state)],
            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        STARTED.append(proc)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and proc.poll() is None:
            if listens(proc.pid, port):
                return proc, port
            time.sleep(0.05)
        stop_process(proc)
    sys.exit(f"run_scenarios: ipmi_sim did not start; see {run_dir / 'ipmi_sim.out'}")


# Every process started here, so that a runner stopped from outside (a CTest
# timeout) takes its QEMU and ipmi_sim instances with it.
STARTED = []


def kill_group(proc):
    """Kills the process group of a started process that is still running."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def on_terminate(signum, frame):
    for proc in STARTED:
        kill_group(proc)
    sys.exit(128 + signum)


def stop_process(proc):
    kill_group(proc)
    try:
        if proc.stdin:
            proc.stdin.close()
    except OSError:
        pass
    proc.wait()


def cmos_write(lines, index, value):
    lines.append(f"mm 70 {index:X} -IO -w 1 -n")
    lines.append(f"mm 71 {value:X} -IO -w 1 -n")


def startup_script(boot, images):
    lines = ["@echo -off", "fs0:"]
    for i in range(4):
        cmos_write(lines, 0x7A + i, (boot.debug_level >> (8 * i)) & 0xFF)
    cmos_write(lines, 0x6F, boot.baud_select)
    # The driver looks for the debug-output protocol once, in its first
    # constructor: the sink must be there before the driver loads.
    if boot.load_debug_output:
        lines.append(f"load {images['debug_output'].name}")
    if boot.load_transport:
        lines.append(f"load {images['transport'].name}")
    lines.append(f"mm 3FF {MARK_BEFORE_DRIVER:X} -IO -w 1 -n")
    if boot.load_driver:
        lines.append(f"load {images['driver'].name}")
    lines.append(f"mm 3FF {MARK_AFTER_DRIVER:X} -IO -w 1 -n")
    lines.append(f"{images['consumer'].name} {boot.consumer_args}".rstrip())
    lines.append("reset -s")
    return "\r\n".join(lines) + "\r\n"


SHELL_COUNTDOWN = b"any other key to continue"


def skip_countdown(proc, com1_log, deadline):
    """Presses a key (not ESC) once the shell offers to run startup.nsh.

    Only saves the shell's 5-second delay: if the prompt is never seen, the
    countdown runs out and startup.nsh starts anyway.
    """
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            if SHELL_COUNTDOWN in com1_log.read_bytes():
                proc.stdin.write(b" ")
                proc.stdin.flush()
                return
        except OSError:
            pass
        time.sleep(0.05)


def tamper_first_section(path):
    """Changes the first byte of the image's first section, which the
    signature's image hash covers."""
    data = bytearray(path.read_bytes())
    pe = int.from_bytes(data[0x3C:0x40], "little")
    sections = int.from_bytes(data[pe + 6:pe + 8], "little")
    table = pe + 24 + int.from_bytes(data[pe + 20:pe + 22], "little")
    for i in range(sections):
        entry = table + 40 * i
        raw_size = int.from_bytes(data[entry + 16:entry + 20], "little")
        raw_at = int.from_bytes(data[entry + 20:entry + 24], "little")
        if raw_size:
            data[raw_at] ^= 0xFF
            path.write_bytes(bytes(data))
            return
    sys.exit(f"run_scenarios: {path} has no section to change")


def secure_boot_volume(images, run_dir, fat):
    """Signed images for a firmware that enforces signatures, the loader
    as the removable-media boot file, and the two copies to be refused."""
    sbsign = require_tool("sbsign")
    openssl = require_tool("openssl")
    key = run_dir / "snakeoil.key"
    cert = ovmf_file(SNAKEOIL_CERT)
    subprocess.run([openssl, "pkey", "-in", ovmf_file(SNAKEOIL_KEY),
                    "-passin", f"pass:{SNAKEOIL_PASSPHRASE}", "-out", str(key)], check=True, capture_output=True)

    def sign(source, target):
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([sbsign, "--key", str(key), "--cert", cert, "--output", str(target), str(source)],
                       check=True, capture_output=True)

    sign(images["secure_boot_loader"], fat / "EFI" / "BOOT" / "BOOTX64.EFI")
    for name in ("transport", "driver", "consumer"):
        sign(images[name], fat / images[name].name)
    driver = images["driver"].name
    (fat / "unsigned").mkdir()
    shutil.copy(images["driver"], fat / "unsigned" / driver)
    sign(images["driver"], fat / "tampered" / driver)
    tamper_first_section(fat / "tampered" / driver)


def run_boot(boot, images, run_dir):
    qemu = require_tool("qemu-system-x86_64")
    if boot.secure_boot:
        ovmf_code = ovmf_file(OVMF_SECBOOT_CODE)
        ovmf_vars = ovmf_file(OVMF_SNAKEOIL_VARS)
        # The enforcing firmware keeps its variables behind SMM.
        machine = ["-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"]
    else:
        ovmf_code = ovmf_file(OVMF_CODE)
        ovmf_vars = ovmf_file(OVMF_VARS)
        machine = ["-machine", "q35"]

    if run_dir.exists():
        shutil.rmtree(run_dir)
    run_dir.mkdir(parents=True)
    fat = run_dir / "fat"
    fat.mkdir()
    if boot.secure_boot:
        secure_boot_volume(images, run_dir, fat)
    else:
        for key in ("transport", "debug_output", "driver", "consumer"):
            if key in images:
                shutil.copy(images[key], fat / images[key].name)
        (fat / "startup.nsh").write_text(startup_script(boot, images))
    shutil.copy(ovmf_vars, run_dir / "OVMF_VARS.fd")

    bmc, port = start_bmc(run_dir, images["bmc_module"], boot.bmc_options)
    cmd = [
        qemu, *machine, "-accel", "tcg", "-m", "256", "-smp", "1",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={ovmf_code}",
        "-drive", f"if=pflash,format=raw,unit=1,file={run_dir / 'OVMF_VARS.fd'}",
        "-drive", f"format=raw,file=fat:rw:{fat}",
        "-chardev", f"socket,id=ipmi0,host=127.0.0.1,port={port},reconnect=2",
        "-device", "ipmi-bmc-extern,chardev=ipmi0,id=bmc0",
        "-device", "isa-ipmi-kcs,bmc=bmc0",
        # COM1 takes input as well, so the runner can answer the shell's
        # startup.nsh countdown instead of waiting it out.
        "-chardev", f"stdio,id=com1,signal=off,logfile={run_dir / 'com1.log'}",
        "-serial", "chardev:com1",
        "-serial", f"file:{run_dir / 'com2.log'}",
        "-chardev", f"file,id=dbg,path={run_dir / 'debugcon.log'}",
        "-device", "isa-debugcon,iobase=0x402,chardev=dbg",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-trace", "serial_*", "-D", str(run_dir / "trace.log"),
    ]
    (run_dir / "qemu.cmd").write_text(" ".join(cmd) + "\n")
    start = time.monotonic()
    timed_out = False
    with open(run_dir / "qemu.out", "w") as out:
        qemu_proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        STARTED.append(qemu_proc)
        skip_countdown(qemu_proc, run_dir / "com1.log", start + BOOT_TIMEOUT_S)
        try:
            exit_code = qemu_proc.wait(timeout=max(0.0, start + BOOT_TIMEOUT_S - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True
            exit_code = -1
        stop_process(qemu_proc)
    seconds = time.monotonic() - start
    stop_process(bmc)

    def read(name):
        p = run_dir / name
        return p.read_bytes().decode("latin-1") if p.exists() else ""

    raw_debugcon = read("debugcon.log")
    debugcon = raw_debugcon.splitlines()
    return BootResult(
        exit_code=exit_code, seconds=seconds, timed_out=timed_out,
        report=[l[len("REDFISH-E2E "):] for l in debugcon if l.startswith("REDFISH-E2E ")],
        kcs=[l for l in debugcon if l.startswith("KCS-FIXTURE ")],
        debug_output=parse_debug_output(raw_debugcon),
        com1=read("com1.log"), com2=read("com2.log"),
        trace=read("trace.log").splitlines(), bmc_log=read("bmc.log").splitlines(),
        run_dir=run_dir)


# --------------------------------------------------------------------------
# Checks shared by the scenarios
# --------------------------------------------------------------------------

def check_completed(c, r):
    """The two signals together: the completion line and the exit status."""
    c.check("boot finished before the hard timeout", not r.timed_out, f"killed after {BOOT_TIMEOUT_S} s")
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


def driver_trace(r):
    """QEMU serial trace lines written while the driver was loading."""
    before = f"serial_write write addr 0x07 val 0x{MARK_BEFORE_DRIVER:02x}"
    after = f"serial_write write addr 0x07 val 0x{MARK_AFTER_DRIVER:02x}"
    start = end = None
    for i, line in enumerate(r.trace):
        if start is None and before in line:
            start = i
        elif start is not None and after in line:
            end = i
            break
    if start is None or end is None:
        return None, None
    return r.trace[:start], r.trace[start:end]


def parameter_lines(lines):
    return [re.search(r"serial_update_parameters (.*)$", l).group(1)
            for l in lines if "serial_update_parameters" in l]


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
    version = r.field("version")
    c.equal("GetVersion", version and version["version"], "01000000")
    check_description(c, r, "ipv4")
    check_description(c, r, "ipv6")
    check_requests(c, r, "ipv4", "9b800000", [0, 32, 64] * 2)
    check_requests(c, r, "ipv6", "08810000", [0, 32, 64, 96])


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
}


# --------------------------------------------------------------------------
# Human-readable summary (scripts/demo)
# --------------------------------------------------------------------------

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")


def hex_dump(data, indent="    "):
    rows = []
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        hexes = " ".join(f"{b:02x}" for b in chunk)
        text = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        rows.append(f"{indent}{at:04x}  {hexes:<47}  {text}")
    return "\n".join(rows)


def show(r, tail_lines=12):
    version = r.field("version")
    print(f"  Redfish interface version: {version['version'] if version else '(not reported)'}")
    mask = r.field("debugmask")
    print(f"  Debug Mask protocol: {('mask ' + mask['mask']) if mask else '(not reported)'}")
    for key in ("ipv4", "ipv6"):
        line = r.field(key)
        if line is None:
            print(f"  {key}: (not reported)")
            continue
        print(f"  {key} description: status {line['status']}, {line['size']} bytes")
        if line["bytes"]:
            print(hex_dump(bytes.fromhex(line["bytes"])))
    unload = r.field("unload")
    if unload:
        again = r.field("ipv4-after-unload")
        print(f"  UnloadImage on the driver's image handle: status {unload['status']}; IPv4 afterwards: "
              f"{('status ' + again['status'] + ', ' + again['size'] + ' bytes') if again else '(not called)'}")
    for name, text in (("COM1", r.com1), ("COM2", r.com2)):
        lines = [ANSI_ESCAPE.sub("", l).rstrip() for l in text.replace("\r", "").split("\n")]
        lines = [l for l in lines if l.strip()]
        print(f"  {name} (last {tail_lines} lines):")
        for l in lines[-tail_lines:]:
            print(f"    | {l if len(l) <= 100 else l[:97] + '...'}")


# Images a scenario needs beyond the transport and consumer: the Boot field
# that asks for it, and its image key (its option is --<key with dashes>).
OPTIONAL_IMAGES = [("load_driver", "driver"), ("load_debug_output", "debug_output"),
                   ("secure_boot", "secure_boot_loader")]


def run_scenario(name, images, work_dir):
    boot, check = SCENARIOS[name]
    for wanted, key in OPTIONAL_IMAGES:
        if getattr(boot, wanted) and key not in images:
            sys.exit(f"run_scenarios: scenario {name} needs --{key.replace('_', '-')}")
    result = run_boot(boot, images, work_dir / name)
    return name, result, check


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--transport", type=Path)
    parser.add_argument("--consumer", type=Path)
    parser.add_argument("--driver", type=Path)
    parser.add_argument("--debug-output", type=Path)
    parser.add_argument("--secure-boot-loader", type=Path)
    parser.add_argument("--bmc-module", type=Path)
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--list", action="store_true", help="list the scenarios")
    parser.add_argument("--show", action="store_true", help="print descriptions and serial tails for a human")
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, on_terminate)
    signal.signal(signal.SIGINT, on_terminate)

    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    for name in args.scenarios:
        if name not in SCENARIOS:
            parser.error(f"unknown scenario {name}; known: {', '.join(SCENARIOS)}")
    if not args.scenarios or not args.transport or not args.consumer or not args.bmc_module:
        parser.error("--transport, --consumer, --bmc-module and at least one scenario are required")

    images = {"transport": args.transport, "consumer": args.consumer, "bmc_module": args.bmc_module}
    for _, key in OPTIONAL_IMAGES:
        if getattr(args, key):
            images[key] = getattr(args, key)
    for key, path in images.items():
        if not path.exists():
            sys.exit(f"run_scenarios: {key} {path} does not exist (build the firmware preset first)")

    work_dir = args.work_dir or Path(tempfile.mkdtemp(prefix="redfish-e2e-"))
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(args.scenarios)) as pool:
        runs = [pool.submit(run_scenario, name, images, work_dir) for name in args.scenarios]
        for run in runs:
            name, result, check = run.result()
            print(f"scenario {name}: boot {result.seconds:.1f} s, exit status {result.exit_code}, "
                  f"files in {result.run_dir}")
            c = Checks()
            check(c, result)
            if args.show:
                show(result)
            print(f"scenario {name}: {'PASS' if c.failures == 0 else f'FAIL ({c.failures} checks)'}")
            failures += c.failures
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
