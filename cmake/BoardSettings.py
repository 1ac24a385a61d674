#!/usr/bin/env python3
"""Build settings of one image from board files in the PCD syntax of an
EDK II platform description (DSC).

  BoardSettings.py --base SHIPPED.dsc [--board BOARD.dsc] --header OUT.h
                   [--depex-out OUT.txt] [--resolved-out OUT.json] [--summary]

SHIPPED.dsc sets every setting the image reads (the shipped values);
BOARD.dsc, if given, holds only what a board changes: a setting it leaves
out keeps the shipped value. The file format:

  [Defines]
    DEPEX = TRUE                      # or gDebugOutputProtocolGuid
  [PcdsFixedAtBuild]
    PcdSerialRegisterBase|0x3F8       # a TokenSpace. prefix is ignored
    PcdSerialPciDeviceInfo|{0x1C, 0x04, 0x44, 0x00, 0xFF, 0x00, 0x00, 0x00}
  [PcdsPatchableInModule]
    PcdDebugPrintErrorLevel|0x80000004

A `PcdName|Value|Type` or `PcdName|Value|VOID*|MaxSize` line, as a DSC
may write it, is accepted when the type is the setting's own.

Writes OUT.h (the AutoGenPcd.h that the image's sources include), with
--depex-out the board's dependency expression (TRUE or the GUID C name),
and with --resolved-out the resolved view of the image's settings: every
setting's type, section, value and where it came from (the shipped file or
the board file, FILE:LINE), its shipped value, and the dependency
expression. The demo and the QEMU scenarios derive what they expect of an
image from that view. With --summary it prints one line per setting the
board changes, or "shipped settings".
A bad file is refused with one line per fault, `FILE:LINE: reason`, on
standard error, exit status 1, and nothing written (a stale OUT.h from an
earlier run is removed, so that no build can take it).
"""

import argparse
import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path

FIXED = "PcdsFixedAtBuild"
PATCHABLE = "PcdsPatchableInModule"
DEFINES = "Defines"

# Dependency expressions a board may choose, by the name the file uses.
DEPEX_CHOICES = ("TRUE", "gDebugOutputProtocolGuid")

# Bytes of one PCI_UART_DEVICE_INFO entry: Device, Function, PMCSR offset.
DEVICE_ENTRY_SIZE = 4
DEVICE_END = 0xFF
PCI_CONFIG_SPACE_SIZE = 0x1000

# FCR bits that decide the write FIFO size.
B_UART_FCR_FIFOE = 0x01
B_UART_FCR_FIFO64 = 0x20

# Highest UART register index the driver touches (MSR).
UART_LAST_REGISTER = 6
MAX_IO_PORT = 0xFFFF


@dataclass(frozen=True)
class Setting:
    name: str
    type: str  # BOOLEAN, UINT8, UINT32, UINT64 or VOID*
    section: str  # the section of the shipped settings
    group: str
    # Other sections the setting may take in a board file: the level, like
    # any platform description's, may be fixed at build instead.
    also: tuple = ()

    def sections(self):
        return (self.section,) + self.also


# Every setting the image's sources read, with its type and the section a
# platform description gives it. The shipped values live in the shipped
# board file, not here.
SETTINGS = [
    Setting("PcdMaximumAsciiStringLength", "UINT32", FIXED, "Platform services"),
    Setting("PcdMaximumUnicodeStringLength", "UINT32", FIXED, "Platform services"),
    Setting("PcdPciExpressBaseAddress", "UINT64", FIXED, "Platform services"),
    Setting("PcdPciExpressBaseSize", "UINT64", FIXED, "Platform services"),
    Setting("PcdDebugPropertyMask", "UINT8", FIXED, "Debug print and assertion"),
    Setting("PcdFixedDebugPrintErrorLevel", "UINT32", FIXED, "Debug print and assertion"),
    Setting("PcdDebugPrintErrorLevel", "UINT32", PATCHABLE, "Debug print error level", also=(FIXED,)),
    Setting("PcdDebugPrintErrorLevelNoConfigTable", "UINT64", PATCHABLE, "Debug print error level"),
    Setting("PcdSerialUseMmio", "BOOLEAN", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterAccessWidth", "UINT8", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterStride", "UINT32", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterBase", "UINT64", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialPciDeviceInfo", "VOID*", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialLineControl", "UINT8", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialFifoControl", "UINT8", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialExtendedTxFifoSize", "UINT32", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialUseHardwareFlowControl", "BOOLEAN", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialDetectCable", "BOOLEAN", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialPollBudget", "UINT32", FIXED, "Dual-UART initialisation and output"),
]
BY_NAME = {s.name: s for s in SETTINGS}
TYPE_MAX = {"UINT8": 0xFF, "UINT16": 0xFFFF, "UINT32": 0xFFFFFFFF, "UINT64": 0xFFFFFFFFFFFFFFFF}

SECTION_RE = re.compile(r"^\[\s*([A-Za-z]+)\s*(?:\.[^\]]*)?\]$")
NUMBER_RE = re.compile(r"^(0[xX][0-9A-Fa-f]+|[0-9]+)$")


@dataclass
class Value:
    value: object  # int, bool or bytes
    where: str  # FILE:LINE of the line that set it
    section: str = None  # the section it was set in


def parse_number(text):
    if not NUMBER_RE.match(text):
        return None
    return int(text, 0) if text.lower().startswith("0x") else int(text, 10)


def parse_value(setting, text):
    """The value of a line, or why it is refused (str)."""
    if setting.type == "BOOLEAN":
        if text in ("TRUE", "True", "true"):
            return True
        if text in ("FALSE", "False", "false"):
            return False
        number = parse_number(text)
        if number in (0, 1):
            return bool(number)
        if number is not None:
            return f"{setting.name}: {text} is outside BOOLEAN (TRUE, FALSE, 1 or 0)"
        return f"{setting.name}: malformed value '{text}' (BOOLEAN: TRUE or FALSE)"
    if setting.type == "VOID*":
        if not (text.startswith("{") and text.endswith("}")):
            return f"{setting.name}: malformed value '{text}' (a byte array {{0x.., ...}})"
        items = [item.strip() for item in text[1:-1].split(",")]
        if items == [""]:
            return f"{setting.name}: malformed value '{text}' (an empty byte array)"
        data = bytearray()
        for item in items:
            number = parse_number(item)
            if number is None:
                return f"{setting.name}: malformed byte '{item}' in the array"
            if number > 0xFF:
                return f"{setting.name}: byte {item} of the array is outside UINT8"
            data.append(number)
        return bytes(data)
    number = parse_number(text)
    if number is None:
        return f"{setting.name}: malformed value '{text}' ({setting.type}: decimal or 0x hex)"
    if number > TYPE_MAX[setting.type]:
        return f"{setting.name}: {text} is outside {setting.type}"
    return number


def strip_comment(line):
    index = line.find("#")
    return (line if index < 0 else line[:index]).strip()


def read_board(path, base_names=None):
    """The settings and defines of one board file, and its faults.

    Returns (values, depex, faults): values maps setting name to Value."""
    values = {}
    depex = None
    faults = []
    section = None
    try:
        lines = Path(path).read_text(encoding="utf-8").splitlines()
    except (OSError, UnicodeDecodeError) as error:
        return values, depex, [f"{path}:0: cannot read the board file ({error})"]
    index = 0
    while index < len(lines):
        number = index + 1
        where = f"{path}:{number}"
        line = strip_comment(lines[index])
        index += 1
        # A byte array may go on over the following lines, up to its "}".
        if "{" in line and "}" not in line:
            while index < len(lines) and "}" not in line:
                line += " " + strip_comment(lines[index])
                index += 1
        if not line:
            continue
        match = SECTION_RE.match(line)
        if match:
            section = match.group(1)
            if section not in (FIXED, PATCHABLE, DEFINES):
                faults.append(f"{where}: unknown section [{section}] (this image reads [{FIXED}], "
                              f"[{PATCHABLE}] and [{DEFINES}])")
            continue
        if section is None:
            faults.append(f"{where}: '{line}' outside any section")
            continue
        if section == DEFINES:
            name, equals, text = line.partition("=")
            name, text = name.strip(), text.strip()
            if not equals or not name:
                faults.append(f"{where}: malformed define '{line}' (NAME = VALUE)")
            elif name != "DEPEX":
                faults.append(f"{where}: unknown define {name} (this image takes DEPEX)")
            elif text not in DEPEX_CHOICES:
                faults.append(f"{where}: DEPEX {text} is neither TRUE nor gDebugOutputProtocolGuid")
            elif depex is not None:
                faults.append(f"{where}: duplicate: DEPEX already set at {depex.where}")
            else:
                depex = Value(text, where)
            continue
        if section not in (FIXED, PATCHABLE):
            continue  # already refused at its header
        fields = [field.strip() for field in line.split("|")]
        token = fields[0]
        if len(fields) < 2 or not token:
            faults.append(f"{where}: malformed line '{line}' (PcdName|Value)")
            continue
        name = token.rsplit(".", 1)[-1]
        setting = BY_NAME.get(name)
        if setting is None:
            faults.append(f"{where}: unknown setting {name} (this image does not read it)")
            continue
        if section not in setting.sections():
            faults.append(f"{where}: {name} belongs in [{setting.section}], not [{section}]")
            continue
        extra = fields[2:]
        if extra:
            reason = check_datum_fields(setting, extra)
            if reason:
                faults.append(f"{where}: {reason}")
                continue
        value = parse_value(setting, fields[1])
        if isinstance(value, str):
            faults.append(f"{where}: {value}")
            continue
        if setting.type == "VOID*" and len(extra) == 2 and len(value) > parse_number(extra[1]):
            faults.append(f"{where}: {name}: {len(value)} bytes exceed the maximum size {extra[1]}")
            continue
        if name in values:
            faults.append(f"{where}: duplicate: {name} already set at {values[name].where}")
            continue
        values[name] = Value(value, where, section)
    return values, depex, faults


def check_datum_fields(setting, extra):
    """A DSC may repeat the datum type (and for VOID* the maximum size)."""
    if extra[0] != setting.type:
        return f"{setting.name} is {setting.type}, not {extra[0]}"
    if setting.type == "VOID*":
        if len(extra) > 2 or (len(extra) == 2 and parse_number(extra[1]) is None):
            return f"malformed line: {setting.name}|Value|VOID*|MaxSize"
    elif len(extra) > 1:
        return f"malformed line: {setting.name}|Value|{setting.type}"
    return None


def check_device_table(value):
    """Faults of a PCI UART device table (reasons only)."""
    table = value.value
    if len(table) % DEVICE_ENTRY_SIZE:
        return [f"PcdSerialPciDeviceInfo: {len(table)} bytes is not a whole number of 4-byte entries"]
    faults = []
    entries = [table[i:i + DEVICE_ENTRY_SIZE] for i in range(0, len(table), DEVICE_ENTRY_SIZE)]
    end = next((i for i, entry in enumerate(entries) if entry[0] == DEVICE_END), None)
    if end is None:
        return ["PcdSerialPciDeviceInfo: no terminator (an entry whose Device is 0xFF)"]
    after = len(entries) - 1 - end
    if after:
        faults.append(f"PcdSerialPciDeviceInfo: {after} {'entry' if after == 1 else 'entries'} after the "
                      f"terminator (entry {end}) {'is' if after == 1 else 'are'} never read")
    for index, entry in enumerate(entries[:end]):
        device, function = entry[0], entry[1]
        pmcsr = entry[2] | entry[3] << 8
        if device & ~0x1F:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: Device 0x{device:02X} has bits "
                          "above 4 (devices are 0-31; only 0xFF ends the table)")
        if function & ~0x07:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: Function 0x{function:02X} has bits "
                          "above 2 (functions are 0-7)")
        if pmcsr >= PCI_CONFIG_SPACE_SIZE - 1 or pmcsr & 1:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: PMCSR offset 0x{pmcsr:04X} is not a "
                          "16-bit register of the 4 KB configuration space")
    return faults


def check_combinations(values, board):
    """Faults of settings that are each valid but make no working image
    together (reasons and the FILE:LINE of the line to change)."""
    faults = []

    def get(name):
        return values[name].value

    if get("PcdSerialRegisterStride") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialRegisterStride')}: PcdSerialRegisterStride 0 puts every "
                      "UART register at the same address")
    fifo = get("PcdSerialFifoControl")
    if fifo & B_UART_FCR_FIFOE and fifo & B_UART_FCR_FIFO64 and get("PcdSerialExtendedTxFifoSize") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialExtendedTxFifoSize', 'PcdSerialFifoControl')}: "
                      "PcdSerialExtendedTxFifoSize 0 with FIFO64 on (PcdSerialFifoControl bits 0 and 5) "
                      "makes a write FIFO of zero bytes: no byte would ever go out")
    if get("PcdSerialPollBudget") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialPollBudget')}: PcdSerialPollBudget 0 gives up every UART "
                      "wait before its first status read")
    table = get("PcdSerialPciDeviceInfo")
    pci_walk = len(table) >= DEVICE_ENTRY_SIZE and table[0] != DEVICE_END
    base = get("PcdSerialRegisterBase")
    if not get("PcdSerialUseMmio"):
        last = base + UART_LAST_REGISTER * get("PcdSerialRegisterStride")
        if last > MAX_IO_PORT:
            where = blame(values, board, "PcdSerialRegisterBase", "PcdSerialRegisterStride", "PcdSerialUseMmio")
            faults.append(f"{where}: "
                          f"port I/O UART registers up to 0x{last:X} lie beyond the last I/O port 0xFFFF")
    elif pci_walk and base > 0xFFFFFFFF:
        faults.append(f"{blame(values, board, 'PcdSerialRegisterBase', 'PcdSerialPciDeviceInfo')}: "
                      f"PcdSerialRegisterBase 0x{base:X} is above 4 GB, but only its low 32 bits go into "
                      "the PCI UART's BAR")
    if pci_walk:
        size = get("PcdPciExpressBaseSize")
        if size == 0:
            faults.append(f"{blame(values, board, 'PcdPciExpressBaseSize', 'PcdSerialPciDeviceInfo')}: "
                          "PcdPciExpressBaseSize 0 leaves no configuration space for the PCI UART walk")
    if get("PcdPciExpressBaseAddress") + get("PcdPciExpressBaseSize") > TYPE_MAX["UINT64"] + 1:
        faults.append(f"{blame(values, board, 'PcdPciExpressBaseSize', 'PcdPciExpressBaseAddress')}: "
                      "the PCI Express window runs past the end of the address space")
    return faults


def blame(values, board, *names):
    """The line a combination fault names: the first of names that the
    board file sets (the line the board wrote), else the first one's."""
    chosen = [values[name] for name in names]
    for value in chosen:
        if board is not None and value.where.rsplit(":", 1)[0] == str(board):
            return value.where
    return chosen[0].where


def patchable(setting, value):
    """Whether the image keeps a setting in its writable data, where the
    platform build may patch it: a PatchableInModule setting, unless the
    board file fixes it at build."""
    return (value.section or setting.section) == PATCHABLE


def literal(setting, value):
    if setting.type == "BOOLEAN":
        return f"(({setting.type}){1 if value else 0})"
    if setting.type == "UINT8":
        return f"((UINT8)0x{value:02X})"
    if setting.type == "UINT32":
        return f"((UINT32)0x{value:08X}U)" if value >= 0x10000000 else f"((UINT32){value}U)"
    return f"((UINT64)0x{value:X}ULL)"


def selected_values(base, mutated_bases):
    """For the mutation build only: {setting name: [(mutant number, value)]}
    of the fixed scalar settings that each mutated copy of the shipped file
    sets otherwise. mutated_bases: [(number, path of the mutated copy)]."""
    base_values, _, _ = read_board(base)
    selected = {}
    for number, path in mutated_bases:
        values, _, faults = read_board(path)
        if faults:
            continue
        for setting in SETTINGS:
            name = setting.name
            if name in values and name in base_values and values[name].value != base_values[name].value:
                selected.setdefault(name, []).append((number, values[name].value))
    return selected


def header(values, sources, selected=None, base=None):
    out = ["/** @file",
           "  Build settings of this image, generated from its board files:",
           *[f"    {source}" for source in sources],
           "  Do not edit: change the board file and configure again.",
           "**/",
           "#ifndef AUTOGEN_PCD_H_",
           "#define AUTOGEN_PCD_H_",
           "",
           "#include <Uefi/UefiBaseType.h>"]
    group = None
    for setting in SETTINGS:
        value = values[setting.name].value
        if setting.group != group:
            group = setting.group
            out += ["", "//", f"// {group}.", "//"]
        name = setting.name
        if patchable(setting, values[name]):
            digits = 8 if setting.type == "UINT32" else 16
            suffix = "U" if setting.type == "UINT32" else "ULL"
            # Kept in the module's writable data and read at run time, so that
            # the platform build can patch it in the image.
            out += [f"#define _PCD_VALUE_{name}  0x{value:0{digits}X}{suffix}",
                    f"extern \"C\" volatile {setting.type} _gPcd_BinaryPatch_{name};",
                    f"#define _PCD_GET_{name}  _gPcd_BinaryPatch_{name}"]
        elif setting.section == PATCHABLE:
            # Fixed at build by the board file: a constant in the code, as the
            # platform build makes a FixedAtBuild setting; nothing to patch.
            # _PCD_VALUE_ still gives the value to whatever names it, and
            # _PCD_FIXED_AT_BUILD_ tells that the image keeps no variable.
            out += [f"#define _PCD_VALUE_{name}  0x{value:08X}U",
                    f"#define _PCD_FIXED_AT_BUILD_{name}  1",
                    f"#define _PCD_GET_{name}  {literal(setting, value)}"]
        elif setting.type == "VOID*":
            data = ", ".join(f"0x{byte:02X}" for byte in value)
            out += [f"inline constexpr UINT8 _gPcd_FixedAtBuild_{name}[] = {{ {data} }};",
                    f"#define _PCD_GET_{name}  _gPcd_FixedAtBuild_{name}"]
        elif selected and name in selected and values[name].where.startswith(f"{base}:"):
            # The mutation build: each mutant of the shipped value selected
            # at run time, as long as this image takes the shipped value.
            chain = "".join(f"TOLVEX_MUTANT_ON ({number}) ? {literal(setting, other)} : "
                            for number, other in selected[name])
            out.append(f"#define _PCD_GET_{name}  ({chain}{literal(setting, value)})")
        else:
            out.append(f"#define _PCD_GET_{name}  {literal(setting, value)}")
    out += ["", "#endif", ""]
    return "\n".join(out)


def json_value(value):
    return list(value) if isinstance(value, bytes) else value


def shown(setting, value):
    """A value as a board file writes it."""
    if setting.type == "BOOLEAN":
        return "TRUE" if value else "FALSE"
    if setting.type == "VOID*":
        return "{" + ", ".join(f"0x{byte:02X}" for byte in value) + "}"
    return f"0x{value:X}"


def resolved_view(values, shipped, depex, shipped_depex, base, board):
    """The resolved settings of one image, for the demo and the scenarios."""
    return {
        "shipped_file": str(base),
        "board_file": str(board) if board is not None else None,
        "depex": {"value": depex.value if depex else "TRUE", "where": depex.where if depex else None,
                  "shipped": shipped_depex.value if shipped_depex else "TRUE"},
        "settings": {
            s.name: {"type": s.type, "section": values[s.name].section or s.section,
                     "patchable": patchable(s, values[s.name]), "value": json_value(values[s.name].value),
                     "where": values[s.name].where, "shipped": json_value(shipped[s.name].value),
                     "from_board": board is not None and values[s.name].where.rsplit(":", 1)[0] == str(board)}
            for s in SETTINGS},
    }


def summary_lines(view):
    """What the board changes, one line per setting, for the configure output."""
    if view["board_file"] is None:
        return ["shipped settings"]
    lines = []
    for name, entry in view["settings"].items():
        if not entry["from_board"]:
            continue
        setting = BY_NAME[name]
        value, old = entry["value"], entry["shipped"]
        same = " (the shipped value)" if value == old else ""
        fixed = (f", fixed at build in [{entry['section']}] (not patchable)"
                 if entry["section"] != setting.section else "")
        lines.append(f"{name} = {shown(setting, bytes(value) if isinstance(value, list) else value)}{same}, "
                     f"shipped {shown(setting, bytes(old) if isinstance(old, list) else old)}, "
                     f"at {entry['where']}{fixed}")
    depex = view["depex"]
    if depex["where"] and depex["where"].rsplit(":", 1)[0] == view["board_file"]:
        same = " (the shipped value)" if depex["value"] == depex["shipped"] else ""
        lines.append(f"DEPEX = {depex['value']}{same}, shipped {depex['shipped']}, at {depex['where']}")
    return lines or ["shipped settings (the board file changes none)"]


def generate(base, board, selected=None):
    """(faults, header text or None, dependency expression name)."""
    faults, text, depex, _ = generate_view(base, board, selected)
    return faults, text, depex


def generate_view(base, board, selected=None):
    """(faults, header text or None, dependency expression name, resolved view or None)."""
    values, depex, faults = read_board(base)
    shipped, shipped_depex = dict(values), depex
    for setting in SETTINGS:
        if setting.name not in values and not faults:
            faults.append(f"{base}:0: the shipped settings do not set {setting.name}")
    if board is not None:
        board_values, board_depex, board_faults = read_board(board)
        faults += board_faults
        values.update(board_values)
        depex = board_depex or depex
    if "PcdSerialPciDeviceInfo" in values:
        where = values["PcdSerialPciDeviceInfo"].where
        faults += [f"{where}: {reason}" for reason in check_device_table(values["PcdSerialPciDeviceInfo"])]
    # Combinations are judged on a file whose every value is sound.
    if not faults:
        faults += check_combinations(values, board)
    sources = [str(base)] + ([str(board)] if board is not None else [])
    faults.sort(key=lambda fault: fault_position(fault, sources))
    if faults:
        return faults, None, (depex.value if depex else "TRUE"), None
    return (faults, header(values, sources, selected, base), (depex.value if depex else "TRUE"),
            resolved_view(values, shipped, depex, shipped_depex, base, board))


def fault_position(fault, sources):
    """(file, line) of a fault, files in the order they are read."""
    match = re.match(r"^(.*):(\d+): ", fault)
    source = match.group(1) if match else ""
    return (sources.index(source) if source in sources else len(sources), int(match.group(2)) if match else 0)


def write_if_changed(path, text):
    path = Path(path)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--base", type=Path, required=True, help="the shipped board file (every setting)")
    parser.add_argument("--board", type=Path, help="a board file holding what differs")
    parser.add_argument("--header", type=Path, required=True, help="the AutoGenPcd.h to write")
    parser.add_argument("--depex-out", type=Path, help="where to write the dependency expression's name")
    parser.add_argument("--resolved-out", type=Path, help="where to write the resolved view (JSON)")
    parser.add_argument("--summary", action="store_true", help="print what the board changes")
    parser.add_argument("--base-mutants", type=Path,
                        help="mutation build only: a JSON list of [mutant number, mutated copy of --base]")
    args = parser.parse_args(argv)

    selected = None
    if args.base_mutants is not None:
        selected = selected_values(args.base, [(n, Path(p)) for n, p in json.loads(args.base_mutants.read_text())])
    faults, text, depex, view = generate_view(args.base, args.board, selected)
    if faults:
        for output in (args.header, args.depex_out, args.resolved_out):
            if output is not None and output.exists():
                output.unlink()
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    write_if_changed(args.header, text)
    if args.depex_out is not None:
        write_if_changed(args.depex_out, depex + "\n")
    if args.resolved_out is not None:
        write_if_changed(args.resolved_out, json.dumps(view, indent=1) + "\n")
    if args.summary:
        for line in summary_lines(view):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
