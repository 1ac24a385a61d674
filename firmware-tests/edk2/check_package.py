#!/usr/bin/env python3
"""Checks the driver's EDK II package against the FDF and INF formats, since
no EDK II build runs here: the flash-description fragment (both of its
routes), the as-built INF, the package DEC, and the [FV] excerpts of the
integrator's guide.

  check_package.py --images DIR [--guide INTEGRATION.md] [--archs IA32,X64] [--self-test]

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
  address), or patching the bytes would change nothing.
Every fault is one line; exit 1 if any.
--self-test also damages copies of the package in the ways above (and
checks the fragment and INF the package shipped before) and requires the
checker to refuse each, for the stated reason.
"""

import argparse
import re
import shutil
import struct
import sys
import tempfile
from pathlib import Path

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


class Inf:
    def __init__(self, path, faults):
        self.path = path
        self.text = path.read_text()
        self.sections = ini_sections(self.text)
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


def check_inf(inf, folder, faults):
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
    decs = {}
    for number, dec in inf.packages:
        first = dec.split("/")[0]
        if dec == "MdePkg/MdePkg.dec":
            decs[dec] = None
        elif first == folder.name and (folder / dec.split("/", 1)[1]).is_file():
            decs[dec] = Dec(folder / dec.split("/", 1)[1])
        else:
            faults.append(f"{where}:{number}: [Packages] names {dec}, which is neither MdePkg's nor a DEC of "
                          f"this package folder ({folder.name}/)")
    return decs


class Dec:
    def __init__(self, path):
        self.guids, self.patchable = {}, {}
        for names, lines in ini_sections(path.read_text()):
            kinds = {section_kind(n) for n in names}
            for number, line in lines:
                if "guids" in kinds:
                    key, _, value = line.partition("=")
                    self.guids[key.strip()] = value.strip()
                if "pcdspatchableinmodule" in kinds:
                    fields = [f.strip() for f in line.split("|")]
                    if len(fields) == 4:
                        self.patchable[fields[0]] = fields[2]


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


def check_fdf(text, where, workspace, guid, archs, faults, defines=None, package="TolvexRedfishPkg"):
    defines = dict(defines or {})
    blocks = fdf_blocks(text)
    rules = {b[2]: b[3] for b in blocks if b[0] == "RULE"}
    for b in blocks:
        if b[0] == "DEFINE":
            defines[b[2]] = b[3]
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

def check_package(folder, archs, guide=None):
    faults = []
    fdf = next(folder.glob("*.fdf"))
    name = fdf.stem
    inf = Inf(folder / f"{name}.inf", faults)
    decs = check_inf(inf, folder, faults)
    efi = (folder / f"{name}.efi").read_bytes()
    check_patch_pcds(inf, decs, efi, (folder / f"{name}.map").read_text(), faults)
    guid = inf.defines.get("FILE_GUID", "")
    workspace = folder.parent
    active, route2 = fragment_routes(fdf.read_text())
    for text, where in ((active, f"{fdf} (route 1)"), (route2, f"{fdf} (route 2)")):
        check_fdf(text, where, workspace, guid, archs, faults)
    if guide is not None:
        excerpts = guide_excerpts(guide.read_text())
        if len(excerpts) < 2:
            faults.append(f"{guide}: fewer than two [FV] excerpts (```ini blocks) for the two routes")
        for i, text in enumerate(excerpts, 1):
            check_fdf(text, f"{guide} [FV] excerpt {i}", workspace, guid, archs, faults,
                      {"TOLVEX_REDFISH_DIR": folder.name})
    return faults


# The build's link maps (the checker reads the offsets of the patchable
# settings from them; a map is not part of the package).
MAPS = None


def package_copy(images, into):
    """The package folder as an integrator places it: WORKSPACE/TolvexRedfishPkg/,
    with the driver's link map beside it for the checker."""
    folder = into / "TolvexRedfishPkg"
    folder.mkdir()
    for f in images.glob("TolvexRedfishInterfaceDxe.*"):
        shutil.copy(f, folder / f.name)
    shutil.copy((MAPS or images.parent / "maps") / "TolvexRedfishInterfaceDxe.map",
                folder / "TolvexRedfishInterfaceDxe.map")
    shutil.copy(images / "TolvexRedfishPkg.dec", folder / "TolvexRedfishPkg.dec")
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
    """(name, file, change(text) -> text, reason the checker must give)."""
    def sub(old, new, count=1):
        def change(text):
            if old not in text:
                raise AssertionError(f"the package no longer has {old!r}")
            return text.replace(old, new, count)
        return change
    fdf, inf = "TolvexRedfishInterfaceDxe.fdf", "TolvexRedfishInterfaceDxe.inf"
    return [
        ("old fragment: .ffs named bare", fdf, lambda t: OLD_FRAGMENT, "a bare file name inside a non-RAW FILE"),
        ("old fragment: INF without USE", fdf, lambda t: OLD_FRAGMENT, "needs USE = <arch>"),
        ("old fragment: INF without a shipped rule", fdf, lambda t: OLD_FRAGMENT,
         "need a [Rule.Common.DXE_DRIVER.BINARY] rule"),
        ("old INF: no [PatchPcd]", inf, lambda t: OLD_INF, "has no [PatchPcd] entry for it"),
        ("route 2 without USE", fdf, sub("INF USE = X64 RuleOverride", "INF RuleOverride"), "needs USE = <arch>"),
        ("USE of an arch without binaries", fdf, sub("USE = X64", "USE = IA32"), "has no binaries for IA32"),
        ("USE = COMMON", fdf, sub("USE = X64", "USE = COMMON"), "COMMON is not permitted"),
        ("RuleOverride of a rule not shipped", fdf, sub("RuleOverride = TOLVEX_BINARY", "RuleOverride = OTHER"),
         "has no rule [Rule.Common.DXE_DRIVER.OTHER]"),
        ("no RuleOverride", fdf, sub("RuleOverride = TOLVEX_BINARY ", ""), "need a [Rule.Common.DXE_DRIVER.BINARY]"),
        ("rule leaf without the binary", fdf, sub("PE32      PE32                    |.efi", "PE32      TE |.te"),
         "needs a TE binary"),
        ("PE32 section naming the .ffs", fdf, sub("SECTION PE32 = $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.efi",
                                                  "SECTION PE32 = $(TOLVEX_REDFISH_DIR)/TolvexRedfishInterfaceDxe.ffs"),
         "which is not a PE image"),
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
        ("[PatchPcd] without its package", inf, sub("  TolvexRedfishPkg/TolvexRedfishPkg.dec\n", ""),
         "is not declared PatchableInModule"),
        ("[PatchPcd] entry without offset", inf, lambda t: re.sub(r"(NoConfigTable\|0x[0-9A-F]+)\|0x[0-9A-F]+",
                                                                  r"\1", t),
         "is TokenSpace.PcdName|Value|Offset"),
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


def self_test(images, archs):
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        folder = package_copy(images, Path(tmp))
        efi = folder / "TolvexRedfishInterfaceDxe.efi"
        efi.write_bytes(unread_setting(efi.read_bytes(), (folder / "TolvexRedfishInterfaceDxe.map").read_text()))
        reason = "the image's code never reads PcdDebugPrintErrorLevel"
        if not any(reason in f for f in check_package(folder, archs)):
            print(f"self-test: an image that never reads the setting is not refused for '{reason}'")
            failures += 1
    for name, target, change, reason in damage_cases():
        with tempfile.TemporaryDirectory() as tmp:
            folder = package_copy(images, Path(tmp))
            path = folder / target
            path.write_text(change(path.read_text()))
            faults = check_package(folder, archs)
            if not any(reason in f for f in faults):
                print(f"self-test: {name}: not refused for '{reason}'; faults: {faults}")
                failures += 1
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--images", type=Path, required=True)
    parser.add_argument("--guide", type=Path)
    parser.add_argument("--maps", type=Path, help="the build's link maps (default: maps/ beside the images folder)")
    parser.add_argument("--archs", default="IA32,X64", help="the platform build's architectures")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    global MAPS
    MAPS = args.maps
    archs = args.archs.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        folder = package_copy(args.images, Path(tmp))
        faults = check_package(folder, archs, args.guide)
    for f in faults:
        print(f)
    failures = len(faults)
    if args.self_test:
        failures += self_test(args.images, archs)
    print(f"{'FAIL' if failures else 'ok'}: EDK II package of {args.images}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
