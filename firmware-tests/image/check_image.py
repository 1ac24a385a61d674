#!/usr/bin/python3
"""Checks of a built PE32+ driver image.

  check_image.py --image X.efi --map X.map --source-root DIR [--self-test]

The image must be a PE32+ (optional header magic 0x20B) for AMD64
(machine 0x8664) of subsystem 11 (EFI boot service driver); its entry
point must be _ModuleEntryPoint as the linker map places it; it must carry
a non-empty base relocation directory (firmware loads it anywhere) and no
import directory (nothing outside the image is linked); and it must hold no
path of the machine that built it.

--self-test also damages copies of the image in memory, one property at a
time, and requires each check to catch the damage.
"""
import argparse
import re
import sys

import pefile

PE32_PLUS_MAGIC = 0x20B
MACHINE_AMD64 = 0x8664
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
DIRECTORY_IMPORT = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]
DIRECTORY_BASERELOC = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]
BUILD_PATH_MARKERS = [b"/work", b"/root", b"/home", b"\\Users"]


def map_entry_rva(map_text, symbol="_ModuleEntryPoint"):
    """RVA of a public symbol in an lld-link map (Rva+Base minus the preferred base)."""
    base = re.search(r"Preferred load address is ([0-9A-Fa-f]+)", map_text)
    if not base:
        raise ValueError("map has no preferred load address")
    for line in map_text.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[1] == symbol:
            return int(fields[2], 16) - int(base.group(1), 16)
    raise ValueError("map has no public symbol " + symbol)


def path_markers(source_root):
    markers = list(BUILD_PATH_MARKERS)
    root = source_root.rstrip("/").encode()
    if root:
        markers.append(root)
    # Also as UTF-16LE, the other string form an image may hold.
    return markers + [m.decode().encode("utf-16-le") for m in markers]


def check(data, entry_rva, source_root):
    """Returns the list of failed checks (empty when the image is sound)."""
    failures = []
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError as error:
        return ["not a PE image: %s" % error]

    def expect(condition, text):
        if not condition:
            failures.append(text)

    opt = pe.OPTIONAL_HEADER
    expect(opt.Magic == PE32_PLUS_MAGIC, "optional header magic 0x%X, not 0x20B (PE32+)" % opt.Magic)
    expect(pe.FILE_HEADER.Machine == MACHINE_AMD64, "machine 0x%X, not 0x8664 (AMD64)" % pe.FILE_HEADER.Machine)
    expect(opt.Subsystem == SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
           "subsystem %d, not 11 (EFI boot service driver)" % opt.Subsystem)
    expect(opt.AddressOfEntryPoint == entry_rva,
           "entry point RVA 0x%X, but _ModuleEntryPoint is at 0x%X" % (opt.AddressOfEntryPoint, entry_rva))

    directories = opt.DATA_DIRECTORY
    reloc = directories[DIRECTORY_BASERELOC] if len(directories) > DIRECTORY_BASERELOC else None
    expect(reloc is not None and reloc.VirtualAddress != 0 and reloc.Size > 0,
           "no base relocation directory")
    if reloc is not None and reloc.VirtualAddress != 0 and reloc.Size > 0:
        pe.parse_data_directories(directories=[DIRECTORY_BASERELOC])
        entries = sum(len(block.entries) for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []))
        expect(entries > 0, "base relocation directory holds no relocation")
    imports = directories[DIRECTORY_IMPORT] if len(directories) > DIRECTORY_IMPORT else None
    expect(imports is None or (imports.VirtualAddress == 0 and imports.Size == 0),
           "import directory present (RVA 0x%X, %d bytes)" % (imports.VirtualAddress, imports.Size)
           if imports is not None else "")

    for marker in path_markers(source_root):
        offset = data.find(marker)
        expect(offset < 0, "build-machine path %r at file offset 0x%X" % (marker, offset))
    return failures


def damaged_copies(data):
    """(name, bytes) pairs, each breaking one property of a sound image."""
    pe = pefile.PE(data=data, fast_load=True)
    opt = pe.OPTIONAL_HEADER
    header = opt.get_file_offset()
    machine = pe.FILE_HEADER.get_file_offset() + 0

    def patched(offset, fmt_bytes):
        copy = bytearray(data)
        copy[offset:offset + len(fmt_bytes)] = fmt_bytes
        return bytes(copy)

    directory_base = opt.DATA_DIRECTORY[0].get_file_offset()
    reloc_entry = directory_base + 8 * DIRECTORY_BASERELOC
    import_entry = directory_base + 8 * DIRECTORY_IMPORT
    # The path goes where the last section's raw data ends in padding.
    last = pe.sections[-1]
    pad = last.PointerToRawData + last.SizeOfRawData - 16
    return [
        ("magic", patched(header, (0x10B).to_bytes(2, "little"))),
        ("machine", patched(machine, (0x014C).to_bytes(2, "little"))),
        ("subsystem", patched(opt.get_field_absolute_offset("Subsystem"), (10).to_bytes(2, "little"))),
        ("entry point", patched(opt.get_field_absolute_offset("AddressOfEntryPoint"),
                                (opt.AddressOfEntryPoint + 0x10).to_bytes(4, "little"))),
        ("relocations", patched(reloc_entry, bytes(8))),
        ("imports", patched(import_entry, (0x1000).to_bytes(4, "little") + (40).to_bytes(4, "little"))),
        ("path", patched(pad, b"/home/builder\0")),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()

    with open(args.image, "rb") as image:
        data = image.read()
    with open(args.map, "r", encoding="utf-8", errors="replace") as linker_map:
        entry_rva = map_entry_rva(linker_map.read())

    failures = check(data, entry_rva, args.source_root)
    for failure in failures:
        print("FAIL: %s: %s" % (args.image, failure))
    if failures:
        return 1
    print("ok: %s: PE32+ AMD64 subsystem 11, entry 0x%X = _ModuleEntryPoint, relocations, no imports, "
          "no build paths (%d bytes)" % (args.image, entry_rva, len(data)))

    if args.self_test:
        missed = [name for name, copy in damaged_copies(data) if not check(copy, entry_rva, args.source_root)]
        for name in missed:
            print("FAIL: self-test: damaged %s not detected" % name)
        if missed:
            return 1
        print("ok: self-test: every damaged copy was refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
