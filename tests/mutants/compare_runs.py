#!/usr/bin/env python3
"""Compares the verdicts of two runs of scripts/mutants (their printed
output): every mutant that either run reports, with both verdicts. Exit
status 1 when a mutant's verdict differs or one run lacks it.

Usage: tests/mutants/compare_runs.py CLASSIC.log SCHEMA.log
"""

import re
import sys

VERDICT = re.compile(r"^(killed|survived|not applicable|does not build|equivalent)\s+(\S+)", re.M)


def verdicts(path):
    with open(path, encoding="utf-8") as f:
        return {m.group(2): m.group(1) for m in VERDICT.finditer(f.read())}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = verdicts(sys.argv[1]), verdicts(sys.argv[2])
    ids = sorted(set(a) | set(b))
    same = [i for i in ids if a.get(i) == b.get(i)]
    differ = [i for i in ids if a.get(i) != b.get(i)]
    for i in differ:
        print(f"DIFFERS {i}: {a.get(i, 'missing')} / {b.get(i, 'missing')}")
    counts = {}
    for i in same:
        counts[a[i]] = counts.get(a[i], 0) + 1
    print(f"{len(ids)} mutants: {len(same)} with the same verdict both ways "
          f"({', '.join(f'{n} {v}' for v, n in sorted(counts.items()))}), {len(differ)} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
