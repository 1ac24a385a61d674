#!/usr/bin/env python3
"""Measures what --quick saves: the whole insertion command (start to
exit, as a user waits for it), without and with --quick, putting the
driver's .ffs into Debian's OVMF_CODE_4M.fd. The runs alternate, so a
change of the machine's load falls on both; it prints every run, the
median of each and their ratio.

  measure_quick.py --ffs build/firmware/images/TolvexRedfishInterfaceDxe.ffs [--runs 5] [--record]

--record writes the runs and the ratio to quick-speed.json beside this
script. The texts quote that ratio (tools/fwimage/README.md, the tool's
usage text); firmware-tests/docs/check_figures.py compares each quote with
the record, and its --update rewrites them. A measurement, not a test:
nothing fails on a time.
"""

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
FWIMAGE = REPO / "tools" / "fwimage" / "fwimage.py"
RECORD = HERE / "quick-speed.json"


def ratio_of(record):
    """The figure the texts quote: the ratio of the medians, to a tenth."""
    return round(statistics.median(record["default_s"]) / statistics.median(record["quick_s"]), 1)


def one_run(image, ffs, quick, out):
    start = time.perf_counter()
    done = subprocess.run([sys.executable, str(FWIMAGE), *(["--quick"] if quick else []), str(image), str(ffs),
                           "-o", str(out)], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"measure_quick: the tool failed: {done.stderr.strip()}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ffs", type=Path, required=True, help="the driver's firmware file")
    parser.add_argument("--image", type=Path, default=Path("/usr/share/OVMF/OVMF_CODE_4M.fd"))
    parser.add_argument("--runs", type=int, default=5, help="runs of each (default 5)")
    parser.add_argument("--record", action="store_true", help=f"write the figures to {RECORD.name}")
    args = parser.parse_args()
    times = {"default": [], "quick": []}
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "out.fd"
        one_run(args.image, args.ffs, True, out)          # a first run fills the page cache for both
        for n in range(args.runs):
            for name in ("default", "quick"):
                times[name].append(one_run(args.image, args.ffs, name == "quick", out))
                print(f"run {n + 1} {name:<7} {times[name][-1]:.2f} s", flush=True)
    record = {
        "what": "the whole insertion command, without and with --quick, wall time",
        "image": str(args.image),
        "runs": args.runs,
        "default_s": [round(t, 3) for t in times["default"]],
        "quick_s": [round(t, 3) for t in times["quick"]],
        "cpus": os.cpu_count(),
        "machine": platform.processor() or platform.machine(),
        "python": platform.python_version(),
        "date": datetime.date.today().isoformat(),
    }
    record["ratio"] = ratio_of(record)
    print(f"median: default {statistics.median(times['default']):.2f} s, --quick "
          f"{statistics.median(times['quick']):.2f} s: --quick about {record['ratio']} times as fast "
          f"({args.runs} runs each)")
    if args.record:
        RECORD.write_text(json.dumps(record, indent=2) + "\n")
        print(f"wrote {RECORD}; then: firmware-tests/docs/check_figures.py ... --update")
    return 0


if __name__ == "__main__":
    sys.exit(main())
