#!/usr/bin/env python3
"""Which image objects are the same object.

Every image compiles the same product sources against its own generated
settings header (AutoGenPcd.h). A source that reads none of the settings in
which two images differ compiles to the same object for both, so the build
compiles it once and links that object into both images.

For each source this prints one line, `SOURCE|KEY`: KEY is a digest of the
source's path and of the settings header's lines for exactly the settings
the source reads. A source reads a setting when its name appears in the
source or in a header it includes, followed transitively through the
include folders given (the settings header itself excepted). Reading too
much is safe (the object is only shared less); every name that may reach
the compiler is found, because settings are reached only by name.

With --schema-root DIR and --schema DIR (the mutation build), a source under
the product root is read from its schema copy: its mutants' edits may name
settings that the product source does not.

Usage: SettingsKeys.py --header H --include DIR... --source FILE... [--schema-root R --schema S]
"""

import argparse
import hashlib
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SETTING = re.compile(r"Pcd[A-Z][A-Za-z0-9]*")


def settings_lines(header):
    """Each setting named in the header, with the header lines that define it."""
    lines = {}
    for line in header.read_text().splitlines():
        if line.lstrip().startswith(("//", "*", "/*")):
            continue
        for name in set(SETTING.findall(line)):
            lines.setdefault(name, []).append(line.strip())
    return lines


class Reader:
    def __init__(self, include_dirs, schema_root, schema):
        self.include_dirs = include_dirs
        self.schema_root = schema_root
        self.schema = schema
        self.names = {}

    def text_of(self, path):
        if self.schema_root is not None:
            try:
                copy = self.schema / path.relative_to(self.schema_root)
            except ValueError:
                copy = None
            if copy is not None and copy.is_file():
                return copy.read_text(errors="replace")
        return path.read_text(errors="replace")

    def resolve(self, name, here):
        for folder in (here, *self.include_dirs):
            candidate = folder / name
            if candidate.is_file():
                return candidate.resolve()
        return None

    def names_read(self, path, seen=None):
        """The setting-like names of path and of everything it includes."""
        if path in self.names:
            return self.names[path]
        seen = seen if seen is not None else set()
        if path in seen:
            return set()
        seen.add(path)
        text = self.text_of(path)
        found = set(SETTING.findall(text))
        for included in INCLUDE.findall(text):
            if Path(included).name == "AutoGenPcd.h":
                continue
            target = self.resolve(included, path.parent)
            if target is not None:
                found |= self.names_read(target, seen)
        self.names[path] = found
        return found


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--header", type=Path, required=True)
    parser.add_argument("--include", type=Path, nargs="*", default=[])
    parser.add_argument("--source", type=Path, nargs="+", required=True)
    parser.add_argument("--schema-root", type=Path)
    parser.add_argument("--schema", type=Path)
    args = parser.parse_args(argv)

    defined = settings_lines(args.header)
    reader = Reader([d.resolve() for d in args.include], args.schema_root and args.schema_root.resolve(),
                    args.schema and args.schema.resolve())
    for source in args.source:
        path = source.resolve()
        digest = hashlib.sha256(str(path).encode())
        for name in sorted(reader.names_read(path) & defined.keys()):
            digest.update(name.encode() + b"\0" + "\n".join(defined[name]).encode() + b"\0")
        print(f"{source}|{digest.hexdigest()[:16]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
