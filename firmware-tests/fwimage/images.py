"""Small flash images and driver files for the firmware-image tool's tests
and its fuzz harness.

The flash image is shaped like OVMF's: a flash volume holding one
volume-image file whose LZMA section holds a raw pad section and the DXE
volume, then a second volume with a security-core file.
"""

import struct
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TOOL = REPO / "tools" / "fwimage" / "fwimage.py"
sys.path.insert(0, str(TOOL.parent))
sys.path.insert(0, str(REPO / "cmake"))
import pi  # noqa: E402
import FirmwareFile  # noqa: E402

DXE_CORE_GUID = "D6A2CB7F-6A18-4E2F-B43B-9920A733700A"
OTHER_DRIVER_GUID = "11111111-2222-3333-4444-555555555555"
VOLUME_IMAGE_GUID = "9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"
SEC_CORE_GUID = "DF1CCEF6-F301-4A63-9661-FC6030DCC880"
TOP_FILE_GUID = "1BA0062E-C779-4582-8566-336AE8F78F09"      # the volume top file, at the image's end
NEW_A = "A0000000-0000-4000-8000-00000000000A"
NEW_B = "B0000000-0000-4000-8000-00000000000B"

LZMA_MODEL = bytes([0x5D]) + struct.pack("<I", 1 << 20)
FLASH_SIZE = 0x4000
SEC_SIZE = 0x1000


def tiny_pe(extra=b""):
    """A PE32+ image reduced to its headers: a DOS header pointing at the PE
    signature, a file header of an x64 image without sections and a PE32+
    optional header, then extra."""
    dos = bytearray(0x40)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    file_header = struct.pack("<HHIIIHH", 0x8664, 0, 0, 0, 0, 0xF0, 0x2022)
    optional = bytearray(0xF0)
    struct.pack_into("<H", optional, 0, 0x20B)
    struct.pack_into("<I", optional, 0x6C, 16)        # NumberOfRvaAndSizes
    return bytes(dos) + b"PE\0\0" + file_header + bytes(optional) + bytes(extra)


def fix_volume_checksum(header):
    """header (bytearray of a whole volume header) with its checksum made
    to verify again."""
    struct.pack_into("<H", header, 50, 0)
    struct.pack_into("<H", header, 50, (-pi.checksum16(header)) & 0xFFFF)
    return header


def volume(files, size, polarity=1, alignment_log2=4, top=None):
    """A firmware volume (second file system) with files laid one after
    another on 8-byte boundaries; top, a file, ends the volume (a pad file
    fills the space before it)."""
    attributes = (0x0000FEFF if polarity else 0x0000F7FF) | (alignment_log2 << 16)
    blocks = (size // 0x1000, 0x1000) if size % 0x1000 == 0 else (1, size)
    header = bytearray(bytes(16) + pi.guid_bytes(pi.FFS2_FILE_SYSTEM) + struct.pack("<Q", size) + b"_FVH"
                       + struct.pack("<IHHHBB", attributes, 0x48, 0, 0, 0, 2)
                       + struct.pack("<IIII", *blocks, 0, 0))
    fix_volume_checksum(header)
    erased = b"\xff" if polarity else b"\0"
    out = bytearray(header)
    for f in files:
        out += erased * (pi.align_up(len(out), 8) - len(out)) + f
    if top is not None:
        out += erased * (pi.align_up(len(out), 8) - len(out))
        gap = size - len(top) - len(out)
        assert gap == 0 or gap >= pi.FFS_HEADER_SIZE, "no room for the top file"
        if gap:
            out += pi.build_pad_file(gap, polarity)
        out += top
    assert len(out) <= size, "test volume too small"
    return bytes(out + erased * (size - len(out)))


def sectioned(guid, file_type, payload=None, polarity=1):
    return pi.build_file(pi.guid_bytes(guid), file_type, pi.FFS_ATTRIB_CHECKSUM,
                         pi.build_section(pi.SECTION_PE32, tiny_pe() if payload is None else payload), polarity)


def dxe_volume(extra=(), size=0x8000, polarity=1):
    return volume([sectioned(DXE_CORE_GUID, pi.FV_FILETYPE_DXE_CORE, polarity=polarity),
                   sectioned(OTHER_DRIVER_GUID, pi.FV_FILETYPE_DRIVER, polarity=polarity), *extra],
                  size, polarity)


def lzma_stream_of(dxe):
    """The sections the flash volume's LZMA stream holds around a DXE volume."""
    return pi.join_sections([pi.build_section(pi.SECTION_RAW, bytes(8)),
                             pi.build_section(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe)])


def flash_image_of_stream(stream, flash_size=FLASH_SIZE, room=None, model=LZMA_MODEL, compressed=None):
    """[flash volume: volume-image file { LZMA { stream } }] then a second
    volume, as in OVMF. With room, the flash volume is made just room bytes
    larger than its one file needs; compressed replaces the LZMA stream."""
    if compressed is None:
        compressed = pi.lzma_compress(stream, model)
    guided = pi.build_guided_section(pi.LZMA_CUSTOM_DECOMPRESS_GUID, pi.GUIDED_SECTION_PROCESSING_REQUIRED,
                                     compressed)
    volume_file = pi.build_file(pi.guid_bytes(VOLUME_IMAGE_GUID), pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, 0, guided)
    if room is not None:
        flash_size = pi.align_up(0x48 + len(volume_file), 8) + room
    top = pi.build_file(pi.guid_bytes(TOP_FILE_GUID), pi.FV_FILETYPE_RAW, 0, bytes(40))
    sec = volume([sectioned(SEC_CORE_GUID, pi.FV_FILETYPE_SECURITY_CORE)], SEC_SIZE, top=top)
    return volume([volume_file], flash_size) + sec


def flash_image(dxe, flash_size=FLASH_SIZE, room=None):
    return flash_image_of_stream(lzma_stream_of(dxe), flash_size, room)


def lzma_header_at(image):
    """Offset in a small image of its LZMA stream (flash volume at 0: the
    volume-image file at 0x48, its header, the GUID-defined section's
    header of 4 + 20 bytes)."""
    return 0x48 + pi.FFS_HEADER_SIZE + 24


def driver(guid, name="NewDriver", pe=None, depex=None):
    return FirmwareFile.firmware_file(guid, tiny_pe() if pe is None else pe, name, "1.0",
                                      pi.depex_true() if depex is None else depex)


def driver_of_sections(guid, sections):
    """A DRIVER file holding the given (type, payload) sections."""
    return pi.build_file(pi.guid_bytes(guid), pi.FV_FILETYPE_DRIVER, pi.FFS_ATTRIB_CHECKSUM,
                         pi.join_sections([pi.build_section(t, p) for t, p in sections]))


def with_byte(data, at, value):
    return data[:at] + bytes([value]) + data[at + 1:]


def with_bytes(data, at, value):
    return data[:at] + bytes(value) + data[at + len(value):]


def with_volume_field(image, at, offset, fmt, value):
    """image with a field of the volume header at image offset at set and
    the header checksum made to verify again."""
    out = bytearray(image)
    struct.pack_into(fmt, out, at + offset, *(value if isinstance(value, tuple) else (value,)))
    header_length = struct.unpack_from("<H", out, at + 48)[0]
    out[at:at + header_length] = fix_volume_checksum(bytearray(out[at:at + header_length]))
    return bytes(out)


def dxe_of(image):
    """The DXE volume inside a small image (flash volume at 0)."""
    flash = pi.parse_volume(image, 0)
    stream_section = pi.parse_sections(flash.files[0].data)[0]
    _, data_offset, _ = stream_section.guided()
    stream = pi.lzma_decompress(stream_section.raw[data_offset:], "test")
    fv = [s for s in pi.parse_sections(stream) if s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE][0]
    return pi.parse_volume(fv.payload, 0)


def te_image():
    """A TE image header (signature VZ) and a little code."""
    return b"VZ" + struct.pack("<HBBHIIQ", 0x8664, 1, 0x0A, 0x40, 0x200, 0x40, 0) + bytes(16) + bytes(64)


def other_kinds():
    """One small file of each kind the tool tells apart from a firmware
    file and a firmware image, as (kind, bytes)."""
    image = flash_image(dxe_volume())
    descriptor = bytearray(0x1000)
    descriptor[16:20] = pi.FLASH_DESCRIPTOR_SIGNATURE
    return [
        ("pe", tiny_pe(bytes(64))),
        ("te", te_image()),
        ("inf", b"[Defines]\r\n  INF_VERSION = 0x0001001B\r\n  BASE_NAME = X\r\n"),
        ("dec", b"[Defines]\n  DEC_SPECIFICATION = 0x0001001B\n  PACKAGE_NAME = X\n"),
        ("dsc", b"[Defines]\n  DSC_SPECIFICATION = 0x0001001C\n"),
        ("fdf", b"FILE DRIVER = 282164E4-153F-4353-9030-0641601F5E7D {\n  SECTION PE32 = X.efi\n}\n"),
        ("text", b"notes about the driver\n"),
        ("depex", pi.depex_true()),
        ("image", image),
        ("flash", bytes(descriptor) + image),
    ]
