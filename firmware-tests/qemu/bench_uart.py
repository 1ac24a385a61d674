#!/usr/bin/env python3
"""One QEMU + OVMF boot that measures UART port accesses per output byte:
the driver printing a line, and the firmware's own console printing the
same line, on both serial ports.

The benchmark application (RedfishE2eBenchConsole.efi) calls
IPv4GetDescription with no IPMI transport loaded, so the driver prints its
failure line, then hands the same line to ConOut; a write to COM1's scratch
register brackets each stretch. QEMU traces every I/O access with its
absolute port (-trace memory_region_ops_*); the trace, hundreds of MB per
boot, goes through a pipe into grep, which keeps the two UARTs' ports only.

The console's timer polls each UART about every 20 ms whoever is writing
(a read of MSR, then MCR, then LSR), so such polls can land in either
stretch. A poll is told apart by its MSR read, which neither output path
makes: each one is taken out with the MCR and LSR reads that follow it.
What is left of a stretch is its output path: accesses per byte per UART,
where the bytes are the THR writes.

Usage: bench_uart.py --driver D.efi --app A.efi [--work-dir DIR] [--json FILE]
Prints the figures; with --json writes them as JSON too. Exits 1 when the
boot does not complete.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The OVMF files, tool look-up and process control of the scenario runner.
from runner import OVMF_CODE, OVMF_VARS, cmos_write, kill_group, ovmf_file, require_tool

BOOT_TIMEOUT_S = 120
VERDICT_COMPLETED = 0x10
EXIT_COMPLETED = (VERDICT_COMPLETED << 1) | 1

UARTS = {"COM1": 0x3F8, "COM2": 0x2F8}
THR, MCR, LSR, MSR, SCRATCH = 0, 4, 5, 6, 7
MARK_DRIVER_START, MARK_DRIVER_END, MARK_CONSOLE_END = 0x61, 0x62, 0x63

# DEBUG_ERROR | DEBUG_INFO in CMOS 0x7A-0x7D; CMOS 0x6F = 0 keeps 115200.
DEBUG_LEVEL = 0x80000040
SHELL_COUNTDOWN = b"any other key to continue"

STARTED = []


def stop(proc):
    kill_group(proc)
    proc.wait()


def on_terminate(signum, frame):
    for proc in STARTED:
        stop(proc)
    sys.exit(128 + signum)


def startup_script(driver, app):
    lines = ["@echo -off", "fs0:"]
    for i in range(4):
        cmos_write(lines, 0x7A + i, (DEBUG_LEVEL >> (8 * i)) & 0xFF)
    cmos_write(lines, 0x6F, 0)
    lines += [f"load {driver}", app, "reset -s"]
    return "\r\n".join(lines) + "\r\n"


def boot(driver, app, run_dir):
    """Runs the boot; returns (exit status, debug console text, trace lines)."""
    qemu = require_tool("qemu-system-x86_64")
    if run_dir.exists():
        shutil.rmtree(run_dir)
    fat = run_dir / "fat"
    fat.mkdir(parents=True)
    shutil.copy(driver, fat / driver.name)
    shutil.copy(app, fat / app.name)
    (fat / "startup.nsh").write_text(startup_script(driver.name, app.name))
    shutil.copy(ovmf_file(OVMF_VARS), run_dir / "OVMF_VARS.fd")

    fifo = run_dir / "trace.fifo"
    os.mkfifo(fifo)
    trace = run_dir / "uart-trace.log"
    ports = "|".join(f"0x{base + offset:x}" for base in UARTS.values() for offset in range(8))
    # grep opens the FIFO for reading, QEMU for writing; each waits for the other.
    with open(trace, "w") as out:
        grep = subprocess.Popen(f"exec grep -a -E 'addr ({ports}) ' < '{fifo}'", shell=True, stdout=out,
                                env={**os.environ, "LC_ALL": "C"}, start_new_session=True)
    STARTED.append(grep)

    cmd = [
        qemu, "-machine", "q35", "-accel", "tcg", "-m", "256", "-smp", "1",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={ovmf_file(OVMF_CODE)}",
        "-drive", f"if=pflash,format=raw,unit=1,file={run_dir / 'OVMF_VARS.fd'}",
        "-drive", f"format=raw,file=fat:rw:{fat}",
        "-chardev", f"stdio,id=com1,signal=off,logfile={run_dir / 'com1.log'}",
        "-serial", "chardev:com1",
        "-serial", f"file:{run_dir / 'com2.log'}",
        "-chardev", f"file,id=dbg,path={run_dir / 'debugcon.log'}",
        "-device", "isa-debugcon,iobase=0x402,chardev=dbg",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-trace", "memory_region_ops_*", "-D", str(fifo),
    ]
    (run_dir / "qemu.cmd").write_text(" ".join(cmd) + "\n")
    start = time.monotonic()
    with open(run_dir / "qemu.out", "w") as out:
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        STARTED.append(proc)
        deadline = start + BOOT_TIMEOUT_S
        # Skip the shell's 5-second countdown: a key once it is offered.
        while time.monotonic() < deadline and proc.poll() is None:
            log = run_dir / "com1.log"
            if log.exists() and SHELL_COUNTDOWN in log.read_bytes():
                proc.stdin.write(b" ")
                proc.stdin.flush()
                break
            time.sleep(0.05)
        try:
            status = proc.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            status = -1
        stop(proc)
    try:
        grep.wait(timeout=30)
    except subprocess.TimeoutExpired:
        stop(grep)
    debugcon = (run_dir / "debugcon.log").read_bytes().decode("latin-1")
    return status, debugcon, trace.read_text(errors="replace").splitlines()


def parse(lines):
    """The trace as (uart name, offset, is write, value) tuples, in order."""
    accesses = []
    for line in lines:
        words = line.split()
        try:
            kind = next(w for w in words if w.startswith("memory_region_ops_"))
            addr = int(words[words.index("addr") + 1], 16)
            value = int(words[words.index("value") + 1], 16)
        except (StopIteration, ValueError, IndexError):
            continue
        for name, base in UARTS.items():
            if base <= addr < base + 8:
                accesses.append((name, addr - base, kind.endswith("write"), value))
    return accesses


def stretches(accesses):
    """The accesses between the marks: (driver's, console's), or None."""
    marks = [i for i, (name, offset, write, value) in enumerate(accesses)
             if name == "COM1" and offset == SCRATCH and write and
             value in (MARK_DRIVER_START, MARK_DRIVER_END, MARK_CONSOLE_END)]
    values = [accesses[i][3] for i in marks]
    if values[-3:] != [MARK_DRIVER_START, MARK_DRIVER_END, MARK_CONSOLE_END]:
        return None
    a, b, c = marks[-3:]
    return accesses[a + 1:b], accesses[b + 1:c]


def without_polls(accesses):
    """The accesses of one stretch with the console's status polls taken
    out. A poll reads MSR, then MCR, then LSR of one UART: each MSR read is
    taken out with the MCR and LSR reads that follow it on its UART.
    Returns (kept accesses, polls found)."""
    drop = set()
    polls = 0
    for i, (name, offset, write, _) in enumerate(accesses):
        if write or offset != MSR:
            continue
        polls += 1
        drop.add(i)
        after = [j for j in range(i + 1, len(accesses)) if accesses[j][0] == name][:2]
        for j, wanted in zip(after, (MCR, LSR)):
            if accesses[j][2] or accesses[j][1] != wanted:
                break
            drop.add(j)
    return [a for i, a in enumerate(accesses) if i not in drop], polls


def figures(stretch):
    kept, polls = without_polls(stretch)
    per_uart = {}
    for name in UARTS:
        mine = [a for a in kept if a[0] == name]
        data = sum(1 for (_, offset, write, _) in mine if write and offset == THR)
        per_uart[name] = {"accesses": len(mine), "bytes": data,
                          "per_byte": (len(mine) / data) if data else None}
    total_accesses = sum(u["accesses"] for u in per_uart.values())
    total_bytes = sum(u["bytes"] for u in per_uart.values())
    return {"uarts": per_uart, "polls_removed": polls,
            "per_byte_per_uart": (total_accesses / total_bytes) if total_bytes else None}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", type=Path, required=True)
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--json", type=Path)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, on_terminate)
    signal.signal(signal.SIGINT, on_terminate)
    for path in (args.driver, args.app):
        if not path.exists():
            sys.exit(f"bench_uart: {path} does not exist (build the firmware preset first)")

    work = args.work_dir or Path(tempfile.mkdtemp(prefix="bench-uart-"))
    status, debugcon, lines = boot(args.driver, args.app, work / "boot")
    report = [l for l in debugcon.splitlines() if l.startswith("BENCH-CONSOLE ")]
    parts = stretches(parse(lines))
    if status != EXIT_COMPLETED or not report or parts is None:
        print(f"bench_uart: boot did not complete (exit status {status}, report {report}, "
              f"marks {'found' if parts else 'missing'}); files in {work}")
        return 1
    result = {"line": report[0].split("line=", 1)[1], "driver": figures(parts[0]), "console": figures(parts[1])}
    driver, console = result["driver"]["per_byte_per_uart"], result["console"]["per_byte_per_uart"]
    result["ratio"] = (driver / console) if driver and console else None
    for who in ("driver", "console"):
        f = result[who]
        uarts = ", ".join(f"{n} {u['accesses']} accesses / {u['bytes']} bytes" for n, u in f["uarts"].items())
        print(f"{who}: {f['per_byte_per_uart']:.3f} accesses per byte per UART ({uarts}; "
              f"{f['polls_removed']} status polls taken out)")
    print(f"driver / console: {result['ratio']:.3f}")
    if args.json:
        args.json.write_text(json.dumps(result, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
