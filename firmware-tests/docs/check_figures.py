#!/usr/bin/env python3
"""Compares the figures that the integrator's guide quotes
from a build or a run with that build and run: the sizes of the driver's
.ffs and .efi and of the bring-up tool, the firmware file's attributes, and
what the firmware-image tool reports when it puts the driver into Debian's
OVMF images (free space of the DXE and flash volumes, the LZMA stream's
size and growth), and the firmware-image tool's --quick figures wherever
they are quoted (its speed against the record that
firmware-tests/fwimage/measure_quick.py writes, the larger stream against
a run). A figure that no longer matches is one line, naming the
text's figure and the measured one; exit 1 if any.

  check_figures.py --images DIR --guide INTEGRATION.md [--ovmf-dir /usr/share/OVMF]
                   [--update]

--update rewrites each figure that differs with the measured one (after a
change of the image, the figures are one command away from current).
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
FWIMAGE = REPO / "tools" / "fwimage" / "fwimage.py"
sys.path.insert(0, str(REPO / "firmware-tests" / "fwimage"))
import measure_quick  # noqa: E402

# Where the firmware-image tool's --quick figures are quoted, and how often
# at least: its speed (from the record measure_quick.py writes, never timed
# here) and the larger stream it makes (from a run).
QUICK_SPEED = r"about ([0-9]+\.[0-9]) times as fast"
QUICK_QUOTES = [(REPO / "tools" / "fwimage" / "README.md", 1), (FWIMAGE, 2)]
DRIVER = "TolvexRedfishInterfaceDxe"
N = r"([0-9][0-9,]*)"          # a figure as the texts write it: 8,170
QUICK_GROWTH = r"the stream comes out about ([0-9]+) KB larger"      # to 10 KB: the driver's own changes move it


def number(text):
    return int(text.replace(",", ""))


def insertion_report(ovmf, ffs, options=()):
    """What the firmware-image tool reports on putting ffs into ovmf."""
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run([sys.executable, str(FWIMAGE), *options, str(ovmf), str(ffs),
                               "-o", str(Path(tmp) / "out.fd")], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"check_figures: the firmware-image tool failed on {ovmf}: {done.stderr.strip()}")
    text = done.stdout
    found = {}
    patterns = {
        "placed": r"placed \S+ \S+: (\d+) bytes at offset",
        "dxe": r"DXE volume: (\d+) bytes free before, (\d+) after",
        "lzma": r"LZMA stream around it: (\d+) bytes, compressed (\d+) -> (\d+) bytes",
        "flash": r"volume \S+ at image offset 0x0: (\d+) bytes free before, (\d+) after",
    }
    for key, pattern in patterns.items():
        m = re.search(pattern, text)
        if not m:
            sys.exit(f"check_figures: the firmware-image tool's report has no '{key}' line:\n{text}")
        found[key] = tuple(int(g) for g in m.groups())
    return found


class Figures:
    def __init__(self):
        self.faults = []
        self.checked = 0
        self.updates = {}           # where -> [(start, end, new text)]

    def match(self, text, where, pattern, what):
        m = re.search(pattern, text)
        if not m:
            self.faults.append(f"{where}: the text no longer says {what} (pattern {pattern!r})")
        return m

    def equal(self, where, what, written, measured, m=None, group=None, sign=1):
        """Compares a figure; with the match and group it was read from,
        records how --update would rewrite it."""
        self.checked += 1
        if written != measured:
            self.faults.append(f"{where}: {what} is written {written:,}, measured {measured:,}")
            if m is not None and measured * sign >= 0:
                self.updates.setdefault(where, []).append((m.start(group), m.end(group), f"{measured * sign:,}"))

    def update(self):
        for where, changes in self.updates.items():
            text = Path(where).read_text()
            for start, end, new in sorted(changes, reverse=True):
                text = text[:start] + new + text[end:]
            Path(where).write_text(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--images", type=Path, required=True)
    parser.add_argument("--guide", type=Path, required=True)
    parser.add_argument("--ovmf-dir", type=Path, default=Path("/usr/share/OVMF"))
    parser.add_argument("--update", action="store_true", help="rewrite the figures that differ with the measured ones")
    args = parser.parse_args()
    guide = args.guide.read_text()
    ffs = args.images / f"{DRIVER}.ffs"
    sizes = {name: (args.images / name).stat().st_size
             for name in (f"{DRIVER}.ffs", f"{DRIVER}.efi", "RedfishHostInfo.efi")}
    f = Figures()
    g = str(args.guide)

    # Section 1: the firmware file.
    m = f.match(guide, g, rf"\| size \| {N} bytes \(the image: {N} bytes\) \|", "the firmware file's size")
    if m:
        f.equal(g, "the .ffs size", number(m.group(1)), sizes[f"{DRIVER}.ffs"], m, 1)
        f.equal(g, "the .efi size", number(m.group(2)), sizes[f"{DRIVER}.efi"], m, 2)
    m = f.match(guide, g, r"\| attributes \| 0x([0-9A-Fa-f]{2}): data checksum present; data alignment bits 0, "
                          r"which ask for 1-byte alignment", "the file's attributes")
    if m:
        attributes = ffs.read_bytes()[19]
        f.equal(g, "the file's attribute byte", int(m.group(1), 16), attributes)
        f.equal(g, "the file's data alignment bits (0: 1-byte alignment)", 0, (attributes >> 3) & 7)

    # The bring-up tool, in the guide.
    for text, where, pattern in ((guide, g, rf"`RedfishHostInfo.efi` \({N} bytes;"),):
        m = f.match(text, where, pattern, "the bring-up tool's size")
        if m:
            f.equal(where, "RedfishHostInfo.efi's size", number(m.group(1)), sizes["RedfishHostInfo.efi"], m, 1)

    # Section 12: the driver put into Debian's 4 MB OVMF image.
    ovmf4 = args.ovmf_dir / "OVMF_CODE_4M.fd"
    run = insertion_report(ovmf4, ffs)
    m = f.match(guide, g, rf"Debian's `OVMF_CODE_4M.fd` \({N} bytes\)", "the 4 MB image's size")
    if m:
        f.equal(g, "OVMF_CODE_4M.fd's size", number(m.group(1)), ovmf4.stat().st_size, m, 1)
    m = f.match(guide, g, rf"\| DXE volume \(0x[0-9A-F]+ bytes\) free \| {N} \| {N} \(the {N}-byte file and {N} "
                          rf"bytes of alignment\) \|", "the DXE volume's free space")
    if m:
        before, after, file_size, padding = (number(x) for x in m.groups())
        f.equal(g, "DXE volume free before", before, run["dxe"][0], m, 1)
        f.equal(g, "DXE volume free after", after, run["dxe"][1], m, 2)
        f.equal(g, "the placed file's size", file_size, run["placed"][0], m, 3)
        f.equal(g, "the alignment bytes before the file", padding, run["dxe"][0] - run["dxe"][1] - run["placed"][0],
                m, 4)
    m = f.match(guide, g, rf"\| LZMA stream around it \({N} bytes uncompressed\) \| {N} \| {N} \(\*\*\+{N} bytes\*\*",
                "the LZMA stream's sizes")
    if m:
        uncompressed, before, after, growth = (number(x) for x in m.groups())
        f.equal(g, "the LZMA stream's uncompressed size", uncompressed, run["lzma"][0], m, 1)
        f.equal(g, "the LZMA stream before", before, run["lzma"][1], m, 2)
        f.equal(g, "the LZMA stream after", after, run["lzma"][2], m, 3)
        f.equal(g, "the LZMA growth", growth, run["lzma"][2] - run["lzma"][1], m, 4)
    m = f.match(guide, g, rf"\| flash volume FVMAIN_COMPACT \(0x[0-9A-F]+ bytes\) free \| {N} \| {N} \|",
                "the flash volume's free space")
    if m:
        f.equal(g, "flash volume free before", number(m.group(1)), run["flash"][0], m, 1)
        f.equal(g, "flash volume free after", number(m.group(2)), run["flash"][1], m, 2)

    # ... and into the 2 MB one.
    run2 = insertion_report(args.ovmf_dir / "OVMF_CODE.fd", ffs)
    m = f.match(guide, g, rf"`OVMF_CODE.fd` has only {N} bytes free in its flash volume;\s+there the recompressed "
                          rf"stream came out {N} bytes (smaller|larger)", "the 2 MB image's figures")
    if m:
        f.equal(g, "2 MB image: flash volume free before", number(m.group(1)), run2["flash"][0], m, 1)
        change = run2["lzma"][2] - run2["lzma"][1]
        sign = -1 if m.group(3) == "smaller" else 1
        f.equal(g, "2 MB image: the stream's change", number(m.group(2)) * sign, change, m, 2, sign)

    # The firmware-image tool's --quick: its speed, wherever quoted, against
    # the measurement's record; the stream's growth against a run.
    quick = insertion_report(ovmf4, ffs, ["--quick"])
    record = measure_quick.RECORD
    speed = measure_quick.ratio_of(json.loads(record.read_text()))
    for path, at_least in QUICK_QUOTES:
        text, where = path.read_text(), str(path)
        quotes = list(re.finditer(QUICK_SPEED, text))
        if len(quotes) < at_least:
            f.faults.append(f"{where}: quotes --quick's speed {len(quotes)} times, {at_least} expected "
                            f"(pattern {QUICK_SPEED!r})")
        for m in quotes:
            f.equal(where, f"--quick's speed (the ratio in {record.name})", float(m.group(1)), speed, m, 1)
        if path.suffix == ".md":
            m = f.match(text, where, QUICK_GROWTH, "how much larger --quick's stream is")
            if m:
                f.equal(where, "--quick's stream against the default's, in KB to 10", int(m.group(1)),
                        round((quick["lzma"][2] - run["lzma"][2]) / 10000) * 10, m, 1)

    for fault in f.faults:
        print(fault)
    print(f"{'FAIL' if f.faults else 'ok'}: {f.checked} figures compared, {len(f.faults)} faults")
    if args.update and f.faults:
        f.update()
        print("rewrote the figures that differ; run again to check (a changed sentence needs a hand edit)")
    return 1 if f.faults else 0


if __name__ == "__main__":
    sys.exit(main())
