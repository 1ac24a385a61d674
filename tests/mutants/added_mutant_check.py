#!/usr/bin/env python3
"""A mutant added to a copy of the catalogue is run and killed, with no other
edit: its site is found and compiled behind the selector, the trace finds
the tests that reach it, and one of them fails.

Usage: tests/mutants/added_mutant_check.py [-j N]
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent

ADDED = """
[added-mutant-check]
file    = Library/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cpp
rule    = SetDebugMask stores the level it is given
find    = mCurrentErrorLevel = (UINT32)NewDebugMask;
replace = mCurrentErrorLevel = (UINT32)NewDebugMask ^ 1;
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-j", "--jobs", type=int, default=2)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        catalogue = Path(tmp)
        for ini in (ROOT / "tests" / "mutants").glob("*.ini"):
            shutil.copy(ini, catalogue / ini.name)
        with open(catalogue / "debug.ini", "a", encoding="utf-8") as f:
            f.write(ADDED)
        p = subprocess.run([sys.executable, str(ROOT / "scripts" / "mutants"), "--catalogue", str(catalogue),
                            f"-j{args.jobs}", "added-mutant-check"], cwd=ROOT, capture_output=True, text=True)
    out = p.stdout + p.stderr
    problems = []
    if p.returncode != 0:
        problems.append(f"scripts/mutants exited {p.returncode}")
    if not re.search(r"^killed\s+added-mutant-check\b", out, re.M):
        problems.append("the added mutant was not reported killed")
    if not re.search(r"\(1 mutants behind the selector, 0 the classic way\)", out):
        problems.append("the added mutant did not run behind the selector")
    if problems:
        print(out)
        print("added mutant check: " + "; ".join(problems), file=sys.stderr)
        return 1
    print("added mutant check: the added mutant ran behind the selector and was killed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
