#!/usr/bin/env python3
"""Puts DXE driver firmware files into a PI firmware image.

  fwimage.py IMAGE FILE.ffs [FILE.ffs ...] -o OUT
      Finds the volume that holds the DXE core (also inside the LZMA
      GUID-defined section of a flash volume), appends the files there in
      the order given, recompresses, rebuilds every enclosing size and
      checksum, and writes OUT, an image of the size of IMAGE. IMAGE is
      only read.

  fwimage.py --list IMAGE
      Prints every volume of the image and its files: GUID, type,
      user-interface name, size in bytes.

On bad input nothing is written, and one line on standard error says why;
the exit status is then 1 (2 for a usage error).
Python 3 standard library only.
"""

import argparse
import dataclasses
import os
import sys
import tempfile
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


def top_volumes(image):
    """Every volume laid out in the flash image, verified."""
    offsets = pi.find_volumes(image)
    if not offsets:
        raise FirmwareError("not a firmware image (no firmware volume header found)")
    return [pi.parse_volume(image, at, f"volume at image offset {at:#x}") for at in offsets], offsets


def inner_volumes(data, where):
    """(volume, description) for each volume in a list of sections, also
    inside LZMA GUID-defined sections."""
    found = []
    for s in pi.parse_sections(data, where):
        if s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE:
            found.append((pi.parse_volume(s.payload, 0, f"volume {where}"), where))
        elif s.type == pi.SECTION_GUID_DEFINED:
            guid, data_offset, _ = s.guided()
            if guid == pi.LZMA_CUSTOM_DECOMPRESS_GUID:
                inner = pi.lzma_decompress(s.raw[data_offset:], where)
                found += inner_volumes(inner, f"{where} (LZMA section)")
    return found


def list_image(image):
    """The lines of --list."""
    lines = []

    def show(volume, where):
        lines.append(f"{volume_label(volume, where)}: {volume.length} bytes, {len(volume.files)} files, "
                     f"{volume.free} bytes free")
        for f in volume.files:
            lines.append(f"  {f.guid}  {f.type_name:<21}  {f.ui_name() or '-':<32}  {f.size}")
        for f in volume.files:
            if f.type in pi.SECTIONED_FILE_TYPES:
                for inner, inner_where in inner_volumes(f.data, f"in file {f.guid}"):
                    show(inner, inner_where)

    volumes, offsets = top_volumes(image)
    for volume, at in zip(volumes, offsets):
        show(volume, f"at image offset {at:#x}")
    return lines


# --------------------------------------------------------------------------
# Inserting files
# --------------------------------------------------------------------------

def holds_dxe_core(volume):
    return any(f.type == pi.FV_FILETYPE_DXE_CORE for f in volume.files)


def patch_volume(volume, files, report, where, outermost):
    """The volume's new bytes with the files in its DXE volume, or None
    when the DXE volume is not in it."""
    if holds_dxe_core(volume):
        for f in files:
            if volume.find(f.guid):
                raise FirmwareError(f"file GUID {f.guid} is already present in the DXE volume "
                                    f"(as {volume.find(f.guid).ui_name() or 'an unnamed file'})")
        new = volume.with_files_appended(files, "the DXE volume")
        rebuilt = pi.parse_volume(new, 0, "the rebuilt DXE volume")
        report.dxe_volume = volume_label(volume, where)
        report.dxe_free_before = volume.free
        report.dxe_free_after = rebuilt.free
        for f in files:
            placed = rebuilt.find(f.guid)
            report.placed.append(Placed(f.guid, f.ui_name() or "-", f.size, placed.offset))
        return new
    for index, f in enumerate(volume.files):
        if f.type not in pi.SECTIONED_FILE_TYPES:
            continue
        data = patch_sections(f.data, files, report, f"in file {f.guid}")
        if data is None:
            continue
        label = f"the flash volume {volume.name or where} after recompression" if outermost \
            else f"volume {volume.name or where} after recompression"
        new = volume.with_file_replaced(index, pi.rebuild_file(f, data, volume.polarity), label)
        report.enclosing.append(Enclosing(volume_label(volume, where), volume.free,
                                          pi.parse_volume(new, 0, "the rebuilt volume").free))
        return new
    return None


def patch_sections(data, files, report, where):
    """New section bytes with the files in the DXE volume they hold, or
    None when it is not among them."""
    sections = pi.parse_sections(data, where)
    for index, s in enumerate(sections):
        new_raw = None
        if s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE:
            inner = pi.parse_volume(s.payload, 0, f"volume {where}")
            new = patch_volume(inner, files, report, where, outermost=False)
            if new is not None:
                new_raw = s.raw[:s.header_size] + new + s.payload[len(new):]
        elif s.type == pi.SECTION_GUID_DEFINED:
            guid, data_offset, attributes = s.guided()
            if guid == pi.LZMA_CUSTOM_DECOMPRESS_GUID:
                stream = s.raw[data_offset:]
                inner = pi.lzma_decompress(stream, where)
                new = patch_sections(inner, files, report, f"{where} (LZMA section)")
                if new is not None:
                    compressed = pi.lzma_compress(new, stream)
                    if pi.lzma_decompress(compressed, where) != new:
                        raise FirmwareError(f"{where}: the recompressed stream does not decompress to its input")
                    report.compressed_before = len(stream)
                    report.compressed_after = len(compressed)
                    report.uncompressed = len(new)
                    new_raw = pi.build_guided_section(guid, attributes, compressed)
        if new_raw is not None:
            raws = [x.raw for x in sections]
            raws[index] = new_raw
            return pi.join_sections(raws)
    return None


def load_driver_files(paths):
    files = []
    for path in paths:
        try:
            raw = Path(path).read_bytes()
        except OSError as e:
            raise FirmwareError(f"{path}: cannot be read ({e.strerror})") from None
        f = pi.validate_driver_file(raw, str(path))
        if any(g.guid == f.guid for g in files):
            raise FirmwareError(f"{path}: file GUID {f.guid} is given twice")
        files.append(f)
    return files


def insert_files(image, files):
    """(new image, Insertion) with the files appended to the DXE volume."""
    volumes, offsets = top_volumes(image)
    report = Insertion()
    for volume, at in zip(volumes, offsets):
        new = patch_volume(volume, files, report, f"at image offset {at:#x}", outermost=True)
        if new is not None:
            out = image[:at] + new + image[at + len(new):]
            assert len(out) == len(image)
            return out, report
    raise FirmwareError("no DXE volume (no volume holding the DXE core was found)")


def write_atomically(path, data):
    """Writes path in full or not at all."""
    folder = path.resolve().parent
    fd, temp = tempfile.mkstemp(prefix=f".{path.name}.", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def report_lines(report, image_size):
    lines = []
    for p in report.placed:
        lines.append(f"placed {p.guid} {p.name}: {p.size} bytes at offset {p.offset:#x} of the DXE volume")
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
    args = parser.parse_args(argv)
    if args.list == bool(args.output) or (args.list and args.files) or (args.output and not args.files):
        parser.error("give either --list IMAGE, or IMAGE FILE.ffs... -o OUT")

    try:
        try:
            image = args.image.read_bytes()
        except OSError as e:
            raise FirmwareError(f"cannot be read ({e.strerror})") from None
        if args.list:
            print("\n".join(list_image(image)))
            return 0
        if args.output.exists() and args.output.resolve() == args.image.resolve():
            raise FirmwareError("the output would overwrite the input image; name another file")
        files = load_driver_files(args.files)
        out, report = insert_files(image, files)
        write_atomically(args.output, out)
    except FirmwareError as e:
        text = str(e)
        if not any(text.startswith(str(p)) for p in args.files):
            text = f"{args.image}: {text}"
        print(f"fwimage: {text}", file=sys.stderr)
        return 1
    print("\n".join(report_lines(report, len(out))))
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
