#!/usr/bin/env python3
"""Checks the driver's EDK II package against the FDF and INF formats, since
no EDK II build runs here: the flash-description fragment (both of its
routes), the as-built INF, the package DEC, and the [FV] excerpts of the
integrator's guide.

  check_package.py --images DIR [--package-folder PATH] [--guide INTEGRATION.md]
                   [--archs IA32,X64] [--self-test]

What it knows of the formats (the public EDK II FDF, INF and DEC
specifications, and what the flash tools do with them):
- FILE <type> = <GUID> { ... } with a type other than RAW must spell out its
  sections; a bare file name there is accepted by the grammar but becomes
  the data of a new file (a prebuilt .ffs ends up nested in a second file
  header: no PE32 section, the driver never loads);
- a DRIVER file holds one PE32 (or TE) section, at most one DXE_DEPEX, UI
  and VERSION; PE32 names a PE image, DXE_DEPEX a dependency expression;
- INF in an [FV]: a binary INF whose [Binaries] are all of one architecture
  needs USE = <arch> in a build of several; without RuleOverride the flash
  tools take the rule [Rule.<arch>.<MODULE_TYPE>.BINARY], which must then
  be in the description, and a RuleOverride must name a rule that is;
- the rule's leaf sections of type PE32 / DXE_DEPEX take the INF's binaries
  of that type;
- an as-built INF lists each PatchableInModule setting of the image in
  [PatchPcd] as TokenSpace.PcdName|Value|Offset, Offset from the start of
  the PE file, the token space declared by a package in [Packages]; and
  the image's code must read each of them (a RIP-relative load of its
  address), or patching the bytes would change nothing;
- an as-built INF is written with CRLF line endings, lists its packages in
  [Packages] (DEC paths from WORKSPACE or a PACKAGES_PATH entry) and the
  protocols and GUIDs the module uses in [Protocols] and [Guids], each
  with its usage (## PRODUCES, ## CONSUMES, ## SOMETIMES_CONSUMES, ...),
  each C name declared by a DEC of [Packages];
- a DEC has [Defines] (DEC_SPECIFICATION, PACKAGE_NAME, PACKAGE_GUID,
  PACKAGE_VERSION), [Includes] naming folders of the package, and the
  GUIDs and protocols it declares in [Guids] and [Protocols] with the
  values the package's headers give;
- the package folder moves as a whole: the INF's [Packages], the example
  module's INF and the fragment's DEFINE TOLVEX_REDFISH_DIR all name the
  folder's own path under the workspace.
What the image names is read from its bytes: a GUID is named when its 16
bytes, or both of its 8-byte halves (compared as 64-bit immediates), are
in the image; every GUID the packages declare that the image names must
be in the INF, and every one the INF lists must be named by the image.
The package's C headers must be C: no C++ construct.
Every fault is one line; exit 1 if any.
--self-test also damages copies of the package in the ways above (and
checks the fragment and INF the package shipped before) and requires the
checker to refuse each, for the stated reason.
"""

import argparse
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
GUID_RE = r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
FV_FILE_TYPES = {"RAW", "FREEFORM", "SEC", "PEI_CORE", "DXE_CORE", "PEIM", "DRIVER", "COMBINED_PEIM_DRIVER",
                 "APPLICATION", "SMM", "FV_IMAGE", "SMM_CORE", "SMM_STANDALONE", "SMM_CORE_STANDALONE"}
LEAF_SECTIONS = {"PE32", "PIC", "TE", "DXE_DEPEX", "PEI_DEPEX", "SMM_DEPEX", "UI", "VERSION", "RAW",
                 "COMPAT16", "FV_IMAGE", "DXE_DEPEX_EXP", "SUBTYPE_GUID"}
BINARY_TYPES = {"PE32", "PIC", "TE", "DXE_DEPEX", "PEI_DEPEX", "SMM_DEPEX", "UI", "VER", "FV", "RAW",
                "COMPAT16", "ACPI", "ASL", "BIN", "DISPOSABLE", "LIB", "SEC_PE32", "SEC_PIC", "SEC_TE",
                "SEC_VER", "SEC_UI", "SEC_COMPAT16"}
# PatchableInModule settings MdePkg declares that this package may list.
MDEPKG_PATCHABLE = {"gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel": "UINT32"}
# What the standard packages declare that this package's modules may name
# (their registry values: UEFI and PI specifications).
STANDARD_DECLARED = {
    "MdePkg/MdePkg.dec": {"gEfiHobListGuid": "7739F24C-93D7-11D4-9A3A-0090273FC14D",
                          "gEfiLoadedImageProtocolGuid": "5B1B31A1-9562-11D2-8E3F-00A0C969723B"},
    "MdeModulePkg/MdeModulePkg.dec": {"gEfiDebugMaskProtocolGuid": "4C8A2451-C207-405B-9694-99EA13251341",
                                      "gEfiGenericVariableGuid": "59D1C24F-50F1-401A-B101-F33E0DAED443"},
}
USAGES = {"PRODUCES", "CONSUMES", "SOMETIMES_PRODUCES", "SOMETIMES_CONSUMES", "TO_START", "BY_START", "NOTIFY",
          "UNDEFINED"}
DEC_FILE = "TolvexRedfishPkg.dec"
DEFAULT_FOLDER = "TolvexRedfishPkg"
# Constructs of C++ that a C header must not hold.
CXX_ONLY = [(r'extern\s*"C"', 'extern "C"'), (r"\bstatic_assert\b", "static_assert"), (r"\bnullptr\b", "nullptr"),
            (r"\bconstexpr\b", "constexpr"), (r"\bnamespace\b", "namespace"), (r"::", "::"),
            (r"\btemplate\s*<", "template"), (r"\bclass\s+\w+\s*[{:]", "class")]
TYPE_SIZES = {"UINT8": 1, "UINT16": 2, "UINT32": 4, "UINT64": 8, "BOOLEAN": 1}
DEPEX_END = 0x08
DEPEX_OPCODE_LIMIT = 0x0A               # BEFORE (0x00) .. SOR (0x09)


def strip_comment(line):
    """A line without its # comment (a # inside a quoted string stays)."""
    out, quoted = [], False
    for ch in line:
        if ch == '"':
            quoted = not quoted
        elif ch == "#" and not quoted:
            break
        out.append(ch)
    return "".join(out).strip()


# --------------------------------------------------------------------------
# PE image and link map, read independently of the tools that wrote them
# --------------------------------------------------------------------------

def pe_sections(data):
    """[(rva, virtual size, file offset, raw size)] of a PE image, or None."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    out = []
    for i in range(count):
        vsize, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        out.append((rva, vsize, raw_at, raw_size))
    return out


def patchable_symbols(map_text):
    """Setting name -> RVA of every _gPcd_BinaryPatch_ symbol of the map."""
    base = int(re.search(r"Preferred load address is ([0-9a-fA-F]+)", map_text).group(1), 16)
    found = {}
    for m in re.finditer(r"^\s*[0-9a-fA-F]{4}:[0-9a-fA-F]{8}\s+_gPcd_BinaryPatch_(\w+)\s+([0-9a-fA-F]{16})",
                         map_text, re.M):
        found[m.group(1)] = int(m.group(2), 16) - base
    return found


# x86-64 instructions that read memory through a RIP-relative ModRM operand
# (mod 00, r/m 101) and how many bytes follow the 32-bit displacement:
# mov r, m (8B); cmp r, m (3B); cmp m, r (39); test m, r (85); cmp m, imm8
# (83 /7); cmp m, imm32 (81 /7); test m, imm32 (F7 /0).
RIP_READS = {0x8B: (None, 0), 0x3B: (None, 0), 0x39: (None, 0), 0x85: (None, 0),
             0x83: (7, 1), 0x81: (7, 4), 0xF7: (0, 4)}


def rip_relative_reads(data, sections):
    """RVAs that the code's RIP-relative reads address (executable
    sections only)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    targets = set()
    for i in range(count):
        characteristics = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
        if not characteristics & 0x20000000:        # IMAGE_SCN_MEM_EXECUTE
            continue
        rva, vsize, raw_at, raw_size = sections[i]
        code = data[raw_at:raw_at + min(vsize, raw_size)]
        for at in range(len(code) - 6):
            opcode, modrm = code[at], code[at + 1]
            if opcode not in RIP_READS or modrm & 0xC7 != 0x05:
                continue
            reg, immediate = RIP_READS[opcode]
            if reg is not None and (modrm >> 3) & 7 != reg:
                continue
            end = at + 6 + immediate
            displacement = struct.unpack_from("<i", code, at + 2)[0]
            targets.add(rva + end + displacement)
    return targets


def file_offset(sections, rva, size):
    for s_rva, vsize, raw_at, raw_size in sections:
        if s_rva <= rva and rva + size <= s_rva + min(vsize or raw_size, raw_size):
            return raw_at + rva - s_rva
    return None


# --------------------------------------------------------------------------
# INF and DEC
# --------------------------------------------------------------------------

def ini_sections(text):
    """[(section names (lower case, with their modifiers), [(line, text)])]
    of an INF or DEC, comments removed."""
    out = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = strip_comment(raw)
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            out.append(([n.strip() for n in line[1:-1].split(",")], []))
        elif out:
            out[-1][1].append((number, line))
        else:
            out.append((["<top>"], [(number, line)]))
    return out


def section_kind(name):
    return name.split(".")[0].lower()


def section_arch(name):
    parts = name.split(".")
    return parts[1].upper() if len(parts) > 1 else "COMMON"


def guid_bytes(text):
    """The 16 bytes of a registry-form GUID as they lie in memory."""
    h = text.replace("-", "")
    return (int(h[0:8], 16).to_bytes(4, "little") + int(h[8:12], 16).to_bytes(2, "little")
            + int(h[12:16], 16).to_bytes(2, "little") + bytes.fromhex(h[16:]))


def c_form_guid(value):
    """A DEC or C GUID value {0x..., 0x..., 0x..., {0x.., ...}} in registry
    form, or None."""
    numbers = [int(n, 16) for n in re.findall(r"0[xX]([0-9A-Fa-f]+)", value)]
    if len(numbers) != 11:
        return None
    return (f"{numbers[0]:08X}-{numbers[1]:04X}-{numbers[2]:04X}-{numbers[3]:02X}{numbers[4]:02X}-"
            + "".join(f"{n:02X}" for n in numbers[5:]))


def usage_entries(text, kind):
    """(line, C name, [usage words]) of each entry of every [<kind>]
    section (any architecture): the words of its ## comments."""
    out, inside = [], False
    for number, raw in enumerate(text.splitlines(), 1):
        line = strip_comment(raw)
        if line.startswith("[") and line.endswith("]"):
            inside = all(section_kind(n.strip()) == kind for n in line[1:-1].split(","))
            continue
        if inside and line:
            comment = raw[raw.index("##"):] if "##" in raw else ""
            words = [w.strip() for w in comment.split("##") if w.strip()]
            out.append((number, line.split("|")[0].strip(), words))
    return out


class Inf:
    def __init__(self, path, faults):
        self.path = path
        self.raw = path.read_bytes()
        self.text = self.raw.decode("utf-8", errors="replace")
        self.sections = ini_sections(self.text)
        self.kinds = {section_kind(n) for names, _ in self.sections for n in names}
        self.defines = {}
        self.binaries = {}          # arch -> [(type, file)]
        self.patch_pcds = []        # (line, name, value, offset)
        self.packages = []
        self.has_sources = False
        self.has_depex = False
        for names, lines in self.sections:
            kinds = {section_kind(n) for n in names}
            for name in names:
                kind = section_kind(name)
                if kind == "defines":
                    for number, line in lines:
                        key, _, value = line.partition("=")
                        self.defines[key.strip()] = value.strip()
                elif kind == "binaries":
                    for number, line in lines:
                        fields = [f.strip() for f in line.split("|")]
                        if fields[0] not in BINARY_TYPES or len(fields) < 2:
                            faults.append(f"{path}:{number}: [Binaries] entry is not <FileType>|<file>[|<target>]")
                            continue
                        self.binaries.setdefault(section_arch(name), []).append((fields[0], fields[1]))
                elif kind == "patchpcd":
                    for number, line in lines:
                        fields = [f.strip() for f in line.split("|")]
                        if len(fields) != 3 or not re.fullmatch(r"\w+\.\w+", fields[0]) or \
                                not all(re.fullmatch(r"0[xX][0-9A-Fa-f]+|[0-9]+", f) for f in fields[1:]):
                            faults.append(f"{path}:{number}: a [PatchPcd] entry of a binary module is "
                                          f"TokenSpace.PcdName|Value|Offset")
                            continue
                        self.patch_pcds.append((number, fields[0], int(fields[1], 0), int(fields[2], 0)))
                elif kind == "packages":
                    self.packages += [(number, line) for number, line in lines]
                elif kind == "sources":
                    self.has_sources = True
            if "depex" in kinds:
                self.has_depex = True

    @property
    def module_type(self):
        return self.defines.get("MODULE_TYPE", "")


def relative_folder(folder, workspace):
    return folder.resolve().relative_to(workspace.resolve()).as_posix()


def check_packages(inf, folder, workspace, faults):
    """The DECs of the INF's [Packages]: {path: Dec, or None for a standard
    package's}. Each must be a standard package's or a DEC of this package
    folder, named by the folder's path under the workspace."""
    where = inf.path
    here = relative_folder(folder, workspace)
    decs = {}
    for number, dec in inf.packages:
        if dec in STANDARD_DECLARED:
            decs[dec] = None
        elif dec.rsplit("/", 1)[0] == here and (workspace / dec).is_file():
            decs[dec] = Dec(workspace / dec)
        else:
            faults.append(f"{where}:{number}: [Packages] names {dec}, which is neither a standard package's DEC nor "
                          f"a DEC of this package folder ({here}/, as WORKSPACE or PACKAGES_PATH holds it)")
    return decs


def declared_names(decs):
    """C name -> registry GUID of everything the DECs of [Packages] declare."""
    names = {}
    for dec, parsed in decs.items():
        if parsed is None:
            names.update(STANDARD_DECLARED[dec])
        else:
            for name, value in {**parsed.guids, **parsed.protocols}.items():
                names[name] = c_form_guid(value)
    return names


def names_guid(efi, value):
    raw = guid_bytes(value)
    return raw in efi or (raw[:8] in efi and raw[8:] in efi)


def check_inf(inf, folder, workspace, faults, efi=None):
    where = inf.path
    for key in ("INF_VERSION", "BASE_NAME", "FILE_GUID", "MODULE_TYPE", "VERSION_STRING"):
        if key not in inf.defines:
            faults.append(f"{where}: [Defines] has no {key}")
    if not re.fullmatch(GUID_RE, inf.defines.get("FILE_GUID", "")):
        faults.append(f"{where}: FILE_GUID is not a GUID in registry form")
    if inf.module_type == "DXE_DRIVER" and not inf.has_depex and \
            not any(t == "DXE_DEPEX" for b in inf.binaries.values() for t, _ in b):
        faults.append(f"{where}: a DXE_DRIVER needs a dependency expression ([Depex] or a DXE_DEPEX binary)")
    for arch, entries in inf.binaries.items():
        for file_type, name in entries:
            if not (folder / name).is_file():
                faults.append(f"{where}: [Binaries.{arch}] names {name}, which is not beside the INF")
    if re.search(rb"(?<!\r)\n", inf.raw):
        faults.append(f"{where}: LF line endings: an INF is written with CRLF")
    decs = check_packages(inf, folder, workspace, faults)
    declared = declared_names(decs)
    for kind, section in (("packages", "[Packages]"), ("protocols", "[Protocols]"), ("guids", "[Guids]")):
        if efi is not None and kind not in inf.kinds:
            faults.append(f"{where}: an as-built INF lists the {kind} the module uses in {section}; it has none")
    listed = {}
    for kind in ("protocols", "guids"):
        for number, name, words in usage_entries(inf.text, kind):
            listed[name] = number
            if not words or words[0] not in USAGES:
                faults.append(f"{where}:{number}: {name} has no usage comment (## PRODUCES, ## CONSUMES, "
                              f"## SOMETIMES_CONSUMES, ...)")
            if name not in declared:
                faults.append(f"{where}:{number}: {name} is declared by no DEC in [Packages]")
    if efi is not None:
        for name, value in sorted(declared.items()):
            if value and names_guid(efi, value) and name not in listed:
                faults.append(f"{where}: the image names {name} ({value}), which neither [Protocols] nor [Guids] "
                              f"lists")
        for name, number in sorted(listed.items()):
            if declared.get(name) and not names_guid(efi, declared[name]):
                faults.append(f"{where}:{number}: {name} is listed, but the image never names {declared[name]}")
    return decs


class Dec:
    def __init__(self, path):
        self.path = path
        self.guids, self.protocols, self.patchable, self.defines = {}, {}, {}, {}
        self.includes = []
        self.kinds = set()
        for names, lines in ini_sections(path.read_text()):
            kinds = {section_kind(n) for n in names}
            self.kinds |= kinds
            for number, line in lines:
                key, _, value = line.partition("=")
                if "defines" in kinds:
                    self.defines[key.strip()] = value.strip()
                if "guids" in kinds:
                    self.guids[key.strip()] = value.strip()
                if "protocols" in kinds:
                    self.protocols[key.strip()] = value.strip()
                if "includes" in kinds:
                    self.includes.append((number, line))
                if "pcdspatchableinmodule" in kinds:
                    fields = [f.strip() for f in line.split("|")]
                    if len(fields) == 4:
                        self.patchable[fields[0]] = fields[2]


def header_guids(text):
    """C name -> registry GUID of each GUID a C header declares (its GUID
    macros and extern EFI_GUID declarations, paired in order)."""
    macros = re.findall(r"#define\s+\w+_GUID\s*\\?\s*(\{[^#]*?\}\s*\})", text)
    names = re.findall(r"extern\s+EFI_GUID\s+(\w+)\s*;", text)
    return {name: c_form_guid(body) for name, body in zip(names, macros)}


def check_dec(dec, faults):
    """The package's DEC against the format and against its own headers."""
    where = dec.path
    for key in ("DEC_SPECIFICATION", "PACKAGE_NAME", "PACKAGE_GUID", "PACKAGE_VERSION"):
        if key not in dec.defines:
            faults.append(f"{where}: [Defines] has no {key}")
    if not dec.includes:
        faults.append(f"{where}: has no [Includes]: a consumer's #include <Protocol/...> finds no header of the "
                      f"package")
    for number, line in dec.includes:
        if not (dec.path.parent / line).is_dir():
            faults.append(f"{where}:{number}: [Includes] names {line}, which is not a folder of the package")
    if "protocols" not in dec.kinds:
        faults.append(f"{where}: declares no [Protocols]: a module's INF cannot name the package's protocols")
    for name, value in {**dec.guids, **dec.protocols}.items():
        if c_form_guid(value) is None:
            faults.append(f"{where}: {name} = {value} is not a GUID value {{0x..., ..., {{0x.., ...}}}}")
    for number, line in dec.includes:
        for header in sorted((dec.path.parent / line).rglob("*.h")):
            text = header.read_text()
            shown = header.relative_to(dec.path.parent).as_posix()
            for pattern, what in CXX_ONLY:
                if re.search(pattern, text):
                    faults.append(f"{shown}: a C header of the package holds {what}, a C++ construct")
            for name, value in header_guids(text).items():
                entries = {**dec.guids, **dec.protocols}
                if name not in entries:
                    faults.append(f"{where}: {shown} declares {name}, which the DEC does not")
                elif c_form_guid(entries[name]) != value:
                    faults.append(f"{where}: {name} is {c_form_guid(entries[name])} here, but {value} in {shown}: "
                                  f"the DEC's value differs from the header")


def check_patch_pcds(inf, decs, efi, map_text, faults):
    """Every setting the image keeps for patching is listed, declared, and
    its offset holds its value."""
    where = inf.path
    sections = pe_sections(efi)
    symbols = patchable_symbols(map_text)
    declared = dict(MDEPKG_PATCHABLE) if "MdePkg/MdePkg.dec" in decs else {}
    for dec in decs.values():
        if dec is not None:
            for name, setting_type in dec.patchable.items():
                if name.split(".")[0] in dec.guids:
                    declared[name] = setting_type
    reads = rip_relative_reads(efi, sections)
    for setting, rva in sorted(symbols.items()):
        if rva not in reads:
            faults.append(f"{where}: the image's code never reads {setting} at RVA {rva:#x}: the optimiser has "
                          f"folded it, and patching its bytes changes nothing")
    listed = {name.split(".")[1]: (number, name, value, offset) for number, name, value, offset in inf.patch_pcds}
    for setting, rva in sorted(symbols.items()):
        if setting not in listed:
            faults.append(f"{where}: the image keeps {setting} for patching but the as-built INF has no [PatchPcd] "
                          f"entry for it")
    for setting, (number, name, value, offset) in listed.items():
        setting_type = declared.get(name)
        if setting_type is None:
            faults.append(f"{where}:{number}: {name} is not declared PatchableInModule by a package in [Packages]")
            continue
        size = TYPE_SIZES[setting_type]
        written = re.search(r"\|\s*0[xX]([0-9A-Fa-f]+)\s*\|", inf.text.splitlines()[number - 1])
        if not written or len(written.group(1)) != 2 * size:
            faults.append(f"{where}:{number}: {name}: an as-built value of a {setting_type} is written 0x and "
                          f"{2 * size} hex digits")
        if setting not in symbols:
            faults.append(f"{where}:{number}: {name}: the image has no such patchable setting")
            continue
        expected = file_offset(sections, symbols[setting], size)
        if offset != expected:
            faults.append(f"{where}:{number}: {name}: offset {offset:#x}, but the setting is at file offset "
                          f"{expected:#x} of the .efi (from its map)")
            continue
        held = int.from_bytes(efi[offset:offset + size], "little")
        if held != value:
            faults.append(f"{where}:{number}: {name}: the bytes at offset {offset:#x} hold {held:#x}, not {value:#x}")


# --------------------------------------------------------------------------
# FDF
# --------------------------------------------------------------------------

def fdf_blocks(text):
    """Statements of an FDF text: ('DEFINE', line, name, value), ('FILE',
    line, header, [(line, body text)]), ('INF', line, text), ('RULE', line,
    name, [(line, body text)]), ('FV', line, name) for section headers."""
    out = []
    lines = [(n, strip_comment(l)) for n, l in enumerate(text.splitlines(), 1)]
    i = 0
    while i < len(lines):
        number, line = lines[i]
        i += 1
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1].strip()
            if name.lower().startswith("rule."):
                body = []
                while i < len(lines) and not (lines[i][1].startswith("[") and lines[i][1].endswith("]")):
                    if lines[i][1]:
                        body.append(lines[i])
                    i += 1
                out.append(("RULE", number, name, body))
            else:
                out.append(("SECTION", number, name))
            continue
        m = re.fullmatch(r"DEFINE\s+(\w+)\s*=\s*(\S+)", line)
        if m:
            out.append(("DEFINE", number, m.group(1), m.group(2)))
            continue
        if line.startswith("FILE ") or line.startswith("APRIORI "):
            header, body, depth = line, [], line.count("{") - line.count("}")
            while depth > 0 and i < len(lines):
                n2, l2 = lines[i]
                i += 1
                depth += l2.count("{") - l2.count("}")
                if l2 and l2 != "}":
                    body.append((n2, l2.rstrip("}").strip()))
            out.append(("FILE" if line.startswith("FILE ") else "APRIORI", number, header, body))
            continue
        if line.startswith("INF "):
            out.append(("INF", number, line))
            continue
        out.append(("OTHER", number, line))
    return out


def expand(text, defines):
    return re.sub(r"\$\((\w+)\)", lambda m: defines.get(m.group(1), m.group(0)), text)


def resolve(path_text, defines, workspace):
    """A workspace-relative file name of an FDF, resolved."""
    path = expand(path_text, defines)
    if "$(" in path:
        return None
    return workspace / path


def check_file_statement(where, number, header, body, defines, workspace, guid, faults):
    m = re.fullmatch(r"FILE\s+(\w+)\s*=\s*(\S+)(\s+[^{]*)?\{\s*", header)
    if not m:
        faults.append(f"{where}:{number}: FILE statement is not FILE <type> = <GUID> [options] {{")
        return
    file_type, name = m.group(1), expand(m.group(2), defines)
    if file_type not in FV_FILE_TYPES:
        faults.append(f"{where}:{number}: FILE type {file_type} is not an FV file type")
    if not re.fullmatch(GUID_RE, name):
        faults.append(f"{where}:{number}: FILE names {name}, not a GUID in registry form")
    elif guid and name.upper() != guid.upper():
        faults.append(f"{where}:{number}: FILE GUID {name} is not the driver's file GUID {guid}")
    counts = {}
    for n, line in body:
        if not line.startswith("SECTION"):
            if file_type != "RAW":
                faults.append(f"{where}:{n}: a bare file name inside a non-RAW FILE ({line}) becomes the data of "
                              f"a new file (a .ffs is nested in a second file header, with no PE32 section): "
                              f"spell out the sections")
            continue
        sm = re.fullmatch(r'SECTION\s+(?:Align\s*=\s*\w+\s+)?(?:BUILD_NUM\s*=\s*\w+\s+)?(\w+)\s*=\s*(.+)', line)
        if not sm or sm.group(1) not in LEAF_SECTIONS:
            faults.append(f"{where}:{n}: not a leaf section statement SECTION <type> = <file or string>")
            continue
        kind, value = sm.group(1), sm.group(2).strip()
        counts[kind] = counts.get(kind, 0) + 1
        if kind in ("UI", "VERSION"):
            if not re.fullmatch(r'"[^"]*"', value):
                faults.append(f"{where}:{n}: SECTION {kind} takes a quoted string")
            continue
        path = resolve(value, defines, workspace)
        if path is None or not path.is_file():
            faults.append(f"{where}:{n}: SECTION {kind} names {value}, which does not resolve to a file")
            continue
        data = path.read_bytes()
        if kind in ("PE32", "TE") and pe_sections(data) is None:
            faults.append(f"{where}:{n}: SECTION {kind} names {path.name}, which is not a PE image")
        if kind == "DXE_DEPEX" and not (data and data[-1] == DEPEX_END and data[0] < DEPEX_OPCODE_LIMIT):
            faults.append(f"{where}:{n}: SECTION DXE_DEPEX names {path.name}, which is not a dependency expression")
    all_sections = all(body_line.startswith("SECTION") for _, body_line in body)
    if file_type == "DRIVER" and all_sections:
        if counts.get("PE32", 0) + counts.get("TE", 0) != 1:
            faults.append(f"{where}:{number}: a DRIVER file needs exactly one PE32 or TE section")
        for kind in ("DXE_DEPEX", "UI", "VERSION"):
            if counts.get(kind, 0) > 1:
                faults.append(f"{where}:{number}: more than one {kind} section in a DRIVER file")
        if counts.get("PEI_DEPEX"):
            faults.append(f"{where}:{number}: a DRIVER file takes DXE_DEPEX, not PEI_DEPEX")


def check_inf_statement(where, number, line, defines, workspace, rules, archs, faults, package):
    m = re.fullmatch(r"INF\s+((?:\w+\s*=\s*(?:\"[^\"]*\"|\S+)\s+)*)(\S+)", line)
    if not m:
        faults.append(f"{where}:{number}: INF statement is not INF [options] <path>")
        return
    if not expand(m.group(2), defines).startswith(f"{package}/"):
        return          # one of the platform's own modules, shown for context
    options = dict((k, v) for k, v in re.findall(r"(\w+)\s*=\s*(\"[^\"]*\"|\S+)", m.group(1)))
    for key in options:
        if key not in ("USE", "RuleOverride", "VERSION", "UI"):
            faults.append(f"{where}:{number}: INF option {key} is not one of USE, RuleOverride, VERSION, UI")
    path = resolve(m.group(2), defines, workspace)
    if path is None or not path.is_file():
        faults.append(f"{where}:{number}: INF names {m.group(2)}, which does not resolve to a file")
        return
    inf_faults = []
    inf = Inf(path, inf_faults)
    faults += inf_faults
    binary_archs = set(inf.binaries) - {"COMMON"}
    use = options.get("USE")
    if not inf.has_sources and binary_archs and "COMMON" not in inf.binaries and len(archs) > 1:
        if use is None:
            faults.append(f"{where}:{number}: {path.name} has binaries for {', '.join(sorted(binary_archs))} only: "
                          f"in a build of {', '.join(archs)} the INF statement needs USE = <arch> "
                          f"(else the build stops with multiple ARCHs)")
    if use is not None and use.upper() == "COMMON":
        faults.append(f"{where}:{number}: USE names one architecture; COMMON is not permitted there")
    elif use is not None and use.upper() not in binary_archs | set(["COMMON"] if "COMMON" in inf.binaries else []):
        faults.append(f"{where}:{number}: USE = {use}, but {path.name} has no binaries for {use}")
    if not inf.has_sources:
        arch = (use or (sorted(binary_archs)[0] if binary_archs else "COMMON")).upper()
        wanted = options.get("RuleOverride", "BINARY")
        rule = None
        for rule_name, body in rules.items():
            parts = rule_name.split(".")
            if len(parts) == 4 and parts[1].upper() in ("COMMON", arch) and parts[2] == inf.module_type \
                    and parts[3] == wanted:
                rule = (rule_name, body)
        if rule is None:
            if "RuleOverride" in options:
                faults.append(f"{where}:{number}: RuleOverride = {wanted}, but the flash description has no rule "
                              f"[Rule.Common.{inf.module_type}.{wanted}]")
            else:
                faults.append(f"{where}:{number}: without RuleOverride the flash tools need a "
                              f"[Rule.Common.{inf.module_type}.BINARY] rule, which the description does not have")
        else:
            check_rule(where, rule, inf, faults)


def check_rule(where, rule, inf, faults):
    rule_name, body = rule
    if not body or not re.fullmatch(r"FILE\s+DRIVER\s*=\s*\$\(NAMED_GUID\)(\s+\w+)*\s*\{", body[0][1]):
        faults.append(f"{where}: [{rule_name}] does not begin with FILE DRIVER = $(NAMED_GUID) {{")
        return
    types = {t for b in inf.binaries.values() for t, _ in b}
    for n, line in body[1:]:
        if line == "}":
            continue
        fields = line.split()
        if fields[0] in ("UI", "VERSION"):
            if not re.search(r'STRING\s*=\s*"[^"]*"', line):
                faults.append(f"{where}:{n}: a rule's {fields[0]} leaf takes STRING=\"...\"")
            continue
        if fields[0] not in LEAF_SECTIONS or len(fields) < 2:
            faults.append(f"{where}:{n}: not a rule leaf <SectionType> <FileType> [Optional] |.ext")
            continue
        ext = re.search(r"\|\s*(\.\w+)", line)
        if not ext:
            faults.append(f"{where}:{n}: a binary rule's leaf names the INF's binary by its extension (|.ext)")
            continue
        if "Optional" not in fields and fields[1] not in types:
            faults.append(f"{where}:{n}: the rule needs a {fields[1]} binary, which {inf.path.name} does not list")
    if not any(l.split()[0] == "PE32" for _, l in body[1:] if l != "}"):
        faults.append(f"{where}: [{rule_name}] makes no PE32 section")


def check_fdf(text, where, workspace, guid, archs, faults, defines=None, package=DEFAULT_FOLDER):
    defines = dict(defines or {})
    blocks = fdf_blocks(text)
    rules = {b[2]: b[3] for b in blocks if b[0] == "RULE"}
    for b in blocks:
        if b[0] == "DEFINE":
            defines[b[2]] = b[3]
            if b[2] == "TOLVEX_REDFISH_DIR" and b[3].strip("/") != package:
                faults.append(f"{where}:{b[1]}: DEFINE TOLVEX_REDFISH_DIR = {b[3]} names another folder than the "
                              f"package's ({package}/, where the INF's [Packages] names its DEC)")
        elif b[0] == "FILE":
            check_file_statement(where, b[1], b[2], b[3], defines, workspace, guid, faults)
        elif b[0] == "INF":
            check_inf_statement(where, b[1], b[2], defines, workspace, rules, archs, faults, package)
        elif b[0] == "OTHER" and not re.fullmatch(r"\w+\s*=\s*\S+", b[2]):
            faults.append(f"{where}:{b[1]}: not an FDF statement: {b[2]}")
    return blocks


def fragment_routes(text):
    """The fragment as shipped (route 1 active) and with route 2 made the
    active one: its INF statement and the rule text uncommented, the FILE
    statement of route 1 removed."""
    route2 = []
    in_file = in_rule = False
    for line in text.splitlines():
        if line.startswith("FILE "):
            in_file = True
        if in_file:
            in_file = line.strip() != "}"
            continue
        body = line[1:] if line.startswith("#") else None
        if body is not None and body.strip().startswith("INF "):
            route2.append(body.strip())
        elif body is not None and body.strip().startswith("[Rule."):
            in_rule = True
            route2.append(body.strip())
        elif in_rule and body is not None and body.strip():
            route2.append(body.strip())
        else:
            in_rule = False
            route2.append(line)
    return text, "\n".join(route2) + "\n"


def guide_excerpts(guide_text):
    """The guide's code blocks that hold an [FV] section."""
    return [m.group(1) for m in re.finditer(r"```ini\n(.*?)```", guide_text, re.S) if "[FV." in m.group(1)]


# --------------------------------------------------------------------------
# The package
# --------------------------------------------------------------------------

def check_example(folder, workspace, faults):
    """The example modules shipped in the package: their INFs name the
    package's DEC where the folder is, CRLF, their protocols declared."""
    for path in sorted(folder.glob("Examples/*/*.inf")):
        inf = Inf(path, faults)
        module_faults = []
        check_inf(inf, folder, workspace, module_faults)
        faults += module_faults
        if not any(dec.endswith(f"/{DEC_FILE}") for _, dec in inf.packages):
            faults.append(f"{path}: [Packages] does not name the package's {DEC_FILE}")
        for source in inf.sections:
            if "sources" in {section_kind(n) for n in source[0]}:
                for number, line in source[1]:
                    if not (path.parent / line.split("|")[0]).is_file():
                        faults.append(f"{path}:{number}: [Sources] names {line}, which is not beside the INF")


def check_package(folder, workspace, map_path, archs):
    """Everything of the package folder as it lies under the workspace."""
    faults = []
    here = relative_folder(folder, workspace)
    fdf = next(folder.glob("*.fdf"))
    name = fdf.stem
    efi = (folder / f"{name}.efi").read_bytes()
    inf = Inf(folder / f"{name}.inf", faults)
    decs = check_inf(inf, folder, workspace, faults, efi)
    if not any(d is not None for d in decs.values()):
        faults.append(f"{inf.path}: [Packages] names no DEC of this package folder ({here}/{DEC_FILE})")
    check_patch_pcds(inf, decs, efi, map_path.read_text(), faults)
    own = folder / DEC_FILE
    if own.is_file():
        check_dec(Dec(own), faults)
    check_example(folder, workspace, faults)
    guid = inf.defines.get("FILE_GUID", "")
    active, route2 = fragment_routes(fdf.read_text())
    for text, where in ((active, f"{fdf} (route 1)"), (route2, f"{fdf} (route 2)")):
        check_fdf(text, where, workspace, guid, archs, faults, package=here)
    return faults


def check_guide(package, map_path, archs, guide):
    """The guide's [FV] excerpts, with the package placed where their
    DEFINE TOLVEX_REDFISH_DIR says."""
    faults = []
    excerpts = guide_excerpts(guide.read_text())
    if len(excerpts) < 2:
        faults.append(f"{guide}: fewer than two [FV] excerpts (```ini blocks) for the two routes")
    guid = Inf(next(package.glob("*.inf")), []).defines.get("FILE_GUID", "")
    for i, text in enumerate(excerpts, 1):
        m = re.search(r"DEFINE\s+TOLVEX_REDFISH_DIR\s*=\s*(\S+)", text)
        at = m.group(1).strip("/") if m else DEFAULT_FOLDER
        with tempfile.TemporaryDirectory() as tmp:
            folder = place(package, Path(tmp), at)
            check_fdf(text, f"{guide} [FV] excerpt {i}", Path(tmp), guid, archs, faults, package=at)
            del folder
    return faults


def place(package, workspace, at):
    """A copy of the package folder at WORKSPACE/<at>."""
    folder = workspace.joinpath(*at.split("/"))
    shutil.copytree(package, folder)
    return folder


# The fragment and INF this package shipped before (what a review found
# wrong): the .ffs named bare inside FILE DRIVER, and an INF with neither
# [Packages] nor [PatchPcd].
OLD_FRAGMENT = """DEFINE TOLVEX_REDFISH_DIR = TolvexRedfishPkg
FILE DRIVER = 282164E4-153F-4353-9030-0641601F5E7D {
  $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.ffs
}
#  INF $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.inf
"""
OLD_INF = """[Defines]
  INF_VERSION    = 0x0001001B
  BASE_NAME      = TolvexRedfishInterfaceDxe
  FILE_GUID      = 282164E4-153F-4353-9030-0641601F5E7D
  MODULE_TYPE    = DXE_DRIVER
  VERSION_STRING = 1.0

[Binaries.X64]
  PE32|TolvexRedfishInterfaceDxe.efi|*
  DXE_DEPEX|TolvexRedfishInterfaceDxe.depex|*

[Depex.X64.DXE_DRIVER]
#  TRUE
"""


def damage_cases():
    """(name, file in the package, change(text) -> text, reason the checker
    must give). Texts are given to a change with LF line ends and written
    back with the file's own."""
    def sub(old, new, count=1):
        def change(text):
            if old not in text:
                raise AssertionError(f"the package no longer has {old!r}")
            return text.replace(old, new, count)
        return change

    def sub_line(old, new):
        """A whole line of a section (not of a comment) replaced."""
        def change(text):
            if not re.search(rf"^{re.escape(old)}$", text, re.M):
                raise AssertionError(f"the package no longer has the line {old!r}")
            return re.sub(rf"^{re.escape(old)}\n", new, text, count=1, flags=re.M)
        return change

    def drop_section(title):
        def change(text):
            m = re.search(rf"^\[{re.escape(title)}[^\]]*\]\n(?:(?!\[).*\n)*", text, re.M)
            if not m:
                raise AssertionError(f"the package no longer has a [{title}] section")
            return text[:m.start()] + text[m.end():]
        return change
    fdf, inf, dec = "TolvexRedfishInterfaceDxe.fdf", "TolvexRedfishInterfaceDxe.inf", DEC_FILE
    example = "Examples/RedfishInterfaceConsumer/RedfishInterfaceConsumer.inf"
    header = "Include/Protocol/RedfishInterface.h"
    own = f"{DEFAULT_FOLDER}/{DEC_FILE}"
    return [
        ("old fragment: .ffs named bare", fdf, lambda t: OLD_FRAGMENT, "a bare file name inside a non-RAW FILE"),
        ("old fragment: INF without USE", fdf, lambda t: OLD_FRAGMENT, "needs USE = <arch>"),
        ("old fragment: INF without a shipped rule", fdf, lambda t: OLD_FRAGMENT,
         "need a [Rule.Common.DXE_DRIVER.BINARY] rule"),
        ("old INF: no [PatchPcd]", inf, lambda t: OLD_INF, "has no [PatchPcd] entry for it"),
        ("old INF: no [Protocols]", inf, lambda t: OLD_INF, "lists the protocols the module uses in [Protocols]"),
        ("route 2 without USE", fdf, sub("INF USE = X64 RuleOverride", "INF RuleOverride"), "needs USE = <arch>"),
        ("USE of an arch without binaries", fdf, sub("USE = X64", "USE = IA32"), "has no binaries for IA32"),
        ("USE = COMMON", fdf, sub("USE = X64", "USE = COMMON"), "COMMON is not permitted"),
        ("RuleOverride of a rule not shipped", fdf, sub("RuleOverride = TOLVEX_BINARY", "RuleOverride = OTHER"),
         "has no rule [Rule.Common.DXE_DRIVER.OTHER]"),
        ("no RuleOverride", fdf, sub("RuleOverride = TOLVEX_BINARY ", ""), "need a [Rule.Common.DXE_DRIVER.BINARY]"),
        ("rule leaf without the binary", fdf, sub("PE32      PE32                    |.efi", "PE32      TE |.te"),
         "needs a TE binary"),
        ("PE32 section naming no PE image", fdf,
         sub("SECTION PE32 = $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.efi",
             "SECTION PE32 = $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.depex"), "which is not a PE image"),
        ("two PE32 sections", fdf, sub('  SECTION UI = ', '  SECTION PE32 = $(TOLVEX_REDFISH_DIR)/'
                                       'TolvexRedfishInterfaceDxe.efi\n  SECTION UI = '),
         "exactly one PE32 or TE section"),
        ("unquoted UI", fdf, sub('SECTION UI = "TolvexRedfishInterfaceDxe"', "SECTION UI = TolvexRedfishInterfaceDxe"),
         "SECTION UI takes a quoted string"),
        ("another file GUID", fdf, sub("FILE DRIVER = 282164E4", "FILE DRIVER = 282164E5"),
         "is not the driver's file GUID"),
        ("[PatchPcd] offset moved", inf, lambda t: re.sub(r"(PcdDebugPrintErrorLevel\|0x[0-9A-F]+\|)0x([0-9A-F]+)",
                                                          lambda m: m.group(1) + f"0x{int(m.group(2), 16) + 8:08X}",
                                                          t, count=1),
         "but the setting is at file offset"),
        ("[PatchPcd] value not the image's", inf, lambda t: re.sub(r"PcdDebugPrintErrorLevel\|0x[0-9A-F]+\|",
                                                                   "PcdDebugPrintErrorLevel|0x80000040|", t, count=1),
         "hold 0x0, not 0x80000040"),
        ("[PatchPcd] value not as wide as its type", inf, lambda t: re.sub(r"PcdDebugPrintErrorLevel\|0x0+\|",
                                                                           "PcdDebugPrintErrorLevel|0x0|", t, count=1),
         "is written 0x and 8 hex digits"),
        ("[PatchPcd] without its package", inf, sub_line(f"  {own}", ""), "is not declared PatchableInModule"),
        ("[PatchPcd] entry without offset", inf, lambda t: re.sub(r"(NoConfigTable\|0x[0-9A-F]+)\|0x[0-9A-F]+",
                                                                  r"\1", t),
         "is TokenSpace.PcdName|Value|Offset"),
        # The package a consumer and a platform build against.
        ("DEC without [Protocols]", dec, drop_section("Protocols"), "declares no [Protocols]"),
        ("... so the INF's protocols are declared nowhere", dec, drop_section("Protocols"),
         "gRedfishInterfaceProtocolGuid is declared by no DEC in [Packages]"),
        ("DEC without [Includes]", dec, drop_section("Includes"), "has no [Includes]"),
        ("[Includes] naming no folder", dec, sub("[Includes]\n  Include\n", "[Includes]\n  Inc\n"),
         "[Includes] names Inc, which is not a folder"),
        ("DEC value not the header's", dec, sub("0x0E, 0xCD}}", "0xCD, 0x0E}}"),
         "gRedfishInterfaceProtocolGuid is 4C8750F3-A9AF-49EA-B480-8EC6EC97CD0E here, but "
         "4C8750F3-A9AF-49EA-B480-8EC6EC970ECD in Include/Protocol/RedfishInterface.h"),
        ("header value not the DEC's", header, sub("0x0E, 0xCD }", "0x0E, 0xCE }"),
         "the DEC's value differs from the header"),
        ("header as C++", header, sub("extern EFI_GUID", 'extern "C" EFI_GUID'), 'holds extern "C", a C++ construct'),
        ("INF without [Protocols]", inf, drop_section("Protocols"),
         "lists the protocols the module uses in [Protocols]; it has none"),
        ("... so the image names a protocol the INF does not list", inf, drop_section("Protocols"),
         "the image names gRedfishInterfaceProtocolGuid"),
        ("INF without [Guids]", inf, drop_section("Guids"), "lists the guids the module uses in [Guids]"),
        ("INF without [Packages]", inf, drop_section("Packages"), "lists the packages the module uses in [Packages]"),
        ("INF entry without its usage", inf, sub("gOemIpmiTransportProtocolGuid  ## SOMETIMES_CONSUMES",
                                                 "gOemIpmiTransportProtocolGuid"),
         "gOemIpmiTransportProtocolGuid has no usage comment"),
        ("INF listing a GUID the image never names", inf,
         sub("[Guids.X64]\n", "[Guids.X64]\n  gEfiLoadedImageProtocolGuid  ## CONSUMES\n"),
         "gEfiLoadedImageProtocolGuid is listed, but the image never names"),
        ("INF with LF endings", inf, lambda t: t + "\x00LF", "LF line endings"),
        ("INF naming the DEC in another folder", inf, sub_line(f"  {own}", f"  OtherPkg/{DEC_FILE}\n"),
         f"[Packages] names OtherPkg/{DEC_FILE}, which is neither"),
        ("fragment's DEFINE naming another folder", fdf, sub(f"DEFINE TOLVEX_REDFISH_DIR = {DEFAULT_FOLDER}",
                                                            "DEFINE TOLVEX_REDFISH_DIR = OtherPkg"),
         "DEFINE TOLVEX_REDFISH_DIR = OtherPkg names another folder"),
        ("example INF naming the DEC in another folder", example, sub_line(f"  {own}", f"  OtherPkg/{DEC_FILE}\n"),
         f"[Packages] names OtherPkg/{DEC_FILE}, which is neither"),
        ("example INF with LF endings", example, lambda t: t + "\x00LF", "LF line endings"),
    ]


def unread_setting(efi, map_text):
    """A copy of the image whose code reads PcdDebugPrintErrorLevel 16 bytes
    away (every displacement that addressed it moved): as if the optimiser
    had folded the setting."""
    data = bytearray(efi)
    sections = pe_sections(efi)
    rva = patchable_symbols(map_text)["PcdDebugPrintErrorLevel"]
    for s_rva, vsize, raw_at, raw_size in sections:
        for at in range(raw_at, raw_at + min(vsize, raw_size) - 6):
            opcode, modrm = data[at], data[at + 1]
            if opcode in RIP_READS and modrm & 0xC7 == 0x05:
                end = s_rva + (at - raw_at) + 6 + RIP_READS[opcode][1]
                if end + struct.unpack_from("<i", data, at + 2)[0] == rva:
                    struct.pack_into("<i", data, at + 2, rva + 16 - end)
    return bytes(data)


def damaged(path, change):
    """Applies change to the file's text; "\\x00LF" appended by a change
    asks for LF line endings, otherwise the file keeps its own."""
    raw = path.read_bytes().decode("utf-8")
    crlf = "\r\n" in raw
    text = change(raw.replace("\r\n", "\n"))
    if text.endswith("\x00LF"):
        text, crlf = text[:-3], False
    path.write_bytes((text.replace("\n", "\r\n") if crlf else text).encode("utf-8"))


def generator_package(images, maps, into, at):
    """The package the build step writes with --package-folder AT, from
    this build's image and map."""
    efi_dir = into / "build"
    efi_dir.mkdir()
    shutil.copy(images / "TolvexRedfishInterfaceDxe.efi", efi_dir)
    subprocess.run([sys.executable, str(REPO / "cmake" / "FirmwareFile.py"), "--efi",
                    str(efi_dir / "TolvexRedfishInterfaceDxe.efi"), "--map", str(maps / "TolvexRedfishInterfaceDxe.map"),
                    "--guid", Inf(images / "TolvexRedfishInterfaceDxe.inf", []).defines["FILE_GUID"],
                    "--name", "TolvexRedfishInterfaceDxe", "--version", "1.0", "--package-folder", at,
                    "--example", str(REPO / "examples" / "RedfishInterfaceConsumer")], check=True)
    workspace = into / "workspace"
    return place(efi_dir.joinpath(*at.split("/")), workspace, at), workspace


def self_test(package, maps, archs):
    failures = 0
    map_path = maps / "TolvexRedfishInterfaceDxe.map"
    with tempfile.TemporaryDirectory() as tmp:
        folder = place(package, Path(tmp), DEFAULT_FOLDER)
        efi = folder / "TolvexRedfishInterfaceDxe.efi"
        efi.write_bytes(unread_setting(efi.read_bytes(), map_path.read_text()))
        reason = "the image's code never reads PcdDebugPrintErrorLevel"
        if not any(reason in f for f in check_package(folder, Path(tmp), map_path, archs)):
            print(f"self-test: an image that never reads the setting is not refused for '{reason}'")
            failures += 1
    for name, target, change, reason in damage_cases():
        with tempfile.TemporaryDirectory() as tmp:
            folder = place(package, Path(tmp), DEFAULT_FOLDER)
            damaged(folder / target, change)
            faults = check_package(folder, Path(tmp), map_path, archs)
            if not any(reason in f for f in faults):
                print(f"self-test: {name}: not refused for '{reason}'; faults: {faults}")
                failures += 1
    # The folder moved without a rebuild: its INF and fragment still name
    # the old path; a build for the new path makes a package that checks.
    with tempfile.TemporaryDirectory() as tmp:
        folder = place(package, Path(tmp), "Vendor/TolvexRedfishPkg")
        faults = check_package(folder, Path(tmp), map_path, archs)
        for reason in (f"[Packages] names {DEFAULT_FOLDER}/{DEC_FILE}, which is neither",
                       f"DEFINE TOLVEX_REDFISH_DIR = {DEFAULT_FOLDER} names another folder"):
            if not any(reason in f for f in faults):
                print(f"self-test: the folder nested as Vendor/TolvexRedfishPkg: not refused for '{reason}'")
                failures += 1
    with tempfile.TemporaryDirectory() as tmp:
        folder, workspace = generator_package(package, maps, Path(tmp), "Vendor/Tolvex/TolvexRedfishPkg")
        faults = check_package(folder, workspace, map_path, archs)
        if faults:
            print(f"self-test: the package built for Vendor/Tolvex/TolvexRedfishPkg is refused: {faults}")
            failures += 1
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--images", type=Path, required=True)
    parser.add_argument("--package-folder", default=DEFAULT_FOLDER,
                        help="the package folder's path under the images folder, as under WORKSPACE")
    parser.add_argument("--guide", type=Path)
    parser.add_argument("--maps", type=Path, help="the build's link maps (default: maps/ beside the images folder)")
    parser.add_argument("--archs", default="IA32,X64", help="the platform build's architectures")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    archs = args.archs.split(",")
    maps = args.maps or args.images.parent / "maps"
    package = args.images.joinpath(*args.package_folder.split("/"))
    if not package.is_dir():
        print(f"FAIL: {package}: no package folder")
        return 1
    faults = check_package(package, args.images, maps / "TolvexRedfishInterfaceDxe.map", archs)
    if args.guide is not None:
        faults += check_guide(package, maps / "TolvexRedfishInterfaceDxe.map", archs, args.guide)
    for f in faults:
        print(f)
    failures = len(faults)
    if args.self_test:
        failures += self_test(package, maps, archs)
    print(f"{'FAIL' if failures else 'ok'}: EDK II package {package}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
