#!/usr/bin/env python3
"""Puts DXE driver firmware files into a PI firmware image.

  fwimage.py IMAGE FILE.ffs [FILE.ffs ...] -o OUT
      Finds the volume that holds the DXE core (also inside the LZMA
      GUID-defined section of a flash volume), appends the files there in
      the order given, recompresses, rebuilds every enclosing size and
      checksum, and writes OUT, an image of the size of IMAGE. IMAGE is
      only read. A file whose GUID is already in that volume is refused.

  fwimage.py --replace IMAGE FILE.ffs [FILE.ffs ...] -o OUT
      The same, but a file whose GUID is already in the DXE volume (a
      DRIVER file) replaces that file where it is, so its place in the
      dispatch order is kept; the files after it move, unchanged. Files of
      other GUIDs are appended. OUT is verified as for an insertion.

  fwimage.py --quick IMAGE FILE.ffs [FILE.ffs ...] -o OUT
      The same, with the least LZMA effort: a larger stream; the whole
      command runs about 2.1 times as fast (images made for a test run).

  fwimage.py --list IMAGE
      Prints every volume of the image and its files: GUID, type,
      user-interface name, size in bytes.

  fwimage.py patch IN -o OUT --set NAME=VALUE ...
      Sets a PatchableInModule setting in a built .efi or .ffs and writes
      the INF beside OUT (fwimage.py patch -h).

The whole image is verified before anything in it is used, and the image
made is read back from its temporary file and verified again, layout
against the input's, before it is renamed to OUT (README.md lists the
checks). On bad input nothing is written, and one line on standard error
says what failed and where; the exit status is then 1 (2 for a usage
error). A file of another kind given where a firmware file or a firmware
image is wanted (a PE image, an INF, a whole image, or the two the other
way round) is named, with what to give instead. A new OUT gets the mode
the umask gives; an existing OUT keeps its mode.
Python 3 standard library only.
"""

import argparse
import dataclasses
import os
import stat
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pi  # noqa: E402
from pi import FirmwareError  # noqa: E402


@dataclasses.dataclass
class Placed:
    guid: str
    name: str
    size: int
    offset: int          # of the file header within the DXE volume
    replaced: object = None   # the size of the file it replaced, or None (appended)


@dataclasses.dataclass
class Enclosing:
    """A volume around the DXE volume that was rebuilt (outermost last)."""
    where: str
    free_before: int
    free_after: int


@dataclasses.dataclass
class Insertion:
    """What an insertion did, for the report the tool prints."""
    dxe_volume: str = ""
    dxe_free_before: int = 0
    dxe_free_after: int = 0
    placed: list = dataclasses.field(default_factory=list)
    compressed_before: int = 0       # LZMA stream around the DXE volume
    compressed_after: int = 0
    uncompressed: int = 0
    enclosing: list = dataclasses.field(default_factory=list)


# --------------------------------------------------------------------------
# Walking an image
# --------------------------------------------------------------------------

def volume_label(volume, where):
    return f"volume {volume.name or '(unnamed)'} {where}"


def list_image(image):
    """The lines of --list, from the image verified whole."""
    lines = []

    def show(node):
        if node.volume is None:
            lines.append(f"volume {node.label}: {node.header.length} bytes, file system "
                         f"{node.header.file_system} (not read, kept as it is)")
            return
        volume = node.volume
        lines.append(f"{volume_label(volume, node.label)}: {volume.length} bytes, {len(volume.files)} files, "
                     f"{volume.free} bytes free")
        for f in volume.files:
            lines.append(f"  {f.guid}  {f.type_name:<21}  {f.ui_name() or '-':<32}  {f.size}")
        for n in node.files:
            for inner in n.volumes:
                show(inner)

    for node in pi.verify_image(image).volumes:
        show(node)
    return lines


# --------------------------------------------------------------------------
# Inserting files
# --------------------------------------------------------------------------

# --quick: recompress with the least effort; --replace: a file of a GUID
# already in the DXE volume replaces it (both set once, by main).
QUICK_LZMA = False
REPLACE = False

def holds_dxe_core(volume):
    return any(f.type == pi.FV_FILETYPE_DXE_CORE for f in volume.files)


def patch_volume(volume, files, report, label, outermost):
    """The volume's new bytes with the files in its DXE volume, or None
    when the DXE volume is not in it. label names the volume in the
    report ("at image offset 0x0", "in file G (LZMA section)")."""
    if holds_dxe_core(volume):
        replacements = {}
        for f in files:
            old = volume.find(f.guid)
            if old is None:
                continue
            as_what = f"as {old.ui_name() or 'an unnamed file'}, at volume offset {old.offset:#x}"
            if not REPLACE:
                raise FirmwareError(f"file GUID {f.guid} is already present in the DXE volume ({as_what}): "
                                    f"give --replace to put the new file in its place")
            if old.type != pi.FV_FILETYPE_DRIVER:
                raise FirmwareError(f"file GUID {f.guid} is already present in the DXE volume as a "
                                    f"{old.type_name} file ({as_what}): --replace replaces DRIVER files only")
            replacements[f.guid] = f
        new = volume.with_files_updated(replacements, [f for f in files if f.guid not in replacements],
                                        "the DXE volume")
        rebuilt = pi.parse_volume(new, 0, "the rebuilt DXE volume")
        report.dxe_volume = volume_label(volume, label)
        report.dxe_free_before = volume.free
        report.dxe_free_after = rebuilt.free
        for f in files:
            placed = rebuilt.find(f.guid)
            replaced = volume.find(f.guid).size if f.guid in replacements else None
            report.placed.append(Placed(f.guid, f.ui_name() or "-", f.size, placed.offset, replaced))
        return new
    for index, f in enumerate(volume.files):
        if f.type not in pi.SECTIONED_FILE_TYPES:
            continue
        data = patch_sections(f.data, files, report, f"{volume.where}: file {f.guid} at volume offset {f.offset:#x}",
                              f"in file {f.guid}")
        if data is None:
            continue
        room = f"the flash volume {volume.name or label} after recompression" if outermost \
            else f"volume {volume.name or label} after recompression"
        new = volume.with_file_replaced(index, pi.rebuild_file(f, data, volume.polarity), room)
        report.enclosing.append(Enclosing(volume_label(volume, label), volume.free,
                                          pi.parse_volume(new, 0, "the rebuilt volume").free))
        return new
    return None


def patch_sections(data, files, report, where, label):
    """New section bytes with the files in the DXE volume they hold, or
    None when it is not among them."""
    sections = pi.parse_sections(data, where)
    for index, s in enumerate(sections):
        here = f"{where}, {s.type_name} section at offset {s.offset:#x}"
        new_raw = None
        if s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE:
            inner = pi.parse_volume(s.payload, 0, f"{here}: volume")
            new = patch_volume(inner, files, report, label, outermost=False)
            if new is not None:
                new_raw = s.raw[:s.header_size] + new + s.payload[len(new):]
        elif s.type == pi.SECTION_GUID_DEFINED:
            guid, data_offset, attributes = s.guided()
            if guid == pi.LZMA_CUSTOM_DECOMPRESS_GUID:
                stream = s.raw[data_offset:]
                inner = pi.lzma_decompress(stream, here)
                new = patch_sections(inner, files, report, f"{here}, in its LZMA stream", f"{label} (LZMA section)")
                if new is not None:
                    compressed = pi.lzma_compress(new, stream, quick=QUICK_LZMA)
                    if pi.lzma_decompress(compressed, here) != new:
                        raise FirmwareError(f"{here}: the recompressed stream does not decompress to its input")
                    report.compressed_before = len(stream)
                    report.compressed_after = len(compressed)
                    report.uncompressed = len(new)
                    new_raw = pi.build_guided_section(guid, attributes, compressed)
        if new_raw is not None:
            raws = [x.raw for x in sections]
            raws[index] = new_raw
            return pi.join_sections(raws)
    return None


def beside(path, suffix):
    """' (NAME, beside it)' when a file of that suffix lies beside path."""
    other = Path(path).with_suffix(suffix)
    return f" ({other})" if other != Path(path) and other.is_file() else ""


def not_a_driver_file(path, raw):
    """The refusal for a file given where a DRIVER firmware file (.ffs) is
    wanted that is another kind of file the tool knows, or None."""
    kind = pi.identify(raw)
    if kind.kind in ("pe", "te", "inf", "depex"):
        return f"{path}: is {kind.text}, not a firmware file: give the .ffs built beside it{beside(path, '.ffs')}"
    if kind.kind in ("dec", "dsc", "fdf", "text"):
        return f"{path}: is {kind.text}, not a firmware file: give the driver's .ffs (a DRIVER firmware file)"
    if kind.kind == "image":
        return (f"{path}: is {kind.text}, not a firmware file: give one image, first, and the .ffs files "
                f"after it (IMAGE FILE.ffs... -o OUT)")
    if kind.kind == "flash":
        return f"{path}: is {kind.text}, not a firmware file: give the .ffs files after the image"
    return None


def not_an_image(path, raw, listing, files):
    """The refusal, without the image's path (main adds it), for an IMAGE
    that is another kind of file the tool knows, or None. files: the
    (path, bytes) of the files to insert, for arguments given the other
    way round."""
    kind = pi.identify(raw)
    if kind.kind == "flash":
        return f"is {kind.text}: cut out its BIOS region (the firmware volumes) and give that"
    if kind.kind in ("image", "unknown"):
        return None
    swapped = next((p for p, r in files if pi.identify(r).kind == "image"), None)
    if swapped is not None:
        return (f"is {kind.text} and {swapped} a firmware image: give the image first, then the .ffs files "
                f"(IMAGE FILE.ffs... -o OUT)")
    if listing:
        return f"is {kind.text}, not a firmware image: --list reads a whole firmware image (.fd)"
    if kind.kind == "ffs":
        return (f"is {kind.text}, not a firmware image: give the platform's firmware image (.fd) first, "
                f"then the .ffs files")
    return (f"is {kind.text}, not a firmware image: give the platform's firmware image (.fd), then the "
            f"driver's .ffs{beside(path, '.ffs') if kind.kind in ('pe', 'te', 'inf') else ''}")


def read_file(path):
    try:
        return Path(path).read_bytes()
    except OSError as e:
        raise FirmwareError(f"{path}: cannot be read ({e.strerror})") from None


def load_driver_files(given):
    """The DRIVER files of the (path, bytes) given, each validated."""
    files = []
    for path, raw in given:
        hint = not_a_driver_file(path, raw)
        if hint:
            raise FirmwareError(hint)
        f = pi.validate_driver_file(raw, str(path))
        if any(g.guid == f.guid for g in files):
            raise FirmwareError(f"{path}: file GUID {f.guid} is given twice")
        files.append(f)
    return files


def insert_files(image, files):
    """(new image, Insertion, layout of the input) with the files appended
    to the DXE volume; the whole input is verified first."""
    layout = pi.verify_image(image)
    report = Insertion()
    for node in layout.volumes:
        if node.volume is None:
            continue
        new = patch_volume(node.volume, files, report, node.label, outermost=True)
        if new is not None:
            at = node.offset
            out = image[:at] + new + image[at + len(new):]
            if len(out) != len(image):
                raise FirmwareError(f"{node.where}: the rebuilt volume changed size")
            return out, report, layout
    raise FirmwareError("no DXE volume (no volume holding the DXE core was found)")


# --------------------------------------------------------------------------
# Writing the output
# --------------------------------------------------------------------------

def check_output_path(path):
    """Refuses, before any work, an output that cannot be written there."""
    target = path.resolve()
    folder = target.parent
    if target.is_dir():
        raise FirmwareError(f"{path}: is a folder, not a file to write")
    if not folder.exists():
        raise FirmwareError(f"{path}: the folder {folder} does not exist")
    if not folder.is_dir():
        raise FirmwareError(f"{path}: {folder} is not a folder")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise FirmwareError(f"{path}: the folder {folder} cannot be written")
    if target.exists() and not target.is_file():
        raise FirmwareError(f"{path}: exists and is not a regular file")


def write_verified(path, data, check):
    """Writes path in full or not at all: a temporary file in the same
    folder, read back and passed to check (which raises FirmwareError),
    then renamed over path. A new file gets the mode the caller's umask
    gives (0666 less the umask); a file that exists keeps its mode."""
    target = path.resolve()
    mode = stat.S_IMODE(target.stat().st_mode) if target.exists() else None
    temp = None
    try:
        for attempt in range(100):
            candidate = target.parent / f".{target.name}.{os.getpid()}.{attempt}"
            try:
                fd = os.open(candidate, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            except FileExistsError:
                continue
            temp = candidate
            break
        else:
            raise FirmwareError(f"{path}: no temporary file could be made beside it")
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        if mode is not None:
            os.chmod(temp, mode)
        check(temp.read_bytes())
        os.replace(temp, target)
        temp = None
    except OSError as e:
        raise FirmwareError(f"{path}: cannot be written ({e.strerror or e})") from None
    finally:
        if temp is not None:
            temp.unlink(missing_ok=True)


def report_lines(report, image_size):
    lines = []
    for p in report.placed:
        if p.replaced is None:
            lines.append(f"placed {p.guid} {p.name}: {p.size} bytes at offset {p.offset:#x} of the DXE volume")
        else:
            lines.append(f"replaced {p.guid} {p.name}: {p.size} bytes (was {p.replaced}) at offset "
                         f"{p.offset:#x} of the DXE volume")
    lines.append(f"DXE volume: {report.dxe_free_before} bytes free before, {report.dxe_free_after} after")
    if report.compressed_before:
        lines.append(f"LZMA stream around it: {report.uncompressed} bytes, compressed {report.compressed_before} "
                     f"-> {report.compressed_after} bytes ({report.compressed_after - report.compressed_before:+d})")
    for e in report.enclosing:
        lines.append(f"{e.where}: {e.free_before} bytes free before, {e.free_after} after")
    lines.append(f"image: {image_size} bytes")
    return lines


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "patch":
        import patch
        return patch.main(argv[1:])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image", type=Path, help="the PI firmware image, for example OVMF_CODE_4M.fd")
    parser.add_argument("files", type=Path, nargs="*", help="DRIVER firmware files (.ffs), in dispatch order")
    parser.add_argument("-o", "--output", type=Path, help="the image to write")
    parser.add_argument("--list", action="store_true", help="print the image's volumes and files")
    parser.add_argument("--quick", action="store_true",
                        help="recompress with the least LZMA effort (a larger stream; the whole command runs "
                             "about 2.1 times as fast)")
    parser.add_argument("--replace", action="store_true",
                        help="a file whose GUID is already in the DXE volume replaces that DRIVER file where it "
                             "is (without it, such a file is refused)")
    args = parser.parse_args(argv)
    if args.list == bool(args.output) or (args.list and args.files) or (args.output and not args.files):
        parser.error("give either --list IMAGE, or IMAGE FILE.ffs... -o OUT")
    for option in ("quick", "replace"):
        if getattr(args, option) and args.list:
            parser.error(f"--{option} is for an insertion, not for --list")
    global QUICK_LZMA, REPLACE
    QUICK_LZMA, REPLACE = args.quick, args.replace

    try:
        image = read_file(args.image)
        given = [] if args.list else [(p, read_file(p)) for p in args.files]
        hint = not_an_image(args.image, image, args.list, given)
        if hint:
            raise FirmwareError(hint)
        if args.list:
            print("\n".join(list_image(image)))
            return 0
        check_output_path(args.output)
        if args.output.exists() and args.output.resolve() == args.image.resolve():
            raise FirmwareError("the output would overwrite the input image; name another file")
        files = load_driver_files(given)
        out, report, layout = insert_files(image, files)

        def check(written):
            try:
                pi.compare_layouts(layout, pi.verify_image(written), files)
            except FirmwareError as e:
                raise FirmwareError(f"the image made does not verify, nothing written ({e})") from None

        write_verified(args.output, out, check)
    except FirmwareError as e:
        text = str(e)
        if not any(text.startswith(str(p)) for p in [args.image, *args.files, args.output] if p):
            text = f"{args.image}: {text}"
        print(f"fwimage: {text}", file=sys.stderr)
        return 1
    print("\n".join(report_lines(report, len(out))))
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
