"""Sets a PatchableInModule setting in a built driver image.

  fwimage.py patch IN -o OUT --set NAME=VALUE [--set NAME=VALUE ...] [--inf INF]

IN is the driver's PE32+ image (.efi) or its DRIVER firmware file (.ffs).
The settings, their values and their offsets come from the [PatchPcd]
section of the binary module description (INF) shipped beside the image:
by default the .inf of the same name in the folder of IN. NAME is the
setting's name, with or without its token space (PcdDebugPrintErrorLevel
or gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel); VALUE is decimal or
0x hex. Before writing, the bytes at the setting's offset must hold the
value the INF records. The tool rebuilds what covers those bytes: the PE
checksum if the image sets one, and in a .ffs the file's data and header
checksums. OUT is written whole; IN is only read.

Beside OUT it writes OUT's INF (OUT with the suffix .inf): the INF read,
with the value field of each changed [PatchPcd] line set to the new value
(as the line wrote it: 0x hex of as many digits, or decimal) and every
other byte, line endings (CRLF or LF) included, as it was. OUT and its INF
are a pair as the shipped files are, so OUT can be patched again.

A whole firmware image, the INF itself or another kind of file given as
IN is named first, with what to give instead.

A signed image (a non-empty PE security directory) is patched, and the
tool says that the signature no longer verifies: patch before signing.

On a refusal nothing is written and one line on standard error says why;
the exit status is then 1 (2 for a usage error).
Python 3 standard library only.
"""

import argparse
import dataclasses
import os
import re
import struct
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pi  # noqa: E402
from pi import FirmwareError  # noqa: E402

# Widths of the PatchableInModule settings the driver declares (MdePkg's
# PcdDebugPrintErrorLevel, and the driver package's own setting).
SETTING_TYPES = {
    "PcdDebugPrintErrorLevel": "UINT32",
    "PcdDebugPrintErrorLevelNoConfigTable": "UINT64",
}
TYPE_SIZES = {"UINT8": 1, "UINT16": 2, "UINT32": 4, "UINT64": 8}

# --------------------------------------------------------------------------
# PE32+ layout: what the patch and the build's offset records need
# --------------------------------------------------------------------------

IMAGE_DIRECTORY_ENTRY_SECURITY = 4


@dataclasses.dataclass
class PeSection:
    name: str
    rva: int
    virtual_size: int
    file_offset: int
    raw_size: int


@dataclasses.dataclass
class PeLayout:
    checksum_offset: int         # file offset of OptionalHeader.CheckSum
    checksum: int
    security_size: int           # size of the security directory (0: unsigned)
    sections: list


def pe_layout(image, where="the image"):
    """The section table, checksum field and security directory of a PE
    image (PE32 or PE32+)."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise FirmwareError(f"{where}: not a PE image (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if pe + 24 > len(image) or image[pe:pe + 4] != b"PE\0\0":
        raise FirmwareError(f"{where}: not a PE image (no PE signature)")
    sections_count, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    opt = pe + 24
    if opt + optional_size > len(image) or optional_size < 96:
        raise FirmwareError(f"{where}: the PE optional header is cut off")
    magic, = struct.unpack_from("<H", image, opt)
    if magic == 0x20B:
        rva_count_at, directories_at = opt + 108, opt + 112
    elif magic == 0x10B:
        rva_count_at, directories_at = opt + 92, opt + 96
    else:
        raise FirmwareError(f"{where}: unknown PE optional header magic {magic:#x}")
    checksum_offset = opt + 64
    checksum, = struct.unpack_from("<I", image, checksum_offset)
    rva_count, = struct.unpack_from("<I", image, rva_count_at)
    security_size = 0
    if rva_count > IMAGE_DIRECTORY_ENTRY_SECURITY:
        at = directories_at + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY
        if at + 8 > opt + optional_size:
            raise FirmwareError(f"{where}: the PE data directories are cut off")
        security_size = struct.unpack_from("<I", image, at + 4)[0]
    table = opt + optional_size
    if table + 40 * sections_count > len(image):
        raise FirmwareError(f"{where}: the PE section table is cut off")
    sections = []
    for i in range(sections_count):
        raw = image[table + 40 * i:table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode("ascii", errors="replace")
        vsize, rva, raw_size, raw_at = struct.unpack_from("<IIII", raw, 8)
        sections.append(PeSection(name, rva, vsize, raw_at, raw_size))
    return PeLayout(checksum_offset, checksum, security_size, sections)


def rva_to_file_offset(layout, rva, size):
    """File offset of size bytes at rva, which must lie in a section's
    file-backed bytes (not in its zero-filled tail, which the file lacks)."""
    for s in layout.sections:
        backed = min(s.virtual_size, s.raw_size) if s.virtual_size else s.raw_size
        if s.rva <= rva and rva + size <= s.rva + backed:
            return s.file_offset + (rva - s.rva)
    raise FirmwareError(f"RVA {rva:#x} is not in the file-backed data of any section")


def file_offset_in_sections(layout, offset, size):
    """True when size bytes at a file offset lie in one section's file data."""
    for s in layout.sections:
        backed = min(s.virtual_size, s.raw_size) if s.virtual_size else s.raw_size
        if s.file_offset <= offset and offset + size <= s.file_offset + backed:
            return True
    return False


def pe_checksum(image, checksum_offset):
    """The PE image checksum: the 16-bit folded sum of the file's words,
    with the checksum field counted as zero, plus the file length."""
    data = bytearray(image)
    data[checksum_offset:checksum_offset + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data += b"\0"
    total = 0
    for word in struct.unpack_from(f"<{len(data) // 2}H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


# --------------------------------------------------------------------------
# The module description's [PatchPcd] records
# --------------------------------------------------------------------------

@dataclasses.dataclass
class PatchRecord:
    token_space: str
    name: str
    value: int
    offset: int
    line: int            # 1-based, lines split at LF (a CRLF file's lines end in CR)
    where: str = "the INF"


def parse_number(text):
    text = text.strip()
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+", text):
        return int(text, 16)
    if re.fullmatch(r"[0-9]+", text):
        return int(text, 10)
    return None


def read_patch_records(inf_text, where):
    """The entries of every [PatchPcd] section (any architecture) of an INF."""
    records = []
    section = None
    for number, raw in enumerate(inf_text.split("\n"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("["):
            names = [n.strip().split(".")[0].lower() for n in line.strip("[]").split(",")]
            section = "patchpcd" if names and all(n == "patchpcd" for n in names) else "other"
            continue
        if section != "patchpcd":
            continue
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 3 or "." not in fields[0]:
            raise FirmwareError(f"{where}:{number}: a [PatchPcd] entry is not TokenSpace.PcdName|Value|Offset")
        value, offset = parse_number(fields[1]), parse_number(fields[2])
        if value is None or offset is None:
            raise FirmwareError(f"{where}:{number}: a [PatchPcd] entry's value or offset is not a number")
        token_space, name = fields[0].split(".", 1)
        records.append(PatchRecord(token_space, name, value, offset, number, where))
    return records


def like(token, value):
    """value written as the INF's token is: 0x hex with as many digits (at
    least), or decimal."""
    if token[:2] in ("0x", "0X"):
        return f"{token[:2]}{value:0{len(token) - 2}X}"
    return str(value)


def inf_with_values(inf_raw, changes, where):
    """The INF's bytes with the value field of each changed setting's
    [PatchPcd] line set to its new value, in place: every other byte, the
    line's offset, spacing and comment, and the file's line endings (CRLF
    or LF) kept."""
    lines = inf_raw.split(b"\n")
    for c in changes:
        index = c.record.line - 1
        line = lines[index]
        body = line.split(b"#", 1)[0]
        first = body.index(b"|")
        second = body.index(b"|", first + 1)
        field = body[first + 1:second]
        token = field.strip()
        start = first + 1 + field.index(token)
        lines[index] = line[:start] + like(token.decode("ascii"), c.new).encode("ascii") + line[start + len(token):]
    out = b"\n".join(lines)
    # What a later patch reads from it: each setting's new value at its offset.
    written = {r.name: r for r in read_patch_records(out.decode("utf-8", errors="replace"), where)}
    for c in changes:
        r = written.get(c.record.name)
        if r is None or (r.value, r.offset, r.line) != (c.new, c.record.offset, c.record.line):
            raise FirmwareError(f"{where}: the [PatchPcd] line of {c.record.name} could not be rewritten")
    return out


# --------------------------------------------------------------------------
# The patch
# --------------------------------------------------------------------------

@dataclasses.dataclass
class Change:
    record: PatchRecord
    type: str
    new: int


def resolve_settings(assignments, records, inf_path):
    """Checks each NAME=VALUE against the INF's records and the setting's
    type; returns the changes in the order given."""
    by_name = {r.name: r for r in records}
    changes = []
    seen = set()
    for text in assignments:
        name, eq, value_text = text.partition("=")
        name = name.strip()
        if not eq or not name:
            raise FirmwareError(f"--set {text}: give NAME=VALUE")
        short = name.split(".")[-1]
        record = by_name.get(short)
        if record is None or ("." in name and name.split(".")[0] != record.token_space):
            listed = ", ".join(f"{r.token_space}.{r.name}" for r in records) or "none"
            raise FirmwareError(f"unknown setting {name} ({inf_path} lists: {listed})")
        if short in seen:
            raise FirmwareError(f"--set {short} is given twice")
        seen.add(short)
        setting_type = SETTING_TYPES.get(short)
        if setting_type is None:
            raise FirmwareError(f"{short}: no type is known for this setting")
        new = parse_number(value_text)
        if new is None:
            raise FirmwareError(f"--set {text}: {value_text.strip() or 'the value'} is not a decimal or 0x hex number")
        limit = 1 << (8 * TYPE_SIZES[setting_type])
        if new >= limit:
            raise FirmwareError(f"--set {text}: {value_text.strip()} does not fit {short} ({setting_type}, at most {limit - 1:#x})")
        changes.append(Change(record, setting_type, new))
    return changes


def patch_pe(image, changes, where):
    """The image with the changes made and its checksum rebuilt; and the
    lines that report them."""
    layout = pe_layout(image, where)
    out = bytearray(image)
    lines = []
    for c in changes:
        size = TYPE_SIZES[c.type]
        at = c.record.offset
        if not file_offset_in_sections(layout, at, size):
            raise FirmwareError(f"{where}: offset {at:#x} of {c.record.name} is outside the image's section data")
        old = int.from_bytes(out[at:at + size], "little")
        if old != c.record.value:
            raise FirmwareError(f"{where}: {c.record.name} at offset {at:#x} holds {old:#x}, {c.record.where}:"
                                f"{c.record.line} records {c.record.value:#x}: the image was patched after that "
                                f"INF was written, or the INF is another build's (give the INF written beside "
                                f"the patched file, or start again from the shipped pair)")
        out[at:at + size] = c.new.to_bytes(size, "little")
        lines.append(f"{c.record.name} ({c.type}) at offset {at:#x}: {old:#x} -> {c.new:#x}")
    if layout.checksum:
        checksum = pe_checksum(out, layout.checksum_offset)
        struct.pack_into("<I", out, layout.checksum_offset, checksum)
        lines.append(f"PE checksum rebuilt: {layout.checksum:#010x} -> {checksum:#010x}")
    if layout.security_size:
        lines.append("warning: the image is signed (its security directory is not empty): the signature no "
                     "longer verifies; sign the patched image again (patch before signing)")
    return bytes(out), lines


def patch_ffs(raw, changes, where):
    """The DRIVER firmware file with its PE32 section's image patched and
    the file's checksums rebuilt."""
    pi.validate_driver_file(raw, where)
    size, header_size = pi.file_size_field(raw, 0)
    data = raw[header_size:size]
    pe32 = [s for s in pi.parse_sections(data, where) if s.type == pi.SECTION_PE32]
    if len(pe32) != 1:
        raise FirmwareError(f"{where}: the firmware file has no single PE32 section")
    section = pe32[0]
    start = header_size + section.offset + section.header_size
    image = raw[start:header_size + section.offset + len(section.raw)]
    patched, lines = patch_pe(image, changes, f"{where} (its PE32 image)")
    out = bytearray(raw)
    out[start:start + len(patched)] = patched
    attributes = out[19]
    header = bytearray(out[:header_size])
    header[16] = header[17] = header[23] = 0
    file_checksum = pi.checksum8(out[header_size:size]) if attributes & pi.FFS_ATTRIB_CHECKSUM \
        else pi.FFS_FIXED_CHECKSUM
    out[16] = pi.checksum8(header)
    out[17] = file_checksum
    lines.append("firmware file checksums rebuilt (header, data)" if attributes & pi.FFS_ATTRIB_CHECKSUM
                 else "firmware file header checksum rebuilt")
    pi.validate_driver_file(bytes(out), f"{where} (patched)")
    return bytes(out), lines


def write_atomically(*pairs):
    """Writes each (path, data) in full or, as far as renames allow, none:
    every temporary file is written before the first is renamed."""
    temps = []
    try:
        for path, data in pairs:
            folder = path.parent if str(path.parent) else Path(".")
            fd, temp = tempfile.mkstemp(dir=folder, prefix=f".{path.name}.")
            temps.append(temp)
            with os.fdopen(fd, "wb") as f:
                f.write(data)
        for (path, _), temp in zip(pairs, list(temps)):
            os.replace(temp, path)
            temps.remove(temp)
    except OSError as e:
        raise FirmwareError(f"{path}: cannot be written ({e.strerror or e})") from None
    finally:
        for temp in temps:
            os.unlink(temp)


def not_a_driver_image(path, raw):
    """The refusal for an input that is another kind of file the tool
    knows than a PE image or a firmware file, or None."""
    kind = pi.identify(raw)
    if kind.kind in ("image", "flash"):
        return (f"{path}: is {kind.text}: patch the driver's .efi or .ffs before it goes into the image, "
                f"then insert that")
    if kind.kind == "inf":
        return (f"{path}: is {kind.text}: give the .efi or .ffs it describes (the .inf of the same name beside "
                f"it is read; --inf names another)")
    if kind.kind == "te":
        return f"{path}: is {kind.text}: the patch works on a PE32+ image (.efi) or its .ffs"
    if kind.kind in ("dec", "dsc", "fdf", "text", "depex"):
        return f"{path}: is {kind.text}, not a driver image: give the .efi or .ffs"
    return None


def not_an_inf(path, raw):
    """The refusal for an INF to read that is plainly another kind of file
    (any text may be an INF), or None."""
    kind = pi.identify(raw)
    if kind.kind in ("inf", "text"):
        return None
    what = f"is {kind.text}" if kind.text else "is no text file"
    return f"{path}: {what}, not an INF: name the module description (.inf) with --inf"


def main(argv=None):
    parser = argparse.ArgumentParser(prog="fwimage.py patch", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input", type=Path, help="the driver image (.efi) or DRIVER firmware file (.ffs)")
    parser.add_argument("-o", "--output", type=Path, required=True,
                        help="the file to write (and its INF beside it, OUT with the suffix .inf)")
    parser.add_argument("--set", dest="assignments", action="append", required=True, metavar="NAME=VALUE",
                        help="a setting listed in the INF's [PatchPcd] and its new value")
    parser.add_argument("--inf", type=Path, help="the binary module description (default: IN's .inf)")
    args = parser.parse_args(argv)
    inf = args.inf or args.input.with_suffix(".inf")
    out_inf = args.output.with_suffix(".inf")
    try:
        try:
            raw = args.input.read_bytes()
        except OSError as e:
            raise FirmwareError(f"{args.input}: cannot be read ({e.strerror})") from None
        hint = not_a_driver_image(args.input, raw)
        if hint:
            raise FirmwareError(hint)
        try:
            inf_raw = inf.read_bytes()
        except OSError as e:
            raise FirmwareError(f"{inf}: the module description cannot be read ({e.strerror}); give --inf") from None
        hint = not_an_inf(inf, inf_raw)
        if hint:
            raise FirmwareError(hint)
        if args.output.exists() and args.output.resolve() == args.input.resolve():
            raise FirmwareError(f"{args.output}: the output would overwrite the input; name another file")
        if out_inf == args.output:
            raise FirmwareError(f"{args.output}: names an INF; the output is the patched image, and its INF is "
                                f"written beside it")
        if out_inf.resolve() == inf.resolve():
            raise FirmwareError(f"{out_inf}: the INF written beside the output would replace the INF read; "
                                f"write the output under another name or in another folder")
        records = read_patch_records(inf_raw.decode("utf-8", errors="replace"), str(inf))
        changes = resolve_settings(args.assignments, records, inf)
        if raw[:2] == b"MZ":
            out, lines = patch_pe(raw, changes, str(args.input))
        else:
            out, lines = patch_ffs(raw, changes, str(args.input))
        write_atomically((out_inf, inf_with_values(inf_raw, changes, str(out_inf))), (args.output, out))
    except FirmwareError as e:
        print(f"fwimage patch: {e}", file=sys.stderr)
        return 1
    for line in lines:
        print(line, file=sys.stderr if line.startswith("warning:") else sys.stdout)
    print(f"wrote {args.output}")
    print(f"wrote {out_inf} (the INF read, its [PatchPcd] recording the values written)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
