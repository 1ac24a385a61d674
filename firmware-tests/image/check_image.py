#!/usr/bin/python3
"""Checks of a built PE32+ image: the driver, or the bring-up tool.

  check_image.py --image X.efi --map X.map --source-root DIR [--subsystem N] [--self-test]

The image must be a PE32+ (optional header magic 0x20B) for AMD64
(machine 0x8664) of the given subsystem (11, EFI boot service driver, by
default; 10, EFI application, for the tool); its entry
point must be _ModuleEntryPoint as the linker map places it; it must carry
base relocations, DIR64 entries and ABSOLUTE padding only, covering every
8-byte value in its loaded sections that points into the image (firmware
loads it anywhere); its DllCharacteristics must have NX_COMPAT and
DYNAMIC_BASE, and no section may be both writable and executable; it must
have no import directory (nothing outside the image is linked); and it
must hold no path of the machine that built it.

--self-test also damages copies of the image in memory, one property at a
time, and requires each check to catch the damage.
"""
import argparse
import re
import sys

import pefile

PE32_PLUS_MAGIC = 0x20B
MACHINE_AMD64 = 0x8664
SUBSYSTEM_EFI_APPLICATION = 10
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
SUBSYSTEM_NAMES = {SUBSYSTEM_EFI_APPLICATION: "EFI application",
                   SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER: "EFI boot service driver"}
DIRECTORY_IMPORT = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]
DIRECTORY_BASERELOC = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]
BUILD_PATH_MARKERS = [b"/work", b"/root", b"/home", b"\\Users"]

RELOCATION_ABSOLUTE = pefile.RELOCATION_TYPE["IMAGE_REL_BASED_ABSOLUTE"]
RELOCATION_DIR64 = pefile.RELOCATION_TYPE["IMAGE_REL_BASED_DIR64"]
DLL_DYNAMIC_BASE = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]
DLL_NX_COMPAT = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
SCN_MEM_EXECUTE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
SCN_MEM_WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
SCN_MEM_DISCARDABLE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_DISCARDABLE"]

# Failure texts, one per check, so the self-test can tell which check refused a copy.
UNCOVERED_POINTER = "address without a DIR64 relocation"
FOREIGN_RELOCATION = "base relocation of type"
NO_NX_COMPAT = "DllCharacteristics lacks NX_COMPAT"
NO_DYNAMIC_BASE = "DllCharacteristics lacks DYNAMIC_BASE"
WRITABLE_CODE = "writable and executable"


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


def relocation_blocks(pe):
    """The parsed base relocation blocks (empty when there is no directory)."""
    pe.parse_data_directories(directories=[DIRECTORY_BASERELOC])
    return getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])


def loaded_sections(pe):
    """Sections that stay in memory once the image is loaded (all but .reloc)."""
    return [s for s in pe.sections if not s.Characteristics & SCN_MEM_DISCARDABLE]


def section_name(section):
    return section.Name.rstrip(b"\0").decode(errors="replace")


def uncovered_pointers(pe, dir64_rvas):
    """RVAs of 8-byte values that point into the image but are not fixed up."""
    opt = pe.OPTIONAL_HEADER
    low, high = opt.ImageBase, opt.ImageBase + opt.SizeOfImage
    found = []
    for section in loaded_sections(pe):
        raw = section.get_data()[:section.Misc_VirtualSize]
        # Every byte offset: code holds unaligned 64-bit immediates.
        for offset in range(len(raw) - 7):
            value = int.from_bytes(raw[offset:offset + 8], "little")
            rva = section.VirtualAddress + offset
            if low <= value < high and rva not in dir64_rvas:
                found.append((section_name(section), rva, value))
    return found


def check(data, entry_rva, source_root, subsystem=SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER):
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
    expect(opt.Subsystem == subsystem,
           "subsystem %d, not %d (%s)" % (opt.Subsystem, subsystem, SUBSYSTEM_NAMES[subsystem]))
    expect(opt.AddressOfEntryPoint == entry_rva,
           "entry point RVA 0x%X, but _ModuleEntryPoint is at 0x%X" % (opt.AddressOfEntryPoint, entry_rva))

    directories = opt.DATA_DIRECTORY
    reloc = directories[DIRECTORY_BASERELOC] if len(directories) > DIRECTORY_BASERELOC else None
    has_reloc = reloc is not None and reloc.VirtualAddress != 0 and reloc.Size > 0
    expect(has_reloc, "no base relocation directory")
    dir64_rvas = set()
    if has_reloc:
        blocks = relocation_blocks(pe)
        entries = sum(len(block.entries) for block in blocks)
        expect(entries > 0, "base relocation directory holds no relocation")
        for block in blocks:
            for entry in block.entries:
                if entry.type == RELOCATION_DIR64:
                    dir64_rvas.add(entry.rva)
                else:
                    expect(entry.type == RELOCATION_ABSOLUTE,
                           "%s %d at RVA 0x%X (only DIR64 and ABSOLUTE padding belong in a PE32+ image)"
                           % (FOREIGN_RELOCATION, entry.type, entry.rva))
    for name, rva, value in uncovered_pointers(pe, dir64_rvas):
        failures.append("%s: %s 0x%X at RVA 0x%X" % (name, UNCOVERED_POINTER, value, rva))

    expect(opt.DllCharacteristics & DLL_NX_COMPAT, "%s (0x%04X)" % (NO_NX_COMPAT, opt.DllCharacteristics))
    expect(opt.DllCharacteristics & DLL_DYNAMIC_BASE, "%s (0x%04X)" % (NO_DYNAMIC_BASE, opt.DllCharacteristics))
    for section in pe.sections:
        both = SCN_MEM_WRITE | SCN_MEM_EXECUTE
        expect(section.Characteristics & both != both,
               "section %s is %s (0x%08X)" % (section_name(section), WRITABLE_CODE, section.Characteristics))
    imports = directories[DIRECTORY_IMPORT] if len(directories) > DIRECTORY_IMPORT else None
    expect(imports is None or (imports.VirtualAddress == 0 and imports.Size == 0),
           "import directory present (RVA 0x%X, %d bytes)" % (imports.VirtualAddress, imports.Size)
           if imports is not None else "")

    for marker in path_markers(source_root):
        offset = data.find(marker)
        expect(offset < 0, "build-machine path %r at file offset 0x%X" % (marker, offset))
    return failures


def damaged_copies(data, subsystem=SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER):
    """(name, bytes, failure text) triples, each breaking one property of a
    sound image; the failure text is what the check of that property says."""
    pe = pefile.PE(data=data, fast_load=True)
    opt = pe.OPTIONAL_HEADER
    header = opt.get_file_offset()
    machine = pe.FILE_HEADER.get_file_offset()  # Machine is its first field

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
    # The first DIR64 entry of the relocation blocks: a 16-bit word, type in
    # its top 4 bits, page offset in the low 12.
    dir64 = next(entry for block in relocation_blocks(pe) for entry in block.entries
                 if entry.type == RELOCATION_DIR64)
    dir64_offset = dir64.struct.get_file_offset()
    dir64_page_offset = dir64.struct.Data & 0x0FFF
    highlow = pefile.RELOCATION_TYPE["IMAGE_REL_BASED_HIGHLOW"]
    dll = opt.get_field_absolute_offset("DllCharacteristics")
    code = next(section for section in pe.sections if section.Characteristics & SCN_MEM_EXECUTE)
    return [
        ("magic", patched(header, (0x10B).to_bytes(2, "little")), "optional header magic"),
        ("machine", patched(machine, (0x014C).to_bytes(2, "little")), "machine 0x"),
        # The other EFI image kind: a driver passed off as an application, or the reverse.
        ("subsystem", patched(opt.get_field_absolute_offset("Subsystem"),
                              (next(s for s in SUBSYSTEM_NAMES if s != subsystem)).to_bytes(2, "little")),
         "subsystem"),
        ("entry point", patched(opt.get_field_absolute_offset("AddressOfEntryPoint"),
                                (opt.AddressOfEntryPoint + 0x10).to_bytes(4, "little")), "entry point RVA"),
        ("relocations", patched(reloc_entry, bytes(8)), "no base relocation directory"),
        ("imports", patched(import_entry, (0x1000).to_bytes(4, "little") + (40).to_bytes(4, "little")),
         "import directory present"),
        ("path", patched(pad, b"/home/builder\0"), "build-machine path"),
        # One fix-up lost: its entry turned into ABSOLUTE padding.
        ("relocation entry dropped", patched(dir64_offset, bytes(2)), UNCOVERED_POINTER),
        ("relocation type", patched(dir64_offset, (highlow << 12 | dir64_page_offset).to_bytes(2, "little")),
         FOREIGN_RELOCATION),
        ("NX_COMPAT", patched(dll, (opt.DllCharacteristics & ~DLL_NX_COMPAT).to_bytes(2, "little")), NO_NX_COMPAT),
        ("DYNAMIC_BASE", patched(dll, (opt.DllCharacteristics & ~DLL_DYNAMIC_BASE).to_bytes(2, "little")),
         NO_DYNAMIC_BASE),
        ("writable code", patched(code.get_file_offset() + 36,
                                  (code.Characteristics | SCN_MEM_WRITE).to_bytes(4, "little")), WRITABLE_CODE),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--subsystem", type=int, choices=sorted(SUBSYSTEM_NAMES),
                        default=SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()

    with open(args.image, "rb") as image:
        data = image.read()
    with open(args.map, "r", encoding="utf-8", errors="replace") as linker_map:
        entry_rva = map_entry_rva(linker_map.read())

    failures = check(data, entry_rva, args.source_root, args.subsystem)
    for failure in failures:
        print("FAIL: %s: %s" % (args.image, failure))
    if failures:
        return 1
    print("ok: %s: PE32+ AMD64 subsystem %d, entry 0x%X = _ModuleEntryPoint, complete DIR64 relocations, "
          "NX_COMPAT and DYNAMIC_BASE, no writable code, no imports, no build paths (%d bytes)"
          % (args.image, args.subsystem, entry_rva, len(data)))

    if args.self_test:
        missed = []
        copies = damaged_copies(data, args.subsystem)
        for name, copy, expected in copies:
            refusals = check(copy, entry_rva, args.source_root, args.subsystem)
            if not any(expected in refusal for refusal in refusals):
                missed.append(name)
                print("FAIL: self-test: damaged %s not refused by its check (%r); refusals: %s"
                      % (name, expected, refusals or "none"))
        if missed:
            return 1
        print("ok: self-test: each of %d damaged copies was refused by its own check" % len(copies))
    return 0


if __name__ == "__main__":
    sys.exit(main())
