#!/usr/bin/env python3
"""Measures the demo as a newcomer waits for it: `scripts/demo` from start
to exit, on a tree whose firmware build is up to date (a first run: the
build step finds nothing to do, the run folder does not exist yet), then
again (later runs). It prints every run and, with --record, writes them to
demo-time.json beside this script. README.md quotes the figures;
check_demo_time.py compares the quote with the record. A measurement, not
a test: nothing fails on a time.

  measure_demo.py [--runs 4] [--record]
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
RECORD = HERE / "demo-time.json"


def figures(record):
    """What the README quotes: the first run, and the later runs' range, to a tenth of a second."""
    later = record["later_s"]
    return round(record["first_s"], 1), round(min(later), 1), round(max(later), 1)


def one_run():
    started = time.monotonic()
    result = subprocess.run([str(REPO / "scripts" / "demo")], cwd=REPO, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"measure_demo: scripts/demo exited {result.returncode}; no figure from a failed run")
    return round(seconds, 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=4, help="runs in all, the first included (at least 2)")
    parser.add_argument("--record", action="store_true", help=f"write the runs to {RECORD.name}")
    args = parser.parse_args()
    if args.runs < 2:
        parser.error("--runs: at least 2 (a first run and a later one)")
    # Up to date first, and no run folder: the state of a first run.
    subprocess.run(["cmake", "--build", "--preset", "firmware", f"-j{os.cpu_count()}"], cwd=REPO, check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(REPO / "build" / "firmware" / "demo", ignore_errors=True)
    runs = [one_run() for _ in range(args.runs)]
    record = {"what": "scripts/demo from start to exit, the firmware build up to date", "first_s": runs[0],
              "later_s": runs[1:], "cpus": os.cpu_count(), "machine": platform.machine(),
              "date": datetime.date.today().isoformat()}
    for index, seconds in enumerate(runs):
        print(f"run {index + 1}: {seconds:.2f} s{' (first)' if index == 0 else ''}")
    first, low, high = figures(record)
    print(f"first run {first} s, later runs {low}-{high} s")
    if args.record:
        RECORD.write_text(json.dumps(record, indent=2) + "\n")
        print(f"recorded in {RECORD}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
