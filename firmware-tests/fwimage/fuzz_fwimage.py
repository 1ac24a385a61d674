#!/usr/bin/env python3
"""Mutation fuzzing of the firmware-image tool (tools/fwimage).

Each variant is a small flash image built here, or OVMF_CODE_4M.fd, with
one to three mutations (bit flips, interesting values in header fields,
bytes copied, cut or added), some with the checksums of the structure hit
made to verify again so that the mutation reaches the checks behind them;
the small image's LZMA stream is also mutated inside and recompressed, and
the driver file to insert is mutated too. OVMF is mutated in its header
area only (volume and extended headers, the headers of the files and
sections of both flash volumes, the LZMA header).

The tool runs as a child with limits on address space, CPU time and wall
time, for an insertion or for --list. The oracle accepts only
  - a clean refusal: exit status 1, one line on standard error starting
    "fwimage: ", no traceback, nothing on standard output, no output file
    and no temporary file left, or
  - a success whose result the verifier (pi.verify_image) and UEFIExtract
    both accept: for an insertion the image written, for --list the input.
Anything else (traceback, other exit status, signal, timeout, a result
either checker refuses) is a finding; its case is kept under
build/fuzz-fwimage/findings/<n>/ (in.fd, f*.ffs, case.json) and can be
replayed with --replay DIR. Reproducers worth keeping go to
firmware-tests/fwimage/regressions/, which the tests replay.

  fuzz_fwimage.py [--seconds S | --minutes M] [-j JOBS] [--seed N]
                  [--memory-mb MB] [--ovmf-share F] [--out DIR]
  fuzz_fwimage.py --replay CASE_DIR

Exits 0 when the run found nothing.
"""

import argparse
import concurrent.futures
import json
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from images import (NEW_A, REPO, TOOL, driver, dxe_volume, flash_image, flash_image_of_stream,  # noqa: E402
                    lzma_stream_of, pi)

OVMF_CODE = next((p for p in ("/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/ovmf/OVMF_CODE_4M.fd")
                  if os.path.exists(p)), None)
DEFAULT_OUT = REPO / "build" / "fuzz-fwimage"
CHILD_CPU_S = 60
CHILD_WALL_S = 120
UEFIEXTRACT_WALL_S = 60

INTERESTING_8 = (0x00, 0x01, 0x02, 0x07, 0x08, 0x10, 0x17, 0x19, 0x7F, 0x80, 0xF8, 0xFE, 0xFF)
INTERESTING_WORDS = (0, 1, 2, 4, 8, 0x18, 0x20, 0x38, 0x40, 0x48, 0x7F, 0x80, 0xFF, 0x100, 0x1000, 0x7FFF,
                     0x8000, 0xFFFF, 0xFFFFFF, 0x1000000, 0x3FFFFFFF, 0x40000000, 0x7FFFFFFF, 0x80000000,
                     0xFFFFFFFF, 1 << 32, (1 << 63) - 1, 1 << 63, (1 << 64) - 1)


# --------------------------------------------------------------------------
# Where the structures of an image lie
# --------------------------------------------------------------------------

def map_volume(buf, at, regions, fixups):
    """Adds the header regions of the volume at buf[at:] (verified) and of
    the files and sections in it, not looking into LZMA streams.
    regions: (start, end) byte ranges worth mutating; fixups: (start, end,
    kind, at) saying which checksum covers a range."""
    volume = pi.parse_volume(buf, at)
    header_length = volume.header_length
    regions.append((at, at + header_length))
    fixups.append((at, at + header_length, "volume", at))
    ext = struct.unpack_from("<H", buf, at + 52)[0]
    if ext:
        regions.append((at + ext, at + ext + 20))
    for f in volume.files:
        start = at + f.offset
        regions.append((start, start + f.header_size))
        fixups.append((start, start + f.size, "file", start))
        if f.type in pi.SECTIONED_FILE_TYPES:
            map_sections(buf, start + f.header_size, f.data, regions, fixups)


def map_sections(buf, at, data, regions, fixups):
    for s in pi.parse_sections(data):
        start = at + s.offset
        regions.append((start, start + s.header_size))
        if s.type == pi.SECTION_GUID_DEFINED:
            _, data_offset, _ = s.guided()
            regions.append((start + s.header_size, start + data_offset + pi.LZMA_HEADER_SIZE))
        elif s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE:
            map_volume(buf, start + s.header_size, regions, fixups)
        elif s.type in (pi.SECTION_USER_INTERFACE, pi.SECTION_VERSION, pi.SECTION_DXE_DEPEX):
            regions.append((start + s.header_size, start + len(s.raw)))
        elif s.type == pi.SECTION_PE32:
            regions.append((start + s.header_size, start + min(len(s.raw), s.header_size + 0x80)))


def map_image(image):
    regions, fixups = [], []
    for at in pi.find_volumes(image):
        map_volume(image, at, regions, fixups)
    return regions, fixups


def map_file(raw):
    regions = [(0, pi.FFS_HEADER_SIZE)]
    fixups = [(0, len(raw), "file", 0)]
    map_sections(raw, pi.FFS_HEADER_SIZE, raw[pi.FFS_HEADER_SIZE:], regions, fixups)
    return regions, fixups


# --------------------------------------------------------------------------
# Mutations
# --------------------------------------------------------------------------

def fix_checksums(buf, fixups, touched):
    """Makes the checksums that cover the touched offsets verify again,
    innermost first, as far as the (mutated) fields still let them be
    found."""
    for start, end, kind, at in sorted(fixups, key=lambda f: f[1] - f[0]):
        if not any(start <= t < end for t in touched):
            continue
        if kind == "volume" and at + 0x38 <= len(buf):
            header_length = struct.unpack_from("<H", buf, at + 48)[0]
            if 0x38 <= header_length <= 0x400 and header_length % 2 == 0 and at + header_length <= len(buf):
                struct.pack_into("<H", buf, at + 50, 0)
                struct.pack_into("<H", buf, at + 50, (-pi.checksum16(buf[at:at + header_length])) & 0xFFFF)
        elif kind == "file" and at + pi.FFS_HEADER_SIZE <= len(buf):
            header_size = pi.FFS_HEADER2_SIZE if buf[at + 19] & pi.FFS_ATTRIB_LARGE_FILE else pi.FFS_HEADER_SIZE
            if at + header_size > len(buf):
                continue
            size, _ = pi.file_size_field(buf, at)
            if buf[at + 19] & pi.FFS_ATTRIB_CHECKSUM and header_size <= size and at + size <= len(buf):
                buf[at + 17] = pi.checksum8(buf[at + header_size:at + size])
            header = bytearray(buf[at:at + header_size])
            header[16] = header[17] = header[23] = 0
            buf[at + 16] = pi.checksum8(header)


def mutate(rng, data, regions, fixups, fix_share=0.6, resize=True):
    """data with one to three mutations, mostly inside regions."""
    buf = bytearray(data)
    touched = []
    for _ in range(rng.choice((1, 1, 1, 2, 2, 3))):
        if regions and rng.random() < 0.9:
            start, end = rng.choice(regions)
        else:
            start, end = 0, len(buf)
        end = min(end, len(buf))
        if end <= start:
            continue
        at = rng.randrange(start, end)
        op = rng.random()
        if op < 0.3:
            buf[at] ^= 1 << rng.randrange(8)
        elif op < 0.5:
            buf[at] = rng.choice(INTERESTING_8) if rng.random() < 0.7 else rng.randrange(256)
        elif op < 0.8:
            width = rng.choice((2, 3, 4, 8))
            at = start + (at - start) // width * width
            value = rng.choice(INTERESTING_WORDS + (len(buf), len(buf) - 1, len(buf) + 1, end - start))
            if rng.random() < 0.3:
                value += rng.choice((-1, 1, -8, 8))
            value %= 1 << (8 * width)
            buf[at:at + width] = value.to_bytes(width, "little")[:len(buf) - at]
        elif op < 0.9:
            length = rng.randrange(1, 33)
            source = rng.randrange(0, max(1, len(buf) - length))
            buf[at:at + length] = buf[source:source + length]
            del buf[len(data):]
        elif resize:
            choice = rng.random()
            if choice < 0.4:
                del buf[len(buf) - rng.choice((1, 2, 8, rng.randrange(1, len(buf)))):]
            elif choice < 0.7:
                buf += bytes([rng.choice((0x00, 0xFF, 0x5A))]) * rng.choice((1, 8, 0x1000))
            else:
                del buf[at:at + rng.randrange(1, 17)]
        touched.append(at)
    if rng.random() < fix_share:
        fix_checksums(buf, fixups, touched)
    return bytes(buf)


# --------------------------------------------------------------------------
# Seeds and variants
# --------------------------------------------------------------------------

class Seeds:
    def __init__(self, ovmf=OVMF_CODE):
        self.dxe = dxe_volume()
        self.stream = lzma_stream_of(self.dxe)
        self.small = flash_image(self.dxe)
        self.small_map = map_image(self.small)
        self.stream_map = ([], [])
        map_sections(self.stream, 0, self.stream, *self.stream_map)
        self.driver = driver(NEW_A)
        self.driver_map = map_file(self.driver)
        self.ovmf = Path(ovmf).read_bytes() if ovmf else None
        self.ovmf_map = map_image(self.ovmf) if ovmf else None


def variant(rng, seeds, ovmf_share):
    """(mode, image, files, what) of one variant."""
    mode = "list" if rng.random() < 0.3 else "insert"
    files = [seeds.driver]
    pick = rng.random()
    if seeds.ovmf is not None and pick < ovmf_share:
        return mode, mutate(rng, seeds.ovmf, *seeds.ovmf_map, resize=rng.random() < 0.2), files, "ovmf"
    pick = (pick - ovmf_share) / (1 - ovmf_share) if seeds.ovmf is not None else pick
    if pick < 0.4:
        return mode, mutate(rng, seeds.small, *seeds.small_map), files, "small image"
    if pick < 0.8:
        stream = mutate(rng, seeds.stream, *seeds.stream_map)
        return mode, flash_image_of_stream(stream), files, "small image, inside its LZMA stream"
    files = [mutate(rng, seeds.driver, *seeds.driver_map)]
    if rng.random() < 0.3:
        files.append(driver("C0000000-0000-4000-8000-00000000000C", "Second"))
    return "insert", seeds.small, files, "driver file"


# --------------------------------------------------------------------------
# Running the tool and judging what it did
# --------------------------------------------------------------------------

def limits(memory_mb):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
        resource.setrlimit(resource.RLIMIT_CPU, (CHILD_CPU_S, CHILD_CPU_S))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return apply


def uefiextract_complaints(path):
    """UEFIExtract's messages on an image (empty: it accepts it)."""
    try:
        done = subprocess.run(["UEFIExtract", str(path), "report"], capture_output=True, text=True,
                              timeout=UEFIEXTRACT_WALL_S, cwd=path.parent)
    except subprocess.TimeoutExpired:
        return "UEFIExtract timed out"
    finally:
        Path(str(path) + ".report.txt").unlink(missing_ok=True)
    text = (done.stdout + done.stderr).strip()
    if done.returncode != 0 and not text:
        text = f"UEFIExtract exit status {done.returncode}"
    return text


def judge(case, work, memory_mb=1024, uefiextract=True):
    """Runs the tool on the case folder's in.fd and f*.ffs (the mode in
    case.json) with its output in work; (verdict, refused): verdict None
    when the oracle accepts what it did, else what is wrong."""
    try:
        return _judge(case, work, memory_mb, uefiextract), False
    except _Refused:
        return None, True


class _Refused(Exception):
    pass


def _judge(case, work, memory_mb, uefiextract):
    meta = json.loads((case / "case.json").read_text())
    files = [case / name for name in meta["files"]]
    work.mkdir(parents=True, exist_ok=True)
    image = work / "in.fd"
    image.write_bytes(case_image(case, meta))
    out = work / "out.fd"
    args = ["--list", image] if meta["mode"] == "list" else [image, *files, "-o", out]
    try:
        done = subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True, text=True,
                              timeout=CHILD_WALL_S, preexec_fn=limits(memory_mb), errors="replace")
    except subprocess.TimeoutExpired:
        return f"no answer within {CHILD_WALL_S} s"
    lines = done.stderr.splitlines()
    left = sorted(p.name for p in work.iterdir() if p.name.startswith(".out.fd"))
    if left:
        return f"temporary files left: {left}"
    if done.returncode == 1:
        if "Traceback" in done.stderr or len(lines) != 1 or not lines[0].startswith("fwimage: "):
            return "refusal not one clean line: " + " | ".join(lines[-3:])
        if done.stdout:
            return "refusal with output on standard output"
        if out.exists():
            return "refused but an output was written"
        raise _Refused()
    if done.returncode != 0:
        return f"exit status {done.returncode}: " + " | ".join(lines[-3:])
    if done.stderr:
        return "success with messages: " + " | ".join(lines[-3:])
    result = image if meta["mode"] == "list" else out
    if meta["mode"] == "insert" and not out.exists():
        return "success without an output"
    try:
        pi.verify_image(result.read_bytes())
    except pi.FirmwareError as e:
        return f"accepted, but the verifier refuses the {'input' if result == image else 'output'}: {e}"
    if uefiextract:
        complaints = uefiextract_complaints(result)
        if complaints:
            return "accepted, but UEFIExtract says: " + " | ".join(complaints.splitlines()[:3])
    return None


def ovmf_diff(image, base):
    """[offset, hex bytes] runs where image departs from base (at most the
    length of base; a longer image's tail is one more run)."""
    runs = []
    at = 0
    common = min(len(image), len(base))
    while at < common:
        if image[at] == base[at]:
            at += 1
            continue
        end = at
        while end < common and image[end] != base[end]:
            end += 1
        runs.append([at, image[at:end].hex()])
        at = end
    if len(image) > len(base):
        runs.append([len(base), image[len(base):].hex()])
    return runs


def case_image(case, meta):
    """The image of a case: in.fd, or OVMF_CODE_4M.fd with the case's
    changes (kept that way, a reproducer is a few bytes, not 3.5 MB)."""
    if "ovmf_changes" not in meta:
        return (case / "in.fd").read_bytes()
    if OVMF_CODE is None:
        raise FileNotFoundError("the case is made from OVMF_CODE_4M.fd, which is not installed")
    image = bytearray(Path(OVMF_CODE).read_bytes()[:meta["size"]])
    for at, data in meta["ovmf_changes"]:
        image[at:at + len(data) // 2] = bytes.fromhex(data)
    return bytes(image)


def write_case(folder, mode, image, files, what, seed, ovmf=None):
    folder.mkdir(parents=True, exist_ok=True)
    meta = {"mode": mode, "what": what, "seed": seed}
    if ovmf is not None:
        meta.update(size=len(image), ovmf_changes=ovmf_diff(image, ovmf))
    else:
        (folder / "in.fd").write_bytes(image)
    meta["files"] = []
    for i, f in enumerate(files):
        meta["files"].append(f"f{i}.ffs")
        (folder / meta["files"][-1]).write_bytes(f)
    (folder / "case.json").write_text(json.dumps(meta, indent=1) + "\n")


def replay(case, work, uefiextract=True, memory_mb=1024):
    """What is wrong with the tool's handling of a kept case, or None."""
    return judge(Path(case), Path(work), memory_mb, uefiextract)[0]


def campaign(seconds, jobs, seed, memory_mb, ovmf_share, out_dir):
    seeds = Seeds()
    if seeds.ovmf is None:
        print("fuzz-fwimage: no OVMF_CODE_4M.fd; small images only", file=sys.stderr)
    use_uefiextract = shutil.which("UEFIExtract") is not None
    if not use_uefiextract:
        print("fuzz-fwimage: UEFIExtract (uefitool-cli) missing; the verifier alone judges results",
              file=sys.stderr)
    findings_dir = out_dir / "findings" / f"seed-{seed}"
    shutil.rmtree(findings_dir, ignore_errors=True)
    findings_dir.mkdir(parents=True)
    scratch = Path(tempfile.mkdtemp(prefix="fuzz-fwimage-"))
    deadline = time.monotonic() + seconds
    counts = {"variants": 0, "refused": 0, "accepted": 0}
    by_kind = {}
    findings = []
    lock = threading.Lock()
    next_index = iter(range(1 << 62))

    def one():
        while time.monotonic() < deadline:
            with lock:
                index = next(next_index)
            variant_seed = seed * 1_000_003 + index
            rng = random.Random(variant_seed)
            mode, image, files, what = variant(rng, seeds, ovmf_share)
            case = scratch / f"case-{index}"
            write_case(case, mode, image, files, what, variant_seed, seeds.ovmf if what == "ovmf" else None)
            verdict, refused = judge(case, case / "work", memory_mb, use_uefiextract)
            with lock:
                counts["variants"] += 1
                kind = by_kind.setdefault(what, [0, 0])
                kind[0] += 1
                if verdict is not None:
                    kept = findings_dir / str(len(findings) + 1)
                    shutil.copytree(case, kept, ignore=shutil.ignore_patterns("work"))
                    findings.append((kept, what, mode, verdict))
                    print(f"finding {kept}: {what}, {mode}: {verdict}", flush=True)
                elif refused:
                    counts["refused"] += 1
                else:
                    kind[1] += 1
                    counts["accepted"] += 1
            shutil.rmtree(case, ignore_errors=True)

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for future in [pool.submit(one) for _ in range(jobs)]:
            future.result()
    shutil.rmtree(scratch, ignore_errors=True)
    took = time.monotonic() - started
    print(f"fuzz-fwimage: {counts['variants']} variants in {took:.0f} s ({counts['variants'] / took:.1f}/s), "
          f"{len(findings)} findings; seed {seed}")
    for what, (n, accepted) in sorted(by_kind.items()):
        print(f"  {what}: {n} variants, {accepted} accepted (insertion written or listing given)")
    return 1 if findings else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--minutes", type=float)
    parser.add_argument("-j", "--jobs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--memory-mb", type=int, default=1024, help="address-space limit of each run of the tool")
    parser.add_argument("--ovmf-share", type=float, default=0.2, help="share of variants made from OVMF")
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--replay", type=Path, metavar="CASE_DIR")
    args = parser.parse_args()
    if args.replay:
        with tempfile.TemporaryDirectory(prefix="fuzz-fwimage-replay-") as work:
            verdict = replay(args.replay, work, shutil.which("UEFIExtract") is not None, args.memory_mb)
        print(verdict or "accepted by the oracle")
        return 1 if verdict else 0
    seconds = args.seconds if args.seconds is not None else (args.minutes or 1) * 60
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    return campaign(seconds, max(1, args.jobs), seed, args.memory_mb, args.ovmf_share, args.out)


if __name__ == "__main__":
    sys.exit(main())
