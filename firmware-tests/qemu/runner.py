#!/usr/bin/env python3
r"""Machinery of the QEMU + OVMF scenarios: the processes (ipmi_sim with
the RedfishBmcModule.so module, QEMU), the shell scripts and firmware
images a boot is given, hard timeouts, and the parsing of what a boot left
behind (the consumer's report, the fixtures' frames on the debug console,
both serial lines, QEMU's serial trace). The scenarios themselves and their
checks are declared in run_scenarios.py.

One scenario is one QEMU run:
  ipmi_sim  <- socket ->  QEMU isa-ipmi-kcs  <- KCS ->  transport fixture driver
Shell-loaded (Boot.dispatch empty): OVMF's shell runs startup.nsh, which
  sets CMOS bytes, loads the fixture drivers and the driver, runs the
  consumer application and powers off.
Dispatched (Boot.dispatch names firmware files): the firmware-image tool
  puts those files into the DXE volume of a copy of OVMF, and nothing is
  loaded. QEMU starts with its CPU stopped; the runner writes the CMOS bytes
  through QEMU's monitor (ports 0x70/0x71, as the shell's mm would), reads
  them back, and only then lets the firmware run, so the dispatcher starts
  the drivers with those bytes in the one boot; startup.nsh runs the
  consumer.
The bring-up tool (Boot.host_info): startup.nsh runs RedfishHostInfo.efi
  once per entry, before the consumer; each run's output and %lasterror%
  are picked out of both serial lines between two echo lines.
Secure Boot (Boot.secure_boot): no shell; firmware that enforces signatures
  boots a signed loader application from \EFI\BOOT\BOOTX64.EFI, which has
  the firmware load the fixtures, the driver and the consumer.
A boot passes only with the consumer's completion line on the debug console
and the exit status its verdict gives through isa-debug-exit.
"""

import argparse
import concurrent.futures
import contextlib
import dataclasses
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path

from board_view import DriverSettings

REPO = Path(__file__).resolve().parents[2]
FWIMAGE = REPO / "tools" / "fwimage" / "fwimage.py"

BOOT_TIMEOUT_S = 90          # one boot
# The consumer's verdicts, and QEMU's exit status for each.
VERDICT_COMPLETED = 0x10
VERDICT_NO_PROTOCOL = 0x11
EXIT_COMPLETED = (VERDICT_COMPLETED << 1) | 1
EXIT_NO_PROTOCOL = (VERDICT_NO_PROTOCOL << 1) | 1

LEVEL_ERROR_AND_INFO = 0x80000040

# CMOS 0x6F bits 1-2: 00 = 115200, 02 = 57600, 04 = 19200, 06 = 9600.
BAUD_115200 = 0x00
BAUD_57600 = 0x02
BAUD_19200 = 0x04
BAUD_9600 = 0x06
B_BAUD_SELECT = 0x06
BAUD_RATES = {BAUD_115200: 115200, BAUD_57600: 57600, BAUD_19200: 19200, BAUD_9600: 9600}


def baud_rate(select):
    """The rate a CMOS 0x6F byte selects (only bits 1-2 count)."""
    return BAUD_RATES[select & B_BAUD_SELECT]


# COM1 scratch register writes mark points of a run in QEMU's trace:
# around the driver's load from the shell; for a dispatched scenario, the
# firmware's start (written from QEMU's monitor, after the CMOS bytes and
# before the CPU runs) and the shell.
MARK_BEFORE_DRIVER = 0x5A
MARK_AFTER_DRIVER = 0xA5
MARK_FIRMWARE_START = 0x3C
MARK_DISPATCHED_SHELL = 0xC3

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
# The variable store every boot but Secure Boot's starts from (a copy of
# it): OVMF's empty one, or with --variables one that a boot has left. On
# its first boot OVMF writes its boot options and console variables into
# an empty store, each byte a flash program cycle, about half a second
# under software emulation.
VARIABLE_STORE = None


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
    # Image keys whose firmware files (<image>.ffs beside <image>.efi) go
    # into the DXE volume, in this order; nothing is loaded from the shell.
    dispatch: tuple = ()
    # The firmware image of a dispatched boot made with the tool's --quick
    # (least LZMA effort, some seconds of CPU less); False: with its default,
    # the output integrators flash.
    quick_image: bool = True
    # Hard timeout of the boot.
    timeout_s: float = BOOT_TIMEOUT_S
    # QEMU's serial trace: about 60 bytes per UART register access, so a
    # boot whose driver writes megabytes of lines goes without it.
    serial_trace: bool = True
    # The bring-up tool: one run of RedfishHostInfo.efi per entry (its
    # arguments, "" for none), in this order, before the consumer.
    host_info: tuple = ()
    # Descriptions the BMC serves from files: "ipv4"/"ipv6" -> bytes,
    # written into the run's folder (FAMILY.file= of the BMC module).
    bmc_files: dict = dataclasses.field(default_factory=dict)
    # Line control written to COM1 and COM2 just before the driver loads
    # (None: as OVMF's console left them), so that the driver finds them
    # in another format and must program them.
    uart_line_control_before_driver: int = None
    # Every I/O write with its port in QEMU's trace, so the two UARTs can
    # be told apart (always on for a dispatched boot).
    trace_port_writes: bool = False
    # Settings patched into the driver's firmware file before it goes into
    # the volume, with the firmware-image tool's patch command:
    # ("NAME=VALUE", ...). The shipped file is only read.
    driver_patch: tuple = ()
    # What the scenario shows, in one line (run_scenarios.py --list).
    about: str = ""
    # The run_scenarios.py options (baud, level, ipv4, ipv6) that may stand
    # in for this boot's own settings: those its checks follow.
    takes: tuple = ()
    # More QEMU devices (each a -device argument), and more QEMU trace
    # events (such as pci_cfg_write), for the PCI UART scenarios.
    devices: tuple = ()
    trace_events: tuple = ()
    # The scenario follows the driver's board: a PCI UART path in its device
    # table is built into the machine (run_scenarios.py --driver-settings).
    follows_board: bool = False

    def images_needed(self):
        tool = ["host_info"] if self.host_info else []
        if self.dispatch:
            return list(self.dispatch) + tool
        wanted = [("load_transport", "transport"), ("load_driver", "driver"),
                  ("load_debug_output", "debug_output"), ("secure_boot", "secure_boot_loader")]
        return [key for flag, key in wanted if getattr(self, flag)] + tool


@dataclasses.dataclass
class BootResult:
    """What one boot left behind."""
    exit_code: int
    seconds: float
    timed_out: bool
    timeout_s: float    # the hard timeout it was given
    report: list        # REDFISH-E2E lines, prefix removed
    kcs: list           # KCS-FIXTURE lines of the transport fixture
    debug_output: list  # DebugOutputFrame records of the debug-output fixture
    com1: str
    com2: str
    trace: list
    bmc_log: list
    run_dir: Path
    # Dispatched: CMOS index -> the byte read back through QEMU's monitor
    # before the firmware started (None: not read back).
    cmos_before_start: dict = None
    firmware_image: list = dataclasses.field(default_factory=list)  # the tool's report
    volume_files: dict = dataclasses.field(default_factory=dict)    # GUID -> name, DXE volume
    boot: Boot = None                                               # what the boot was given
    settings: object = None                                         # the driver's DriverSettings
    images: dict = None                                             # the images the run was given
    host_info: list = dataclasses.field(default_factory=list)       # HostInfoRun per Boot.host_info entry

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

    def fields(self, key):
        """Every report line starting with key, parsed."""
        found = []
        for line in self.report:
            words = line.split(" ")
            if words[0] == key:
                found.append(dict(w.split("=", 1) for w in words[1:] if "=" in w))
        return found

    def served(self, family):
        """The description bytes the BMC module served for ipv4/ipv6."""
        for line in self.bmc_log:
            if line.startswith("served " + family + " "):
                return line.split(" ", 2)[2]
        return None

    def bmc_requests(self, family):
        return [line for line in self.bmc_log if line.startswith("request " + family + " ")]


@dataclasses.dataclass
class HostInfoRun:
    """One run of the bring-up tool, as both serial lines show it."""
    command: str        # as startup.nsh ran it
    lines: list         # the tool's own output on COM1 (console), escapes removed
    com2_lines: list    # the same on COM2
    driver_lines: dict  # "COM1"/"COM2" -> the driver's own lines written during the run
    lasterror: int      # the shell's %lasterror% after it (None: not seen)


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
        started(proc)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and proc.poll() is None:
            if listens(proc.pid, port):
                return proc, port
            time.sleep(0.05)
        stop_process(proc)
    sys.exit(f"run_scenarios: ipmi_sim did not start; see {run_dir / 'ipmi_sim.out'}")


# Every process started here, so that a runner stopped from outside (Ctrl-C,
# a CTest timeout) takes its QEMU and ipmi_sim instances with it.
STARTED = []
# The signal that stopped the run, once one has: a boot that starts a
# process after it has its process killed at once.
INTERRUPTED = []
# Exit status of a run stopped by a signal (128 + the signal, as a shell
# reports it), apart from 1, a failed check.
EXIT_INTERRUPTED = {signal.SIGINT: 130, signal.SIGTERM: 143}


class Interrupted(Exception):
    """Raised in the main thread when SIGINT or SIGTERM arrives."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def started(proc):
    """Notes a started process; kills it when the run was stopped already."""
    STARTED.append(proc)
    if INTERRUPTED:
        kill_group(proc)


def kill_group(proc):
    """Kills the process group of a started process that is still running."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def on_terminate(signum, frame):
    """Stops every QEMU and ipmi_sim of the run; the first signal ends the
    wait for the boots (a second one while they wind down only kills again)."""
    first = not INTERRUPTED
    INTERRUPTED.append(signum)
    for proc in list(STARTED):
        kill_group(proc)
    if first:
        raise Interrupted(signum)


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



def cmos_bytes(boot):
    """CMOS index -> byte: the debug level in 0x7A-0x7D (least significant
    first), the baud selection in 0x6F."""
    wanted = {0x7A + i: (boot.debug_level >> (8 * i)) & 0xFF for i in range(4)}
    wanted[0x6F] = boot.baud_select
    return wanted


def cmos_writes(lines, boot):
    for index, value in cmos_bytes(boot).items():
        cmos_write(lines, index, value)


def mark(lines, value):
    lines.append(f"mm 3FF {value:X} -IO -w 1 -n")


# Echo lines around each run of the bring-up tool, found on both serial
# lines afterwards; the end line carries the shell's %lasterror%.
HOST_INFO_BEGIN = "REDFISH-HOSTINFO-BEGIN"
HOST_INFO_END = "REDFISH-HOSTINFO-END"


def host_info_runs(lines, boot, images):
    for index, args in enumerate(boot.host_info):
        lines.append(f"echo {HOST_INFO_BEGIN} {index}")
        lines.append(f"{images['host_info'].name} {args}".rstrip())
        lines.append(f"echo {HOST_INFO_END} {index} lasterror=%lasterror%")


def uart_line_control(lines, value):
    """Writes the line control register of both UARTs (divisor latch
    closed: the console's next byte still goes to the transmit register)."""
    for base in UART_BASES.values():
        lines.append(f"mm {base + R_UART_LCR:X} {value & ~B_UART_LCR_DLAB:X} -IO -w 1 -n")


def startup_script(boot, images):
    lines = ["@echo -off", "fs0:"]
    consumer = f"{images['consumer'].name} {boot.consumer_args}".rstrip()
    if boot.dispatch:
        # The drivers were dispatched with the CMOS bytes the runner set
        # before the firmware started; run the consumer and power off.
        mark(lines, MARK_DISPATCHED_SHELL)
        host_info_runs(lines, boot, images)
        lines += [consumer, "reset -s"]
        return "\r\n".join(lines) + "\r\n"
    cmos_writes(lines, boot)
    # The driver looks for the debug-output protocol once, in its first
    # constructor: the sink must be there before the driver loads.
    if boot.load_debug_output:
        lines.append(f"load {images['debug_output'].name}")
    if boot.load_transport:
        lines.append(f"load {images['transport'].name}")
    if boot.uart_line_control_before_driver is not None:
        uart_line_control(lines, boot.uart_line_control_before_driver)
    mark(lines, MARK_BEFORE_DRIVER)
    if boot.load_driver:
        lines.append(f"load {images['driver'].name}")
    mark(lines, MARK_AFTER_DRIVER)
    host_info_runs(lines, boot, images)
    lines.append(consumer)
    lines.append("reset -s")
    return "\r\n".join(lines) + "\r\n"


SHELL_COUNTDOWN = b"any other key to continue"


def watch_console(proc, com1_log, deadline):
    """Until QEMU ends or the deadline passes: presses a key (not ESC) each
    time the shell offers to run startup.nsh.

    Pressing only saves the shell's 5-second delay: if a prompt is missed,
    the countdown runs out and startup.nsh starts anyway.
    """
    pressed = 0
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            log = com1_log.read_bytes()
        except OSError:
            log = b""
        if log.count(SHELL_COUNTDOWN) > pressed:
            try:
                proc.stdin.write(b" ")
                proc.stdin.flush()
            except OSError:
                pass
            pressed += 1
        time.sleep(0.05)


MONITOR_PROMPT = b"(qemu) "
MONITOR_WAIT_S = 10
PORT_READ = re.compile(r"= 0x([0-9a-f]+)")


class Monitor:
    """QEMU's human monitor on a Unix socket: one command line at a time,
    its answer read up to the next prompt."""

    def __init__(self, path, proc, deadline):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.sock.connect(str(path))
                break
            except OSError:
                if proc.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        self.sock.settimeout(max(0.1, deadline - time.monotonic()))
        self.answer = b""
        self.read_to_prompt()

    def read_to_prompt(self):
        while MONITOR_PROMPT not in self.answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("the monitor closed its socket")
            self.answer += chunk
        text, _, self.answer = self.answer.partition(MONITOR_PROMPT)
        return text.decode("latin-1")

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.read_to_prompt()

    def close(self):
        self.sock.close()


def set_cmos_before_start(proc, socket_path, boot, deadline):
    """With the CPU stopped (-S): writes the boot's CMOS bytes through ports
    0x70/0x71 and the firmware-start mark, reads each byte back, and starts
    the CPU. Returns CMOS index -> the byte read back (None: the monitor
    could not be used; the boot is left to its timeout)."""
    try:
        monitor = Monitor(socket_path, proc, deadline)
    except OSError:
        return None
    with contextlib.closing(monitor):
        try:
            wanted = cmos_bytes(boot)
            for index, value in wanted.items():
                monitor.command(f"o /b 0x70 {index:#x}")
                monitor.command(f"o /b 0x71 {value:#x}")
            read = {}
            for index in wanted:
                monitor.command(f"o /b 0x70 {index:#x}")
                found = PORT_READ.search(monitor.command("i /b 0x71"))
                read[index] = int(found.group(1), 16) if found else None
            monitor.command(f"o /b {UART_BASES['COM1'] + R_UART_SCR:#x} {MARK_FIRMWARE_START:#x}")
            monitor.command("cont")
        except OSError:
            return None
    return read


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




def firmware_image(boot, images, run_dir):
    """A copy of OVMF with the boot's firmware files in its DXE volume,
    made by the firmware-image tool; returns (path, tool report, GUID ->
    name of every file of the DXE volume)."""
    files = [images[key].with_suffix(".ffs") for key in boot.dispatch]
    for f in files:
        if not f.exists():
            sys.exit(f"run_scenarios: {f} does not exist (build the firmware preset first)")
    if boot.driver_patch:
        shipped = images["driver"].with_suffix(".ffs")
        patched = run_dir / shipped.name
        sets = [a for setting in boot.driver_patch for a in ("--set", setting)]
        made = subprocess.run([sys.executable, str(FWIMAGE), "patch", str(shipped), "-o", str(patched), *sets],
                              capture_output=True, text=True)
        (run_dir / "patch.txt").write_text(made.stdout + made.stderr)
        if made.returncode != 0:
            sys.exit(f"run_scenarios: the patch command failed: {made.stderr.strip()}")
        files = [patched if f == shipped else f for f in files]
    out = run_dir / "OVMF_CODE.fd"
    made = subprocess.run([sys.executable, str(FWIMAGE), *(["--quick"] if boot.quick_image else []),
                           ovmf_file(OVMF_CODE), *map(str, files), "-o", str(out)], capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"run_scenarios: the firmware-image tool failed: {made.stderr.strip()}")
    listed = subprocess.run([sys.executable, str(FWIMAGE), "--list", str(out)],
                            capture_output=True, text=True, check=True).stdout
    names = {}
    for line in listed.splitlines():
        words = line.split()
        if line.startswith("  ") and len(words) == 4:
            names[words[0].lower()] = words[2]
    (run_dir / "firmware-image.txt").write_text(made.stdout + listed)
    return out, made.stdout.splitlines(), names


def description_files(boot, run_dir):
    """Writes Boot.bmc_files into the run's folder; returns the BMC
    module's options that serve them (with a leading space)."""
    options = ""
    for family, data in sorted(boot.bmc_files.items()):
        path = run_dir / f"{family}-description.bin"
        path.write_bytes(bytes(data))
        options += f" {family}.file={path.resolve()}"
    return options


def run_boot(boot, images, run_dir):
    qemu = require_tool("qemu-system-x86_64")
    if run_dir.exists():
        shutil.rmtree(run_dir)
    run_dir.mkdir(parents=True)
    fat = run_dir / "fat"
    fat.mkdir()

    tool_report, volume_files = [], {}
    if boot.secure_boot:
        ovmf_code = ovmf_file(OVMF_SECBOOT_CODE)
        ovmf_vars = ovmf_file(OVMF_SNAKEOIL_VARS)
        # The enforcing firmware keeps its variables behind SMM.
        machine = ["-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"]
        secure_boot_volume(images, run_dir, fat)
    else:
        machine = ["-machine", "q35"]
        ovmf_vars = VARIABLE_STORE or ovmf_file(OVMF_VARS)
        if boot.dispatch:
            ovmf_code, tool_report, volume_files = firmware_image(boot, images, run_dir)
            copied = ["consumer", "host_info"]
        else:
            ovmf_code = ovmf_file(OVMF_CODE)
            copied = ["transport", "debug_output", "driver", "consumer", "host_info"]
        # Only what this boot uses: every image has a default path, built or not.
        needed = boot.images_needed() + ["consumer"]
        for key in copied:
            if key in needed:
                shutil.copy(images[key], fat / images[key].name)
        (fat / "startup.nsh").write_text(startup_script(boot, images))
    shutil.copy(ovmf_vars, run_dir / "OVMF_VARS.fd")

    bmc, port = start_bmc(run_dir, images["bmc_module"], boot.bmc_options + description_files(boot, run_dir))
    cmd = [
        qemu, *machine, "-accel", "tcg", "-m", "256", "-smp", "1",
        "-nodefaults", "-display", "none",
        "-no-reboot",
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
        *(["-trace", "serial_*"] if boot.serial_trace else []),
        # Dispatched: every I/O write with its port, so the two UARTs can be
        # told apart (reads, mostly of the ACPI timer, would be far too many).
        *(["-trace", "memory_region_ops_write"] if boot.dispatch or boot.trace_port_writes else []),
        *[arg for device in boot.devices for arg in ("-device", device)],
        *[arg for event in boot.trace_events for arg in ("-trace", event)],
        "-D", str(run_dir / "trace.log"),
    ]
    monitor_dir = None
    if boot.dispatch:
        # Stopped until the CMOS bytes are in; the socket in a short folder
        # of its own (a Unix socket path holds at most 107 bytes).
        monitor_dir = Path(tempfile.mkdtemp(prefix="redfish-e2e-monitor-"))
        cmd += ["-S", "-monitor", f"unix:{monitor_dir / 'monitor'},server=on,wait=off"]
    (run_dir / "qemu.cmd").write_text(" ".join(cmd) + "\n")
    timeout = boot.timeout_s
    start = time.monotonic()
    timed_out = False
    cmos_read = None
    with open(run_dir / "qemu.out", "w") as out:
        qemu_proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        started(qemu_proc)
        if monitor_dir:
            cmos_read = set_cmos_before_start(qemu_proc, monitor_dir / "monitor", boot,
                                              min(start + MONITOR_WAIT_S, start + timeout))
            (run_dir / "cmos.txt").write_text("".join(f"{i:#04x} {v if v is None else f'{v:#04x}'}\n"
                                                      for i, v in (cmos_read or {}).items()) or "not read back\n")
        watch_console(qemu_proc, run_dir / "com1.log", start + timeout)
        try:
            exit_code = qemu_proc.wait(timeout=max(0.0, start + timeout - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True
            exit_code = -1
        stop_process(qemu_proc)
    seconds = time.monotonic() - start
    stop_process(bmc)
    if monitor_dir:
        shutil.rmtree(monitor_dir, ignore_errors=True)

    def read(name):
        p = run_dir / name
        return p.read_bytes().decode("latin-1") if p.exists() else ""

    raw_debugcon = read("debugcon.log")
    debugcon = raw_debugcon.splitlines()
    com1, com2 = read("com1.log"), read("com2.log")
    return BootResult(
        exit_code=exit_code, seconds=seconds, timed_out=timed_out, timeout_s=timeout,
        report=[l[len("REDFISH-E2E "):] for l in debugcon if l.startswith("REDFISH-E2E ")],
        kcs=[l for l in debugcon if l.startswith("KCS-FIXTURE ")],
        debug_output=parse_debug_output(raw_debugcon),
        com1=com1, com2=com2,
        trace=read("trace.log").splitlines(), bmc_log=read("bmc.log").splitlines(),
        run_dir=run_dir, cmos_before_start=cmos_read, firmware_image=tool_report,
        volume_files=volume_files, boot=boot,
        host_info=host_info_results(boot, images["host_info"].name if boot.host_info else "", com1, com2))


# --------------------------------------------------------------------------
# QEMU's serial trace
# --------------------------------------------------------------------------

def trace_between(r, first_mark, second_mark):
    """(trace before the first mark, trace between the two marks), or
    (None, None) when a mark is missing. A mark is a write to COM1's
    scratch register."""
    first = f"serial_write write addr 0x07 val 0x{first_mark:02x}"
    second = f"serial_write write addr 0x07 val 0x{second_mark:02x}"
    start = end = None
    for i, line in enumerate(r.trace):
        if start is None and first in line:
            start = i
        elif start is not None and second in line:
            end = i
            break
    if start is None or end is None:
        return None, None
    return r.trace[:start], r.trace[start:end]


def driver_trace(r):
    """QEMU serial trace lines written while the driver was loading."""
    return trace_between(r, MARK_BEFORE_DRIVER, MARK_AFTER_DRIVER)


def dispatched_boot_trace(r):
    """A dispatched scenario: (the trace before the firmware started, the
    trace from its start up to the shell), i.e. SEC, PEI, DXE and the boot
    manager."""
    return trace_between(r, MARK_FIRMWARE_START, MARK_DISPATCHED_SHELL)


UART_BASES = {"COM1": 0x3F8, "COM2": 0x2F8}
R_UART_DLL, R_UART_DLM, R_UART_LCR, R_UART_SCR = 0, 1, 3, 7
B_UART_LCR_DLAB = 0x80
PORT_WRITE = re.compile(r"memory_region_ops_write .*addr (0x[0-9a-f]+) value (0x[0-9a-f]+) size 1 name 'serial'")


def uart_line_settings(lines):
    """Per UART (COM1, COM2): each line setting in force when the line
    control register was written with the divisor latch closed, as
    (baud rate, line control & 0x3F), from port writes in the trace."""
    state = {name: {"lcr": 0, "dll": 0, "dlm": 0} for name in UART_BASES}
    settings = {name: [] for name in UART_BASES}
    for line in lines:
        m = PORT_WRITE.search(line)
        if not m:
            continue
        port, value = int(m.group(1), 16), int(m.group(2), 16)
        for name, base in UART_BASES.items():
            uart = state[name]
            if port == base + R_UART_LCR:
                uart["lcr"] = value
                divisor = uart["dlm"] << 8 | uart["dll"]
                if not value & B_UART_LCR_DLAB and divisor:
                    settings[name].append((115200 // divisor, value & 0x3F))
            elif port in (base + R_UART_DLL, base + R_UART_DLM) and uart["lcr"] & B_UART_LCR_DLAB:
                uart["dll" if port == base + R_UART_DLL else "dlm"] = value
    return settings


def parameter_lines(lines):
    return [re.search(r"serial_update_parameters (.*)$", l).group(1)
            for l in lines if "serial_update_parameters" in l]


# --------------------------------------------------------------------------
# Serial lines
# --------------------------------------------------------------------------

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")

# The beginnings of the driver's own messages (failure lines, assertions).
DRIVER_LINE_PREFIXES = ("IPv4GetDescription:", "IPv6GetDescription:", "Error!!! OXA", "Error !!! OXA", "ASSERT")


def serial_lines(text):
    """A serial log as text lines: terminal escapes and line ends removed."""
    return [ANSI_ESCAPE.sub("", line).rstrip() for line in text.replace("\r", "").split("\n")]


def host_info_results(boot, tool, com1, com2):
    """Each run of the bring-up tool: what the console showed between its
    echo lines on COM1 (and on COM2), the driver's own lines among them,
    and the %lasterror% that the end line carries."""
    logs = {"COM1": serial_lines(com1), "COM2": serial_lines(com2)}
    runs = []
    for index, args in enumerate(boot.host_info):
        begin, end = f"{HOST_INFO_BEGIN} {index}", f"{HOST_INFO_END} {index} lasterror="
        shown, lasterror = {}, None
        for name, lines in logs.items():
            start = next((i for i, line in enumerate(lines) if line == begin), None)
            stop = None if start is None else \
                next((i for i in range(start + 1, len(lines)) if lines[i].startswith(end)), None)
            shown[name] = lines[start + 1:stop] if stop is not None else []
            if name == "COM1" and stop is not None:
                try:
                    lasterror = int(lines[stop][len(end):], 16)
                except ValueError:
                    pass

        def own(lines):
            return [l for l in lines if l and not l.startswith(DRIVER_LINE_PREFIXES)]
        runs.append(HostInfoRun(
            command=f"{tool} {args}".rstrip(), lines=own(shown["COM1"]), com2_lines=own(shown["COM2"]),
            driver_lines={name: [l for l in lines if l.startswith(DRIVER_LINE_PREFIXES)]
                          for name, lines in shown.items()},
            lasterror=lasterror))
    return runs


HEX_DUMP_LINE = re.compile(r"  ([0-9a-f]{4}) ((?: [0-9a-f]{2}){1,16})")
RECORD_FIELD_LINE = re.compile(r"    (\S.*?)\s{2,}(\S.*)$")
DESCRIPTION_LINE = re.compile(r"(IPv4|IPv6) description: (.*?)(?:, (\d+) bytes|, no data)$")


@dataclasses.dataclass
class HostInfoDescription:
    """One family's part of the bring-up tool's report."""
    status: str             # the status by name
    size: int = None        # None: no data
    data: bytes = b""       # read back from the hex dump
    dump_offsets_ok: bool = True
    record: dict = None     # field name -> text, when the bytes are a record
    not_a_record: str = None  # the reason, when they are not
    lines: list = dataclasses.field(default_factory=list)


def parse_host_info_report(lines):
    """The bring-up tool's description report: (the version line's value
    or None, {"ipv4"/"ipv6": HostInfoDescription})."""
    version, families, current = None, {}, None
    for line in lines:
        if line.startswith("Redfish interface version: "):
            version = line.split(": ", 1)[1]
            continue
        head = DESCRIPTION_LINE.match(line)
        if head:
            current = HostInfoDescription(status=head.group(2),
                                          size=int(head.group(3)) if head.group(3) else None)
            families[head.group(1).lower()] = current
            continue
        if current is None:
            continue
        current.lines.append(line)
        dump = HEX_DUMP_LINE.match(line)
        field = RECORD_FIELD_LINE.match(line)
        if dump:
            current.dump_offsets_ok &= int(dump.group(1), 16) == len(current.data)
            current.data += bytes.fromhex(dump.group(2))
        elif line == "  Redfish-over-IP record:":
            current.record = {}
        elif line.startswith("  not a Redfish-over-IP record: "):
            current.not_a_record = line.split(": ", 1)[1]
        elif field and current.record is not None:
            current.record[field.group(1)] = field.group(2)
    return version, families


# --------------------------------------------------------------------------
# Human-readable summary (scripts/demo)
# --------------------------------------------------------------------------


def hex_dump(data, indent="    "):
    rows = []
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        hexes = " ".join(f"{b:02x}" for b in chunk)
        text = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        rows.append(f"{indent}{at:04x}  {hexes:<47}  {text}")
    return "\n".join(rows)


def show(r, images=None, tail_lines=6):
    for run in r.host_info:
        status = "not seen" if run.lasterror is None else f"{run.lasterror:#x}"
        print(f"  FS0:\\> {run.command}    (its output on the console; then %lasterror% is {status})")
        for l in run.lines:
            print(f"    | {l}")
    print("  The consumer application:")
    version = r.field("version")
    print(f"  Redfish interface version: {version['version'] if version else '(not reported)'}")
    mask = r.field("debugmask")
    print(f"  Debug Mask protocol: {('mask ' + mask['mask']) if mask else '(not reported)'}")
    for key in ("ipv4", "ipv6"):
        line = r.field(key)
        if line is None:
            print(f"  {key}: (not reported)")
            continue
        took = f", in {int(line['us']) / 1000:.1f} ms" if line.get("us") else ""
        print(f"  {key} description: status {line['status']}, {line['size']} bytes{took}")
        if line["bytes"]:
            print(hex_dump(bytes.fromhex(line["bytes"])))
    image = r.field("fv-file")
    if image:
        print(f"  dispatched from the firmware volume: file {r.field('image-file')['guid']} "
              f"({image['name']}, type {image['type']}, {image['size']} bytes of file data)")
    unload = r.field("unload")
    if unload:
        again = r.field("ipv4-after-unload")
        print(f"  UnloadImage on the driver's image handle: status {unload['status']}; IPv4 afterwards: "
              f"{('status ' + again['status'] + ', ' + again['size'] + ' bytes') if again else '(not called)'}")
    if r.cmos_before_start is not None:
        print("  CMOS before the firmware started: " +
              ", ".join(f"{i:#04x}={v if v is None else f'{v:#04x}'}" for i, v in r.cmos_before_start.items()))
    for line in r.firmware_image:
        print(f"  firmware image: {line}")
    if image and images and "driver" in images:
        efi, ffs = images["driver"], images["driver"].with_suffix(".ffs")
        if efi.exists() and ffs.exists():
            data = int(image["size"])
            sizes = [(efi.stat().st_size, f"PE32+ image, {efi.name} (the benchmark's image size)"),
                     (ffs.stat().st_size, f"firmware file, {ffs.name}: a {ffs.stat().st_size - data}-byte header, "
                                          "then the sections (what the tool placed)"),
                     (data, "file data: the sections alone (what the consumer read back from the volume)")]
            for index, (size, what) in enumerate(sizes):
                print(f"  {'the driver, three sizes:' if index == 0 else '':<24} {size:>6} bytes  {what}")
    order = r.field("dispatch-order")
    if order:
        loaded = [line["file"] for line in r.fields("loaded-image")]
        at = int(order["position"]) - 1

        def named(index):
            if 0 <= index < len(loaded):
                return r.volume_files.get(loaded[index], loaded[index])
            return "-"
        print(f"  driver's image: {order['position']} of {order['count']} loaded images "
              f"(after {named(at - 1)}, before {named(at + 1)})")
    for name, text in (("COM1", r.com1), ("COM2", r.com2)):
        lines = [l for l in serial_lines(text) if l.strip()]
        own = [l for l in lines if l.startswith(DRIVER_LINE_PREFIXES)]
        print(f"  {name}: the driver's own lines ({len(own)}):")
        for l in own:
            print(f"    | {l}")
        print(f"  {name} (last {tail_lines} lines):")
        for l in lines[-tail_lines:]:
            print(f"    | {l if len(l) <= 100 else l[:97] + '...'}")
    messages = [f for f in r.debug_output if f.kind == "message"]
    if any(f.kind == "installed" for f in r.debug_output):
        print(f"  debug-output driver: {len(messages)} message(s) received")
        for f in messages:
            print(f"    | {f.text.rstrip()}")



# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------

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


# Images a scenario may need, each given by --<key with dashes>; without the
# option, the one the firmware preset builds.
IMAGE_KEYS = ["transport", "consumer", "driver", "debug_output", "secure_boot_loader", "host_info", "bmc_module"]
FIRMWARE_BUILD = REPO / "build" / "firmware"
BUILT_IMAGES = {
    "transport": FIRMWARE_BUILD / "test-images" / "RedfishE2eKcsTransport.efi",
    "consumer": FIRMWARE_BUILD / "test-images" / "RedfishE2eConsumer.efi",
    "driver": FIRMWARE_BUILD / "images" / "TolvexRedfishInterfaceDxe.efi",
    "debug_output": FIRMWARE_BUILD / "test-images" / "RedfishE2eDebugOutput.efi",
    "secure_boot_loader": FIRMWARE_BUILD / "test-images" / "RedfishE2eSecureBootLoader.efi",
    "host_info": FIRMWARE_BUILD / "images" / "RedfishHostInfo.efi",
    "bmc_module": FIRMWARE_BUILD / "firmware-tests" / "qemu" / "RedfishBmcModule.so",
}
BUILD_HINT = "cmake --preset firmware && cmake --build --preset firmware -j3"


def missing_images(names, scenarios, images):
    """One line per image that a named scenario needs and that is not there."""
    missing = {}
    for name in names:
        boot = scenarios[name][0]
        for key in boot.images_needed() + ["consumer", "bmc_module"]:
            path = images.get(key)
            files = [path] if path is None or not boot.dispatch or key not in boot.dispatch else \
                [path, path.with_suffix(".ffs")]
            for f in files:
                if f is None or not f.exists():
                    missing.setdefault((key, f), []).append(name)
    return [f"--{key.replace('_', '-')}: {'not given' if f is None else f'{f} does not exist'} "
            f"(needed by {', '.join(names)})" for (key, f), names in missing.items()]


# What the boot that makes a variable store is given: nothing loaded, the
# consumer finds no Redfish interface and powers off.
VARIABLE_STORE_BOOT = Boot(load_transport=False, load_driver=False)


def save_variable_store(images, work_dir, out):
    """Boots once from OVMF's empty variable store and keeps the store the
    firmware left in out (written whole or not at all); 0 when the boot
    powered off as the consumer decided, else 1."""
    out.unlink(missing_ok=True)
    r = run_boot(VARIABLE_STORE_BOOT, images, work_dir / "variable_store")
    print(f"variable store boot: {r.seconds:.1f} s, exit status {r.exit_code}, files in {r.run_dir}")
    if r.timed_out or r.exit_code != EXIT_NO_PROTOCOL or "done" not in r.report:
        print(f"run_scenarios: the boot that makes the variable store did not power off as it should "
              f"(timed out: {r.timed_out}, exit status {r.exit_code}); nothing saved", file=sys.stderr)
        return 1
    temp = out.with_name(f".{out.name}.{os.getpid()}")
    shutil.copy(r.run_dir / "OVMF_VARS.fd", temp)
    os.replace(temp, out)
    print(f"saved {out}")
    return 0


def driver_settings_of(driver):
    """Where the firmware build puts the resolved settings of a driver image
    in its images/ folder: <build>/settings/<image name>/Resolved.json."""
    return driver.resolve().parent.parent / "settings" / driver.stem / "Resolved.json"


def follow_driver(scenarios, names, settings):
    """The named scenarios that follow the driver's board (Boot.follows_board)
    given the PCI UART path its device table describes, as far as q35 can
    hold it, and the PCI configuration trace to check the walk by."""
    devices, _ = settings.q35_topology()
    if not devices:
        return scenarios
    changed = dict(scenarios)
    for name in names:
        boot, check = scenarios[name]
        if boot.follows_board and not boot.devices:
            changed[name] = (dataclasses.replace(boot, devices=devices,
                                                 trace_events=tuple(boot.trace_events) + ("pci_cfg_write",
                                                                                          "pci_cfg_read")), check)
    return changed


def run_scenario(name, scenarios, images, work_dir, settings=None):
    boot, check = scenarios[name]
    result = run_boot(boot, images, work_dir / name)
    result.settings = settings
    result.images = images
    return name, result, check


def scenario_list(scenarios, markdown=False):
    """Every scenario with its one described line (Boot.about), under
    column headings; * marks those that take the demo's settings."""
    def mark(name):
        takes = scenarios[name][0].takes
        return "*" if takes and set(takes) == set(SETTING_OPTIONS) else ""
    note = f"* takes --{', --'.join(SETTING_OPTIONS)} in place of its own settings"
    if markdown:
        rows = ["| scenario | what it checks |", "|---|---|"]
        rows += [f"| `{name}`{mark(name)} | {describe(name, scenarios)} |" for name in scenarios]
        return rows + ["", note]
    width = max(len(name) + 1 for name in scenarios)
    rows = [f"{'SCENARIO':<{width}}  WHAT IT CHECKS"]
    rows += [f"{name + mark(name):<{width}}  {describe(name, scenarios)}" for name in scenarios]
    return rows + [note]


def describe(name, scenarios):
    """A scenario's line in --list: its Boot's about, else the first line of
    its check's docstring."""
    boot, check = scenarios[name]
    about = boot.about or (check.__doc__ or "").strip().split("\n")[0]
    return about


# The room for a description in the driver's response.
MAX_DESCRIPTION = 135


def debug_level(text):
    value = int(text, 16)
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(text)
    return value


# The options that stand in for a scenario's own settings, by Boot field:
# a scenario takes only those its checks follow (Boot.takes).
SETTING_OPTIONS = ("baud", "level", "ipv4", "ipv6")


def refused_settings(names, scenarios, args):
    """One line for each option given that a named scenario does not take."""
    lines = []
    for option in SETTING_OPTIONS:
        if getattr(args, option) is None:
            continue
        refusing = [name for name in names if option not in scenarios[name][0].takes]
        if refusing:
            taking = [name for name, (boot, _) in scenarios.items() if option in boot.takes]
            lines.append(f"--{option} is not for {', '.join(refusing)}: "
                         f"{'it checks' if len(refusing) == 1 else 'they check'} against settings of "
                         f"{'its' if len(refusing) == 1 else 'their'} own; the scenarios that take it: "
                         f"{', '.join(taking)}")
    return lines


def with_settings(scenarios, args, parser):
    """The scenarios with what --baud, --level, --ipv4 and --ipv6 give in
    place of their own settings (their checks take them from the Boot). A
    description file replaces only the description of a family that the
    scenario's BMC serves as usual (no option of its own for the family)."""
    changes = {}
    if args.baud is not None:
        changes["baud_select"] = next(s for s, rate in BAUD_RATES.items() if rate == args.baud)
        changes["trace_port_writes"] = True
    if args.level is not None:
        changes["debug_level"] = args.level
    files = {}
    for family in ("ipv4", "ipv6"):
        path = getattr(args, family)
        if path is None:
            continue
        try:
            data = path.read_bytes()
        except OSError as error:
            parser.error(f"--{family}: {error}")
        if len(data) > MAX_DESCRIPTION:
            parser.error(f"--{family}: {path} has {len(data)} bytes; a description holds at most {MAX_DESCRIPTION}")
        if not data:
            print(f"run_scenarios: note: --{family}: {path} is empty: the BMC serves a description of 0 bytes, "
                  "and the driver hands over an empty one (size 0: it copies zero bytes)")
        files[family] = data
    if not changes and not files:
        return scenarios
    changed = {}
    for name, (boot, check) in scenarios.items():
        served = {family: data for family, data in files.items() if family + "." not in boot.bmc_options}
        changed[name] = (dataclasses.replace(boot, **changes, bmc_files={**boot.bmc_files, **served}), check)
    return changed


class Once(argparse.Action):
    """An option that may be given once: a second one is refused (which
    was meant?), not silently taken."""

    def __call__(self, parser, namespace, values, option_string=None):
        if getattr(namespace, self.dest, None) is not None:
            parser.error(f"{option_string} is given twice")
        setattr(namespace, self.dest, values)


def main(scenarios, doc):
    """Runs the named scenarios side by side and checks each; the exit
    status is 1 when a check failed, 2 for a bad command line, and 130
    (SIGINT, Ctrl-C) or 143 (SIGTERM) when the run was stopped before its
    verdict."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    images_group = parser.add_argument_group("images (default: where the firmware preset builds them, "
                                             "under build/firmware)")
    for key in IMAGE_KEYS:
        images_group.add_argument("--" + key.replace("_", "-"), type=Path, metavar="FILE", action=Once,
                                  help=f"default {BUILT_IMAGES[key].relative_to(FIRMWARE_BUILD)}")
    parser.add_argument("--driver-settings", type=Path, metavar="FILE", action=Once,
                        help="the resolved settings the driver image was built with (Resolved.json; default: "
                             "settings/<image>/Resolved.json of the build folder the driver's images/ is in)")
    parser.add_argument("--work-dir", type=Path,
                        help="where each scenario's files go (default: a temporary folder, removed when every "
                             "check passed)")
    parser.add_argument("--list", action="store_true", help="list the scenarios, one line each")
    parser.add_argument("--list-markdown", action="store_true",
                        help="the same as a Markdown table (the developer's guide holds it)")
    parser.add_argument("--show", action="store_true", help="print descriptions and serial tails for a human")
    store = parser.add_mutually_exclusive_group()
    store.add_argument("--variables", type=Path, metavar="FILE",
                       help="start each boot (but Secure Boot's) from a copy of this variable store instead of "
                            "OVMF's empty one")
    store.add_argument("--save-variables", type=Path, metavar="FILE",
                       help="boot once from OVMF's empty variable store (nothing loaded) and save the store the "
                            "firmware left, for --variables; no scenario is named then")
    takers = {option: [name for name, (boot, _) in scenarios.items() if option in boot.takes]
              for option in SETTING_OPTIONS}
    if all(takers[option] == takers[SETTING_OPTIONS[0]] for option in SETTING_OPTIONS):
        who = {option: "" for option in SETTING_OPTIONS}
        taken = f"They are taken by {', '.join(takers[SETTING_OPTIONS[0]])}: the scenarios whose checks follow them"
    else:
        who = {option: f"; taken by {', '.join(names)}" for option, names in takers.items()}
        taken = "Each is taken by the scenarios whose checks follow it"
    given = parser.add_argument_group(
        "settings in place of a scenario's own",
        textwrap.fill(f"{taken} (marked * in --list); naming another scenario with one is refused. The "
                      "failure-lines scenario keeps its own BMC refusals.", 78))
    given.add_argument("--baud", type=int, choices=sorted(BAUD_RATES.values()), action=Once,
                       help=f"the baud rate selected in CMOS 0x6F{who['baud']}")
    given.add_argument("--level", type=debug_level, metavar="0xNNNNNNNN", action=Once,
                       help=f"the debug level in CMOS 0x7A-0x7D{who['level']}")
    for family in ("ipv4", "ipv6"):
        given.add_argument("--" + family, type=Path, metavar="FILE", action=Once,
                           help=f"the {family[:2].upper()}{family[2:]} description the BMC serves "
                                f"(at most {MAX_DESCRIPTION} bytes){who[family]}")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO")
    args = parser.parse_args()

    if args.list or args.list_markdown:
        # A listing piped into head ends quietly when head has read enough.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        for line in scenario_list(scenarios, args.list_markdown):
            print(line)
        return 0
    unknown = [name for name in args.scenarios if name not in scenarios]
    if unknown:
        parser.error(f"unknown scenario {', '.join(unknown)}; --list shows the scenarios")
    if args.save_variables and args.scenarios:
        parser.error("--save-variables boots on its own: name no scenario with it")
    if not args.scenarios and not args.save_variables:
        parser.error("name at least one scenario (--list shows them)")
    if args.variables and not args.variables.is_file():
        parser.error(f"--variables: {args.variables} is not a file")
    refused = refused_settings(args.scenarios, scenarios, args)
    if refused:
        parser.error("\n".join(refused))

    scenarios = with_settings(scenarios, args, parser)
    images = {key: getattr(args, key) or BUILT_IMAGES[key] for key in IMAGE_KEYS}
    if args.save_variables:
        scenarios = {"(variable store)": (VARIABLE_STORE_BOOT, None)}
    missing = missing_images(list(scenarios) if args.save_variables else args.scenarios, scenarios, images)
    # The driver's resolved settings: what the checks expect of it.
    settings = None
    needing = [name for name in args.scenarios if "driver" in scenarios[name][0].images_needed()]
    view = args.driver_settings or driver_settings_of(images["driver"])
    if needing or args.driver_settings:
        if view.is_file():
            settings = DriverSettings.load(view)
            scenarios = follow_driver(scenarios, args.scenarios, settings)
        else:
            missing.append(f"--driver-settings: {view} does not exist (needed by {', '.join(needing)}: the "
                           "resolved settings of the driver's build, settings/<image>/Resolved.json)")
    if missing:
        print("run_scenarios: images missing (build the firmware preset first: " + BUILD_HINT + "):",
              file=sys.stderr)
        for line in missing:
            print("  " + line, file=sys.stderr)
        return 2

    signal.signal(signal.SIGTERM, on_terminate)
    signal.signal(signal.SIGINT, on_terminate)
    work_dir = args.work_dir or Path(tempfile.mkdtemp(prefix="redfish-e2e-"))
    status = None
    try:
        status = run_named(args, scenarios, images, work_dir, settings)
    finally:
        if args.work_dir is None:
            if status == 0:
                shutil.rmtree(work_dir, ignore_errors=True)
            else:
                print(f"run_scenarios: the run's files are kept in {work_dir}")
    return status


def run_named(args, scenarios, images, work_dir, settings):
    """Boots the named scenarios (or the variable store's boot) and checks them."""
    global VARIABLE_STORE
    VARIABLE_STORE = args.variables
    if args.save_variables:
        try:
            return save_variable_store(images, work_dir, args.save_variables)
        except Interrupted as stop:
            print(f"run_scenarios: interrupted ({stop}): QEMU and ipmi_sim stopped; nothing saved", flush=True)
            return EXIT_INTERRUPTED[stop.signum]
    failures = 0
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=len(args.scenarios))
    done = []
    try:
        runs = [pool.submit(run_scenario, name, scenarios, images, work_dir, settings) for name in args.scenarios]
        for run in runs:
            name, result, check = run.result()
            print(f"scenario {name}: boot {result.seconds:.1f} s, exit status {result.exit_code}, "
                  f"files in {result.run_dir}")
            c = Checks()
            check(c, result)
            if args.show:
                show(result, images)
            print(f"scenario {name}: {'PASS' if c.failures == 0 else f'FAIL ({c.failures} checks)'}")
            failures += c.failures
            done.append(name)
        pool.shutdown(wait=True)
    except Interrupted as stop:
        # The boots' processes are gone; their threads end at once.
        pool.shutdown(wait=True, cancel_futures=True)
        left = [name for name in args.scenarios if name not in done]
        print(f"run_scenarios: interrupted ({stop}): QEMU and ipmi_sim stopped; no verdict for "
              f"{', '.join(left)} (files so far in {work_dir})", flush=True)
        return EXIT_INTERRUPTED[stop.signum]
    return 1 if failures else 0
