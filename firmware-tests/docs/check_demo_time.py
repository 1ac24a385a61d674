#!/usr/bin/env python3
"""README.md quotes the demo's time; the figures must be the ones
measure_demo.py recorded (demo-time.json): "Measured here: F s for a first
run ..., L-H s for later runs". Fails naming what differs; --update
rewrites the quote from the record.

  check_demo_time.py --readme README.md [--update]
"""

import argparse
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from measure_demo import RECORD, figures  # noqa: E402

QUOTE = re.compile(r"Measured here: ([0-9.]+) s for a\s+first\s+run(.*?), ([0-9.]+)-([0-9.]+) s for\s+later\s+runs",
                   re.S)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--readme", type=Path, required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    text = args.readme.read_text()
    quotes = list(QUOTE.finditer(text))
    if len(quotes) != 1:
        print(f"{args.readme}: {len(quotes)} quotes of the demo's time, 1 expected ('Measured here: F s for a first "
              "run ..., L-H s for later runs')")
        return 1
    m = quotes[0]
    wanted = figures(json.loads(RECORD.read_text()))
    shown = (float(m.group(1)), float(m.group(3)), float(m.group(4)))
    if shown == wanted:
        print(f"ok: {args.readme} quotes the demo's time as {RECORD.name} records it")
        return 0
    if args.update:
        first, low, high = wanted
        new = text[:m.start(1)] + f"{first}" + text[m.end(1):m.start(3)] + f"{low}" + text[m.end(3):m.start(4)] + \
            f"{high}" + text[m.end(4):]
        args.readme.write_text(new)
        print(f"{args.readme}: the demo's time rewritten from {RECORD.name}")
        return 0
    print(f"{args.readme}: quotes the demo's time as {shown}, {RECORD.name} records {wanted} (first, later low, "
          f"later high); measure again with measure_demo.py --record, or --update the quote")
    return 1


if __name__ == "__main__":
    sys.exit(main())
