"""PI firmware storage: firmware volumes, firmware files and their sections.

Reads and writes the layouts of the PI standard's firmware storage volume
(firmware volume header and extended header, FFS files of the second and
third file system, leaf and encapsulation sections), with the checksums
the DXE core and flash tools check. Python 3 standard library only.

Every refusal is a FirmwareError whose text is one line saying why.
"""

import binascii
import dataclasses
import lzma
import re
import struct
import uuid

# --------------------------------------------------------------------------
# Constants of the PI firmware storage layouts
# --------------------------------------------------------------------------

FV_SIGNATURE = b"_FVH"
FV_HEADER_SIZE = 0x38          # up to and without the block map
FV_SIGNATURE_OFFSET = 40

FFS2_FILE_SYSTEM = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"
FFS3_FILE_SYSTEM = "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A"
FILE_SYSTEMS = (FFS2_FILE_SYSTEM, FFS3_FILE_SYSTEM)
# Volumes of other file systems that are carried as they are: the variable store.
NV_DATA_FILE_SYSTEM = "FFF12B8D-7696-4C8B-A985-2747075B4F50"
CARRIED_FILE_SYSTEMS = (NV_DATA_FILE_SYSTEM,)

# The volume top file: on x86 the reset vector lives at its end, the end
# of the image's last volume.
VOLUME_TOP_FILE = "1BA0062E-C779-4582-8566-336AE8F78F09"

FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_MASK = 0x001F0000
FVB2_WEAK_ALIGNMENT = 0x80000000

# File types
FV_FILETYPE_RAW = 0x01
FV_FILETYPE_FREEFORM = 0x02
FV_FILETYPE_SECURITY_CORE = 0x03
FV_FILETYPE_PEI_CORE = 0x04
FV_FILETYPE_DXE_CORE = 0x05
FV_FILETYPE_PEIM = 0x06
FV_FILETYPE_DRIVER = 0x07
FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08
FV_FILETYPE_APPLICATION = 0x09
FV_FILETYPE_MM = 0x0A
FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
FV_FILETYPE_COMBINED_MM_DXE = 0x0C
FV_FILETYPE_MM_CORE = 0x0D
FV_FILETYPE_MM_STANDALONE = 0x0E
FV_FILETYPE_MM_CORE_STANDALONE = 0x0F
FV_FILETYPE_FFS_PAD = 0xF0

FILE_TYPE_NAMES = {
    FV_FILETYPE_RAW: "RAW", FV_FILETYPE_FREEFORM: "FREEFORM", FV_FILETYPE_SECURITY_CORE: "SECURITY_CORE",
    FV_FILETYPE_PEI_CORE: "PEI_CORE", FV_FILETYPE_DXE_CORE: "DXE_CORE", FV_FILETYPE_PEIM: "PEIM",
    FV_FILETYPE_DRIVER: "DRIVER", FV_FILETYPE_COMBINED_PEIM_DRIVER: "COMBINED_PEIM_DRIVER",
    FV_FILETYPE_APPLICATION: "APPLICATION", FV_FILETYPE_MM: "MM",
    FV_FILETYPE_FIRMWARE_VOLUME_IMAGE: "FIRMWARE_VOLUME_IMAGE", FV_FILETYPE_COMBINED_MM_DXE: "COMBINED_MM_DXE",
    FV_FILETYPE_MM_CORE: "MM_CORE", FV_FILETYPE_MM_STANDALONE: "MM_STANDALONE",
    FV_FILETYPE_MM_CORE_STANDALONE: "MM_CORE_STANDALONE", FV_FILETYPE_FFS_PAD: "FFS_PAD",
}

# Files that hold sections (all but RAW and pad files).
SECTIONED_FILE_TYPES = {
    FV_FILETYPE_FREEFORM, FV_FILETYPE_SECURITY_CORE, FV_FILETYPE_PEI_CORE, FV_FILETYPE_DXE_CORE,
    FV_FILETYPE_PEIM, FV_FILETYPE_DRIVER, FV_FILETYPE_COMBINED_PEIM_DRIVER, FV_FILETYPE_APPLICATION,
    FV_FILETYPE_MM, FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, FV_FILETYPE_COMBINED_MM_DXE, FV_FILETYPE_MM_CORE,
    FV_FILETYPE_MM_STANDALONE, FV_FILETYPE_MM_CORE_STANDALONE,
}

# File attributes
FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02
FFS_ATTRIB_FIXED = 0x04
FFS_ATTRIB_DATA_ALIGNMENT = 0x38
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA

FFS_HEADER_SIZE = 24
FFS_HEADER2_SIZE = 32
FFS_MAX_SMALL_SIZE = 0xFFFFFF

# File state bits, as set (a volume of erase polarity 1 stores them inverted).
EFI_FILE_HEADER_CONSTRUCTION = 0x01
EFI_FILE_HEADER_VALID = 0x02
EFI_FILE_DATA_VALID = 0x04
EFI_FILE_MARKED_FOR_UPDATE = 0x08
EFI_FILE_DELETED = 0x10
EFI_FILE_HEADER_INVALID = 0x20
STATE_VALID = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID
STORED_STATE_VALID_POLARITY_1 = ~STATE_VALID & 0xFF   # 0xF8

# Section types
SECTION_COMPRESSION = 0x01
SECTION_GUID_DEFINED = 0x02
SECTION_DISPOSABLE = 0x03
SECTION_PE32 = 0x10
SECTION_PIC = 0x11
SECTION_TE = 0x12
SECTION_DXE_DEPEX = 0x13
SECTION_VERSION = 0x14
SECTION_USER_INTERFACE = 0x15
SECTION_COMPATIBILITY16 = 0x16
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
SECTION_FREEFORM_SUBTYPE_GUID = 0x18
SECTION_RAW = 0x19
SECTION_PEI_DEPEX = 0x1B
SECTION_MM_DEPEX = 0x1C

SECTION_TYPE_NAMES = {
    SECTION_COMPRESSION: "COMPRESSION", SECTION_GUID_DEFINED: "GUID_DEFINED", SECTION_DISPOSABLE: "DISPOSABLE",
    SECTION_PE32: "PE32", SECTION_PIC: "PIC", SECTION_TE: "TE", SECTION_DXE_DEPEX: "DXE_DEPEX",
    SECTION_VERSION: "VERSION", SECTION_USER_INTERFACE: "USER_INTERFACE",
    SECTION_COMPATIBILITY16: "COMPATIBILITY16", SECTION_FIRMWARE_VOLUME_IMAGE: "FIRMWARE_VOLUME_IMAGE",
    SECTION_FREEFORM_SUBTYPE_GUID: "FREEFORM_SUBTYPE_GUID", SECTION_RAW: "RAW",
    SECTION_PEI_DEPEX: "PEI_DEPEX", SECTION_MM_DEPEX: "MM_DEPEX",
}

SECTION_HEADER_SIZE = 4
SECTION_HEADER2_SIZE = 8
GUIDED_SECTION_PROCESSING_REQUIRED = 0x01

LZMA_CUSTOM_DECOMPRESS_GUID = "EE4E5898-3914-4259-9D6E-DC7BD79403CF"
CRC32_GUIDED_SECTION_GUID = "FC1BCDB0-7D31-49AA-936A-A4600D9DD083"
# Other encapsulations a firmware may know; their contents are carried unread.
OPAQUE_GUIDED_SECTIONS = (
    "D42AE6BD-1352-4BFB-909A-CA72A6EAE889",     # LZMA after the x86 branch filter
    "A31280AD-481E-41B6-95E8-127F4C984779",     # the other compression of the PI reference code
    "3D532050-5CDA-4FD0-879E-0F7F630D5AFB",     # Brotli
)
COMPRESSION_NONE = 0
COMPRESSION_STANDARD = 1

# Dependency expression opcodes
DEPEX_BEFORE = 0x00
DEPEX_AFTER = 0x01
DEPEX_PUSH = 0x02
DEPEX_AND = 0x03
DEPEX_OR = 0x04
DEPEX_NOT = 0x05
DEPEX_TRUE = 0x06
DEPEX_FALSE = 0x07
DEPEX_END = 0x08
DEPEX_SOR = 0x09


class FirmwareError(Exception):
    """A refusal: the text is one line that says why."""


# --------------------------------------------------------------------------
# Small helpers
# --------------------------------------------------------------------------

def guid_text(raw):
    """Registry form (upper case) of a GUID stored in the UEFI layout."""
    return str(uuid.UUID(bytes_le=bytes(raw))).upper()


def guid_bytes(text):
    """The 16 bytes of a GUID in the UEFI layout from its registry form."""
    return uuid.UUID(text).bytes_le


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def sum8(data):
    return sum(data) & 0xFF


def checksum8(data):
    """The byte that makes data plus itself sum to zero."""
    return (-sum(data)) & 0xFF


def checksum16(data):
    """Sum of little-endian 16-bit words, modulo 2**16."""
    if len(data) % 2:
        data = bytes(data) + b"\0"
    return sum(struct.unpack_from(f"<{len(data) // 2}H", data)) & 0xFFFF


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def from_utf16z(data):
    end = 0
    while end + 1 < len(data) and (data[end] or data[end + 1]):
        end += 2
    return bytes(data[:end]).decode("utf-16-le", errors="replace")


def file_alignment(attributes):
    """Data alignment in bytes that a file's attributes ask for."""
    index = (attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3
    if attributes & FFS_ATTRIB_DATA_ALIGNMENT_2:
        return (128 << 10) << index                   # 128 KiB .. 16 MiB
    return (1, 16, 128, 512, 1024, 4096, 32768, 65536)[index]


def effective_state(stored, polarity):
    """The state bits as set, whatever the volume's erase polarity."""
    return (~stored & 0xFF) if polarity else stored


def stored_state(state, polarity):
    return (~state & 0xFF) if polarity else state


# --------------------------------------------------------------------------
# Sections
# --------------------------------------------------------------------------

@dataclasses.dataclass
class Section:
    type: int
    offset: int          # within the data that holds it
    header_size: int
    raw: bytes           # the whole section, header included

    @property
    def payload(self):
        return self.raw[self.header_size:]

    @property
    def type_name(self):
        return SECTION_TYPE_NAMES.get(self.type, f"0x{self.type:02X}")

    def guided(self):
        """(definition GUID, data offset, attributes) of a GUID-defined section."""
        p = self.payload
        if len(p) < 20:
            raise FirmwareError("a GUID-defined section is shorter than its header")
        guid = guid_text(p[:16])
        data_offset, attributes = struct.unpack_from("<HH", p, 16)
        if data_offset < self.header_size + 20 or data_offset > len(self.raw):
            raise FirmwareError(f"GUID-defined section {guid} has a data offset outside the section")
        return guid, data_offset, attributes


def section_header(section_type, payload_size):
    size = SECTION_HEADER_SIZE + payload_size
    if size < FFS_MAX_SMALL_SIZE:
        return struct.pack("<I", size | (section_type << 24))
    return struct.pack("<II", FFS_MAX_SMALL_SIZE | (section_type << 24), SECTION_HEADER2_SIZE + payload_size)


def build_section(section_type, payload):
    return section_header(section_type, len(payload)) + bytes(payload)


def parse_sections(data, where="a file"):
    """The sections of a sectioned file's data (or an encapsulation's),
    each on a 4-byte boundary."""
    sections = []
    at = 0
    while at < len(data):
        if len(data) - at < SECTION_HEADER_SIZE:
            if all(b == 0 for b in data[at:]) or all(b == 0xFF for b in data[at:]):
                break           # tail padding
            raise FirmwareError(f"{where}: a section header is cut off at offset {at:#x}")
        size = int.from_bytes(data[at:at + 3], "little")
        section_type = data[at + 3]
        header_size = SECTION_HEADER_SIZE
        if size == FFS_MAX_SMALL_SIZE:
            if len(data) - at < SECTION_HEADER2_SIZE:
                raise FirmwareError(f"{where}: a large section header is cut off at offset {at:#x}")
            size = struct.unpack_from("<I", data, at + 4)[0]
            header_size = SECTION_HEADER2_SIZE
        if size < header_size or at + size > len(data):
            raise FirmwareError(f"{where}: the section at offset {at:#x} has a size outside its file")
        sections.append(Section(section_type, at, header_size, bytes(data[at:at + size])))
        at = align_up(at + size, 4)
    return sections


def join_sections(sections_raw):
    """Section bytes laid one after another on 4-byte boundaries."""
    out = bytearray()
    for raw in sections_raw:
        out += b"\0" * (align_up(len(out), 4) - len(out))
        out += raw
    return bytes(out)


def ui_name(sections):
    for s in sections:
        if s.type == SECTION_USER_INTERFACE:
            return from_utf16z(s.payload)
    return None


# --------------------------------------------------------------------------
# Dependency expressions
# --------------------------------------------------------------------------

def depex_true():
    """The DXE dependency expression that always holds: TRUE, END."""
    return bytes([DEPEX_TRUE, DEPEX_END])


DEPEX_NAMES = {DEPEX_BEFORE: "BEFORE", DEPEX_AFTER: "AFTER", DEPEX_PUSH: "PUSH", DEPEX_AND: "AND",
               DEPEX_OR: "OR", DEPEX_NOT: "NOT", DEPEX_TRUE: "TRUE", DEPEX_FALSE: "FALSE",
               DEPEX_END: "END", DEPEX_SOR: "SOR"}


def check_dxe_depex(expr, where):
    """Refuses a DXE dependency expression the dispatcher could not
    evaluate: an unknown opcode, a GUID cut off, an operator without its
    operands, BEFORE, AFTER or SOR anywhere but first, or no END as the
    last byte with exactly one value left."""
    at = depth = 0
    while at < len(expr):
        op = expr[at]
        name = DEPEX_NAMES.get(op)
        if name is None:
            raise FirmwareError(f"{where}: the dependency expression has the unknown opcode {op:#04x} "
                                f"at offset {at:#x}")
        if op in (DEPEX_BEFORE, DEPEX_AFTER, DEPEX_SOR) and at != 0:
            raise FirmwareError(f"{where}: the dependency expression has {name} at offset {at:#x}, "
                                f"it may only come first")
        if op in (DEPEX_BEFORE, DEPEX_AFTER, DEPEX_PUSH):
            if at + 17 > len(expr):
                raise FirmwareError(f"{where}: the dependency expression's {name} at offset {at:#x} "
                                    f"is cut off before its GUID ends")
            at += 17
            if op == DEPEX_PUSH:
                depth += 1
            elif at != len(expr) - 1 or expr[at] != DEPEX_END:
                raise FirmwareError(f"{where}: the dependency expression's {name} is not followed by END "
                                    f"alone")
            else:
                return
            continue
        if op in (DEPEX_AND, DEPEX_OR, DEPEX_NOT):
            needed = 1 if op == DEPEX_NOT else 2
            if depth < needed:
                raise FirmwareError(f"{where}: the dependency expression's {name} at offset {at:#x} "
                                    f"lacks its operands")
            depth -= needed - 1
        elif op in (DEPEX_TRUE, DEPEX_FALSE):
            depth += 1
        elif op == DEPEX_END:
            if at != len(expr) - 1:
                raise FirmwareError(f"{where}: the dependency expression's END at offset {at:#x} is not its "
                                    f"last byte")
            if depth != 1:
                raise FirmwareError(f"{where}: the dependency expression leaves {depth} values at its END, "
                                    f"one expected")
            return
        at += 1
    raise FirmwareError(f"{where}: the dependency expression does not end in END")


# --------------------------------------------------------------------------
# LZMA GUID-defined sections
# --------------------------------------------------------------------------

LZMA_HEADER_SIZE = 13
LZMA_PROPERTIES_LIMIT = 9 * 5 * 5          # lc < 9, lp < 5, pb < 5
LZMA_MAX_DICTIONARY = 64 << 20             # the largest any encoder preset uses
LZMA_MAX_UNCOMPRESSED = 256 << 20          # far beyond the contents of any flash volume
LZMA_SIZE_UNKNOWN = 0xFFFFFFFFFFFFFFFF
LZMA_MIN_DICTIONARY = 4096                 # the smallest the encoder takes
LZMA_DECODER_MEMORY = 2 * LZMA_MAX_DICTIONARY


def lzma_properties(stream, where):
    """(lc, lp, pb, dictionary size) from the first five bytes of an LZMA
    stream, checked against what the decoder takes."""
    if len(stream) < 5:
        raise FirmwareError(f"{where}: the LZMA stream ({len(stream)} bytes) is shorter than its "
                            f"{LZMA_HEADER_SIZE}-byte header")
    props = stream[0]
    if props >= LZMA_PROPERTIES_LIMIT:
        raise FirmwareError(f"{where}: the LZMA properties byte {props:#04x} is out of range")
    lc, rest = props % 9, props // 9
    lp, pb = rest % 5, rest // 5
    if lc + lp > 4:
        raise FirmwareError(f"{where}: the LZMA properties lc={lc} lp={lp} pb={pb} are beyond what the "
                            f"decoder takes (lc + lp > 4)")
    dict_size = struct.unpack_from("<I", stream, 1)[0]
    if dict_size > LZMA_MAX_DICTIONARY:
        raise FirmwareError(f"{where}: the LZMA dictionary size {dict_size:#x} is absurd (more than "
                            f"{LZMA_MAX_DICTIONARY >> 20} MiB)")
    return lc, lp, pb, dict_size


def lzma_header(stream, where):
    """(lc, lp, pb, dictionary size, uncompressed size) of an LZMA stream,
    each checked against what a decoder can take before anything is
    allocated for it."""
    if len(stream) < LZMA_HEADER_SIZE:
        raise FirmwareError(f"{where}: the LZMA stream ({len(stream)} bytes) is shorter than its "
                            f"{LZMA_HEADER_SIZE}-byte header")
    lc, lp, pb, dict_size = lzma_properties(stream, where)
    size = struct.unpack_from("<Q", stream, 5)[0]
    if size == LZMA_SIZE_UNKNOWN:
        raise FirmwareError(f"{where}: the LZMA header gives no uncompressed size (the firmware's decoder "
                            f"needs it)")
    if size > LZMA_MAX_UNCOMPRESSED:
        raise FirmwareError(f"{where}: the LZMA header's uncompressed size {size:#x} is absurd (more than "
                            f"{LZMA_MAX_UNCOMPRESSED >> 20} MiB)")
    return lc, lp, pb, dict_size, size


def lzma_decompress(stream, where):
    """The data of an LZMA stream whose header verifies; no more than the
    header's size is ever produced."""
    size = lzma_header(stream, where)[4]
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE, memlimit=LZMA_DECODER_MEMORY)
    try:
        data = decoder.decompress(bytes(stream), max_length=size + 1)
    except lzma.LZMAError as e:
        raise FirmwareError(f"{where}: the LZMA stream does not decompress ({e})") from None
    if len(data) != size:
        more = "more than " if len(data) > size else ""
        raise FirmwareError(f"{where}: the LZMA stream holds {more}{len(data)} bytes, its header says {size}")
    return data


def lzma_compress(data, model, quick=False):
    """Compresses data with the properties of the stream model and its
    dictionary size (no larger than the data needs), and writes the real
    uncompressed size into the header: the firmware's decoder refuses the
    'size unknown' marker. The encoder's effort is the utmost (preset 9,
    extreme), or with quick the least (preset 1: faster, a larger stream;
    README.md gives the measured figures); the decoder reads either."""
    lc, lp, pb, dict_size = lzma_properties(model, "the LZMA stream to recompress")
    needed = LZMA_MIN_DICTIONARY
    while needed < len(data) and needed < dict_size:
        needed <<= 1
    dict_size = max(LZMA_MIN_DICTIONARY, min(dict_size, needed))
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 1 if quick else 9 | lzma.PRESET_EXTREME,
                "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}]
    stream = bytearray(lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters))
    struct.pack_into("<Q", stream, 5, len(data))
    return bytes(stream)


def build_guided_section(guid, attributes, data):
    header_size = SECTION_HEADER_SIZE if SECTION_HEADER_SIZE + 20 + len(data) < FFS_MAX_SMALL_SIZE \
        else SECTION_HEADER2_SIZE
    data_offset = header_size + 20
    payload = guid_bytes(guid) + struct.pack("<HH", data_offset, attributes) + bytes(data)
    return build_section(SECTION_GUID_DEFINED, payload)


# --------------------------------------------------------------------------
# Firmware files
# --------------------------------------------------------------------------

@dataclasses.dataclass
class FfsFile:
    raw: bytes           # header and data
    offset: int = 0      # within its volume

    @property
    def large(self):
        return bool(self.raw[19] & FFS_ATTRIB_LARGE_FILE)

    @property
    def header_size(self):
        return FFS_HEADER2_SIZE if self.large else FFS_HEADER_SIZE

    @property
    def name(self):
        return self.raw[:16]

    @property
    def guid(self):
        return guid_text(self.name)

    @property
    def type(self):
        return self.raw[18]

    @property
    def type_name(self):
        return FILE_TYPE_NAMES.get(self.type, f"0x{self.type:02X}")

    @property
    def attributes(self):
        return self.raw[19]

    @property
    def stored_state(self):
        return self.raw[23]

    @property
    def size(self):
        return len(self.raw)

    @property
    def data(self):
        return self.raw[self.header_size:]

    @property
    def alignment(self):
        return file_alignment(self.attributes)

    def sections(self):
        if self.type not in SECTIONED_FILE_TYPES:
            return []
        return parse_sections(self.data, f"file {self.guid}")

    def ui_name(self):
        try:
            return ui_name(self.sections())
        except FirmwareError:
            return None


def file_size_field(raw, at):
    """(size, header size) of the file header at raw[at:]."""
    size = int.from_bytes(raw[at + 20:at + 23], "little")
    if raw[at + 19] & FFS_ATTRIB_LARGE_FILE:
        return struct.unpack_from("<Q", raw, at + 24)[0], FFS_HEADER2_SIZE
    return size, FFS_HEADER_SIZE


def verify_file_checksums(raw, where):
    """Refuses a file whose header or data checksum does not verify."""
    header_size = FFS_HEADER2_SIZE if raw[19] & FFS_ATTRIB_LARGE_FILE else FFS_HEADER_SIZE
    header = bytearray(raw[:header_size])
    header[17] = 0      # IntegrityCheck.Checksum.File
    header[23] = 0      # State
    if sum8(header) != 0:
        raise FirmwareError(f"{where}: the header checksum does not verify")
    if raw[19] & FFS_ATTRIB_CHECKSUM:
        if sum8(raw[header_size:]) + raw[17] & 0xFF:
            raise FirmwareError(f"{where}: the data checksum does not verify")
    elif raw[17] != FFS_FIXED_CHECKSUM:
        raise FirmwareError(f"{where}: the file checksum is {raw[17]:#04x}, not the fixed 0xaa of a file "
                            f"without a data checksum")


def build_file(name, file_type, attributes, data, polarity=1):
    """A firmware file with valid checksums and the state of a valid file
    (erase polarity 1: the stored state byte is 0xF8)."""
    attributes &= ~FFS_ATTRIB_LARGE_FILE
    size = FFS_HEADER_SIZE + len(data)
    if size > FFS_MAX_SMALL_SIZE:
        attributes |= FFS_ATTRIB_LARGE_FILE
        size = FFS_HEADER2_SIZE + len(data)
        header = bytearray(bytes(name) + bytes(2) + bytes([file_type, attributes]) + b"\0\0\0\0"
                           + struct.pack("<Q", size))
    else:
        header = bytearray(bytes(name) + bytes(2) + bytes([file_type, attributes])
                           + size.to_bytes(3, "little") + b"\0")
    header[17] = checksum8(data) if attributes & FFS_ATTRIB_CHECKSUM else FFS_FIXED_CHECKSUM
    file_checksum = header[17]
    header[17] = 0
    header[16] = checksum8(header)
    header[17] = file_checksum
    header[23] = stored_state(STATE_VALID, polarity)
    return bytes(header) + bytes(data)


def rebuild_file(file, new_data, polarity):
    """The same file (name, type, attributes) holding new data."""
    return build_file(file.name, file.type, file.attributes, new_data, polarity)


def build_pad_file(size, polarity):
    """A pad file of exactly size bytes (at least a header)."""
    erased = b"\xff" if polarity else b"\0"
    return build_file(b"\xff" * 16, FV_FILETYPE_FFS_PAD, 0, erased * (size - FFS_HEADER_SIZE), polarity)


DRIVER_SECTION_TYPES = (SECTION_DXE_DEPEX, SECTION_PE32, SECTION_USER_INTERFACE, SECTION_VERSION)


def check_pe_image(pe, where):
    if len(pe) < 0x40 or pe[:2] != b"MZ":
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file (its PE32 section holds no PE image)")
    pe_at = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe_at + 4 > len(pe) or pe[pe_at:pe_at + 4] != b"PE\0\0":
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file (its PE32 section's image has no PE "
                            f"header at offset {pe_at:#x})")


def check_utf16z(payload, where, what):
    if len(payload) < 2 or len(payload) % 2 or payload[-2:] != b"\0\0":
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file (its {what} is no NUL-terminated "
                            f"UTF-16 text)")


def validate_driver_file(raw, where):
    """Refuses anything but one valid DRIVER firmware file: sizes, state,
    checksums, and exactly the sections a DXE driver carries: one PE32
    image, at most one DXE dependency expression (which must parse and end
    in END), user-interface and version section, and nothing else."""
    if len(raw) < FFS_HEADER_SIZE:
        raise FirmwareError(f"{where}: not a DRIVER firmware file (shorter than a file header)")
    if raw[19] & FFS_ATTRIB_LARGE_FILE and len(raw) < FFS_HEADER2_SIZE:
        raise FirmwareError(f"{where}: not a DRIVER firmware file (shorter than a large file's header)")
    size, header_size = file_size_field(raw, 0)
    if size != len(raw):
        raise FirmwareError(f"{where}: not a DRIVER firmware file (its header says {size} bytes, "
                            f"the file has {len(raw)})")
    if raw[18] != FV_FILETYPE_DRIVER:
        name = FILE_TYPE_NAMES.get(raw[18], f"0x{raw[18]:02X}")
        raise FirmwareError(f"{where}: not a DRIVER firmware file (its type is {name})")
    if effective_state(raw[23], 1) != STATE_VALID:
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file (state byte {raw[23]:#04x}, "
                            f"a valid file has 0xf8)")
    verify_file_checksums(raw, where)
    file = FfsFile(bytes(raw))
    sections = file.sections()
    counts = {}
    for s in sections:
        if s.type not in DRIVER_SECTION_TYPES:
            raise FirmwareError(f"{where}: not a valid DRIVER firmware file (a {s.type_name} section at data "
                                f"offset {s.offset:#x}: a driver carries DXE_DEPEX, PE32, USER_INTERFACE and "
                                f"VERSION sections only)")
        counts[s.type] = counts.get(s.type, 0) + 1
    if counts.get(SECTION_PE32, 0) != 1:
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file ({counts.get(SECTION_PE32, 0)} "
                            f"PE32 sections, one expected)")
    for t in (SECTION_DXE_DEPEX, SECTION_USER_INTERFACE, SECTION_VERSION):
        if counts.get(t, 0) > 1:
            raise FirmwareError(f"{where}: not a valid DRIVER firmware file (more than one "
                                f"{SECTION_TYPE_NAMES[t]} section)")
    for s in sections:
        if s.type == SECTION_PE32:
            check_pe_image(s.payload, where)
        elif s.type == SECTION_DXE_DEPEX:
            check_dxe_depex(s.payload, f"{where}: DXE_DEPEX section at data offset {s.offset:#x}")
        elif s.type == SECTION_USER_INTERFACE:
            check_utf16z(s.payload, where, "user-interface name")
        elif s.type == SECTION_VERSION:
            check_utf16z(s.payload[2:], where, "version text")
    return file


# --------------------------------------------------------------------------
# What a file given to the tool is
# --------------------------------------------------------------------------

FLASH_DESCRIPTOR_SIGNATURE = b"\x5a\xa5\xf0\x0f"      # at offset 16 of a flash-chip image
TEXT_KINDS = [
    # kind, what it is, a pattern that tells it (INF, DEC, DSC and FDF
    # specifications: the [Defines] names only that file kind has)
    ("inf", "an INF (module description)", r"^\s*INF_VERSION\s*="),
    ("dec", "a DEC (package declaration)", r"^\s*DEC_SPECIFICATION\s*="),
    ("dsc", "a DSC (platform description)", r"^\s*DSC_SPECIFICATION\s*="),
    ("fdf", "an FDF (flash description)", r"^\s*\[\s*(FV|FD|Rule)\.|^\s*FILE\s+\w+\s*=.*\{"),
]


@dataclasses.dataclass
class Kind:
    kind: str            # pe, te, inf, dec, dsc, fdf, text, depex, ffs, image, flash, unknown
    text: str            # what it is, as a message says it: "a PE32+ image"


def identify(raw):
    """What raw is, by its contents alone (never by the file's name): a PE
    or TE image, a text file the EDK II tools read, a bare dependency
    expression, a firmware file (its header's size is the file's), a
    flash-chip image with a descriptor, a firmware image (a volume header
    that holds), or unknown."""
    raw = bytes(raw)
    if raw[:2] == b"MZ" and len(raw) >= 0x40:
        pe = struct.unpack_from("<I", raw, 0x3C)[0]
        if raw[pe:pe + 4] == b"PE\0\0" and pe + 26 <= len(raw):
            magic = struct.unpack_from("<H", raw, pe + 24)[0]
            return Kind("pe", {0x20B: "a PE32+ image", 0x10B: "a PE32 image"}.get(magic, "a PE image"))
    if raw[:2] == b"VZ" and len(raw) >= 40:
        return Kind("te", "a TE image")
    large = len(raw) >= FFS_HEADER_SIZE and raw[19] & FFS_ATTRIB_LARGE_FILE
    if len(raw) >= (FFS_HEADER2_SIZE if large else FFS_HEADER_SIZE) and raw[18] in FILE_TYPE_NAMES \
            and file_size_field(raw, 0)[0] == len(raw):
        return Kind("ffs", f"a {FILE_TYPE_NAMES[raw[18]]} firmware file")
    if raw[16:20] == FLASH_DESCRIPTOR_SIGNATURE:
        return Kind("flash", "a whole flash-chip image (a flash descriptor at offset 0x10)")
    # A volume signature with the header revision after it (the volume
    # may be broken: what to give is the question here, not whether it holds).
    at = raw.find(FV_SIGNATURE, FV_SIGNATURE_OFFSET)
    if at >= 0 and at + 16 <= len(raw) and raw[at + 15] == FV_REVISION:
        return Kind("image", "a firmware image")
    if raw and b"\0" not in raw[:4096]:
        try:
            text = raw[:65536].decode("utf-8")
        except UnicodeDecodeError:
            text = None
        if text is not None:
            for kind, what, pattern in TEXT_KINDS:
                if re.search(pattern, text, re.MULTILINE | re.IGNORECASE):
                    return Kind(kind, what)
            if all(c.isprintable() or c in "\r\n\t" for c in text):
                return Kind("text", "a text file")
    if 0 < len(raw) < FFS_HEADER_SIZE:
        try:
            check_dxe_depex(raw, "")
            return Kind("depex", "a dependency expression (.depex)")
        except FirmwareError:
            pass
    return Kind("unknown", "")


# --------------------------------------------------------------------------
# Firmware volumes
# --------------------------------------------------------------------------

def looks_like_volume(buf, at):
    """True when buf[at:] starts with a volume header of a known file
    system; other '_FVH' byte strings are chance hits."""
    if at < 0 or len(buf) - at < FV_HEADER_SIZE + 8:
        return False
    if buf[at + FV_SIGNATURE_OFFSET:at + FV_SIGNATURE_OFFSET + 4] != FV_SIGNATURE:
        return False
    if guid_text(buf[at + 16:at + 32]) not in FILE_SYSTEMS:
        return False
    length = struct.unpack_from("<Q", buf, at + 32)[0]
    header_length = struct.unpack_from("<H", buf, at + 48)[0]
    return FV_HEADER_SIZE + 8 <= header_length < length <= len(buf) - at and header_length % 2 == 0


@dataclasses.dataclass
class Volume:
    raw: bytes
    files: list
    used_end: int        # end of the last file (where free space begins)
    where: str           # how the volume is named in messages

    @property
    def length(self):
        return len(self.raw)

    @property
    def attributes(self):
        return struct.unpack_from("<I", self.raw, 44)[0]

    @property
    def header_length(self):
        return struct.unpack_from("<H", self.raw, 48)[0]

    @property
    def polarity(self):
        return 1 if self.attributes & FVB2_ERASE_POLARITY else 0

    @property
    def max_alignment(self):
        return 1 << ((self.attributes & FVB2_ALIGNMENT_MASK) >> 16)

    @property
    def name(self):
        """The volume's name GUID from its extended header, if it has one."""
        ext = struct.unpack_from("<H", self.raw, 52)[0]
        if ext and ext + 20 <= self.length:
            return guid_text(self.raw[ext:ext + 16])
        return None

    @property
    def free(self):
        return self.length - align_up(self.used_end, 8)

    def find(self, guid):
        return next((f for f in self.files if f.guid == guid), None)

    def with_files_appended(self, new_files, room_label):
        """This volume with new files after its last file, each placed on
        the data alignment it asks for (a pad file fills a gap). The new
        files carry the state byte of erase polarity 1, as firmware files
        are shipped; a volume of polarity 0 gets the state inverted."""
        return self.with_files_updated({}, new_files, room_label)

    def with_files_updated(self, replacements, new_files, room_label):
        """This volume with each file whose GUID is a key of replacements
        replaced by that file where it is (in its place in the volume's
        order), and new_files appended as with_files_appended does. The
        files after the first one replaced keep their order and bytes but
        move; pad files among them are laid anew."""
        erased = b"\xff" if self.polarity else b"\0"
        if self.raw[align_up(self.used_end, 8):].strip(erased):
            raise FirmwareError(f"{self.where}: the space after the last file is not erased")

        def shipped(f):
            raw = f.raw
            if self.polarity == 0:
                raw = raw[:23] + bytes([stored_state(effective_state(raw[23], 1), 0)]) + raw[24:]
            return FfsFile(raw)

        first = next((i for i, f in enumerate(self.files)
                      if f.type != FV_FILETYPE_FFS_PAD and f.guid in replacements), None)
        if first is None:
            return self._laid_out(self.used_end, [shipped(f) for f in new_files], room_label)
        laid = []
        for f in self.files[first:]:
            if f.type == FV_FILETYPE_FFS_PAD:
                continue
            if f.guid in replacements:
                laid.append(shipped(replacements[f.guid]))
                continue
            if f.attributes & FFS_ATTRIB_FIXED:
                raise FirmwareError(f"{self.where}: file {f.guid} is fixed in place and would have to move")
            laid.append(FfsFile(f.raw))
        return self._laid_out(self.files[first].offset, laid + [shipped(f) for f in new_files], room_label)

    def with_file_replaced(self, index, new_raw, room_label):
        """This volume with file index replaced at its offset; the files
        after it move up or down (pad files among them are laid anew)."""
        old = self.files[index]
        moved = [FfsFile(new_raw)]
        for f in self.files[index + 1:]:
            if f.type == FV_FILETYPE_FFS_PAD:
                continue
            if f.attributes & FFS_ATTRIB_FIXED:
                raise FirmwareError(f"{self.where}: file {f.guid} is fixed in place and would have to move")
            moved.append(FfsFile(f.raw))
        return self._laid_out(old.offset, moved, room_label)

    def _laid_out(self, keep_end, files, room_label):
        """The volume's bytes up to keep_end, then files laid one after
        another, then erased space to the volume's end."""
        erased = 0xFF if self.polarity else 0x00
        out = bytearray(self.raw[:keep_end])
        for f in files:
            alignment = max(8, f.alignment)
            if alignment > self.max_alignment and not self.attributes & FVB2_WEAK_ALIGNMENT:
                raise FirmwareError(f"{self.where}: file {f.guid} asks for {alignment}-byte alignment, "
                                    f"the volume aligns to {self.max_alignment} at most")
            start = align_up(len(out), 8)
            header = f.header_size
            data_at = align_up(start + header, alignment)
            while data_at - header != start and data_at - header - start < FFS_HEADER_SIZE:
                data_at += alignment
            out += bytes([erased]) * (start - len(out))
            if data_at - header > start:
                out += build_pad_file(data_at - header - start, self.polarity)
            out += f.raw
        if len(out) > self.length:
            raise FirmwareError(f"no room in {room_label}: {len(out) - self.length} more bytes needed "
                                f"({self.free} bytes free)")
        out += bytes([erased]) * (self.length - len(out))
        return bytes(out)


FV_REVISION = 2
FV_BLOCK_MAP_OFFSET = FV_HEADER_SIZE
FV_MIN_HEADER_LENGTH = FV_HEADER_SIZE + 16     # one block-map entry and the terminating one
FV_EXT_HEADER_SIZE = 20                       # name GUID and size; entries follow


@dataclasses.dataclass
class VolumeHeader:
    length: int
    header_length: int
    attributes: int
    file_system: str
    ext_offset: int

    @property
    def readable(self):
        """True for the file systems whose files the tool reads."""
        return self.file_system in FILE_SYSTEMS


def check_volume_header(buf, at, room, where):
    """The header of the volume at buf[at:], after checking every field a
    reader relies on: signature, revision, header length, checksum, the
    block map against the volume's length, the extended header within the
    volume, and the volume within the room bytes its parent has for it."""
    if room < FV_MIN_HEADER_LENGTH or len(buf) - at < FV_MIN_HEADER_LENGTH:
        raise FirmwareError(f"{where}: the volume header is cut off ({min(room, len(buf) - at)} bytes left, "
                            f"a header has at least {FV_MIN_HEADER_LENGTH})")
    if buf[at + FV_SIGNATURE_OFFSET:at + FV_SIGNATURE_OFFSET + 4] != FV_SIGNATURE:
        raise FirmwareError(f"{where}: no volume signature (_FVH)")
    length, _, attributes, header_length, checksum, ext_offset, reserved, revision = \
        struct.unpack_from("<QIIHHHBB", buf, at + 32)
    if revision != FV_REVISION:
        raise FirmwareError(f"{where}: the volume header's revision is {revision}, not {FV_REVISION}")
    if header_length < FV_MIN_HEADER_LENGTH or header_length % 2 or header_length > min(room, len(buf) - at):
        raise FirmwareError(f"{where}: the volume header length {header_length:#x} is impossible")
    if checksum16(buf[at:at + header_length]) != 0:
        raise FirmwareError(f"{where}: the volume header checksum does not verify")
    if reserved != 0:
        raise FirmwareError(f"{where}: the volume header's reserved byte is {reserved:#04x}, not 0")
    if length > room:
        raise FirmwareError(f"{where}: the volume's length {length:#x} runs past the end of its parent "
                            f"({room:#x} bytes left)")
    if length < header_length:
        raise FirmwareError(f"{where}: the volume's length {length:#x} is less than its header's")
    # The block map: (number of blocks, block length) pairs up to a (0, 0) pair.
    covered = 0
    entry = at + FV_BLOCK_MAP_OFFSET
    while True:
        if entry + 8 > at + header_length:
            raise FirmwareError(f"{where}: the volume's block map has no terminating entry within the header")
        blocks, block_length = struct.unpack_from("<II", buf, entry)
        entry += 8
        if blocks == 0 and block_length == 0:
            break
        if blocks == 0 or block_length == 0:
            raise FirmwareError(f"{where}: the volume's block map entry at offset {entry - 8 - at:#x} "
                                f"has {blocks} blocks of {block_length} bytes")
        covered += blocks * block_length
    if entry != at + header_length:
        raise FirmwareError(f"{where}: the volume's block map ends at offset {entry - at:#x}, the header at "
                            f"{header_length:#x}")
    if covered != length:
        raise FirmwareError(f"{where}: the volume's block map covers {covered:#x} bytes, its length is "
                            f"{length:#x}")
    if attributes & FVB2_ALIGNMENT_MASK > 0x001F0000:
        raise FirmwareError(f"{where}: the volume's alignment attribute is out of range")
    if ext_offset:
        if ext_offset < header_length or ext_offset % 4 or ext_offset + FV_EXT_HEADER_SIZE > length:
            raise FirmwareError(f"{where}: the extended header offset {ext_offset:#x} lies outside the volume "
                                f"or in its header")
        ext_size = struct.unpack_from("<I", buf, at + ext_offset + 16)[0]
        if ext_size < FV_EXT_HEADER_SIZE or ext_offset + ext_size > length:
            raise FirmwareError(f"{where}: the extended header at offset {ext_offset:#x} has size {ext_size:#x}, "
                                f"which runs past the volume")
        e = ext_offset + FV_EXT_HEADER_SIZE
        while e < ext_offset + ext_size:
            if e + 4 > ext_offset + ext_size:
                raise FirmwareError(f"{where}: the extended header entry at offset {e:#x} is cut off")
            entry_size = struct.unpack_from("<H", buf, at + e)[0]
            if entry_size < 4 or e + entry_size > ext_offset + ext_size:
                raise FirmwareError(f"{where}: the extended header entry at offset {e:#x} has size "
                                    f"{entry_size:#x}, outside the extended header")
            e += entry_size
    file_system = guid_text(buf[at + 16:at + 32])
    if file_system not in FILE_SYSTEMS + CARRIED_FILE_SYSTEMS:
        raise FirmwareError(f"{where}: the volume's file system {file_system} is none the tool knows")
    return VolumeHeader(length, header_length, attributes, file_system, ext_offset)


def first_not(raw, start, end, value):
    """Offset of the first byte in raw[start:end] that is not value, or None."""
    segment = raw[start:end]
    rest = segment.lstrip(bytes([value]))
    return start + len(segment) - len(rest) if rest else None


def parse_volume(buf, at=0, where="the volume", room=None):
    """The volume at buf[at:] (within room bytes of its parent, by default
    the rest of buf) with its header and every file verified: sizes within
    the volume, state, header and data checksums, data alignment, and only
    erased bytes after the last file."""
    room = len(buf) - at if room is None else room
    header = check_volume_header(buf, at, room, where)
    if not header.readable:
        raise FirmwareError(f"{where}: the volume's file system {header.file_system} is not one the tool reads")
    length = header.length
    raw = bytes(buf[at:at + length])
    polarity = 1 if header.attributes & FVB2_ERASE_POLARITY else 0
    erased = 0xFF if polarity else 0x00
    large_allowed = header.file_system == FFS3_FILE_SYSTEM
    files = []
    offset = align_up(header.header_length, 8)
    used_end = header.header_length
    while offset < length:
        if length - offset < FFS_HEADER_SIZE or raw[offset:offset + FFS_HEADER_SIZE] == bytes([erased]) * 24:
            dirty = first_not(raw, offset, length, erased)
            if dirty is not None:
                raise FirmwareError(f"{where}: the free space from volume offset {offset:#x} is not erased "
                                    f"(byte {raw[dirty]:#04x} at offset {dirty:#x})")
            break
        state = effective_state(raw[offset + 23], polarity)
        label = f"{where}: file {guid_text(raw[offset:offset + 16])} at volume offset {offset:#x}"
        if state & ~0x3F or not state & EFI_FILE_HEADER_CONSTRUCTION:
            raise FirmwareError(f"{label}: state byte {raw[offset + 23]:#04x} is no state of a file")
        large = raw[offset + 19] & FFS_ATTRIB_LARGE_FILE
        if large and not large_allowed:
            raise FirmwareError(f"{label}: a large file in a volume of the second file system")
        if large and length - offset < FFS_HEADER2_SIZE:
            raise FirmwareError(f"{label}: the large file header is cut off by the end of the volume")
        size, header_size = file_size_field(raw, offset)
        if size < header_size or offset + size > length:
            raise FirmwareError(f"{label}: the file's size {size:#x} runs outside the volume")
        file_raw = raw[offset:offset + size]
        if state != STATE_VALID:
            # Under construction, marked for update, deleted: states of a
            # volume written in the field, never of a firmware image built
            # for a board, and readers differ on such files.
            raise FirmwareError(f"{label}: state byte {raw[offset + 23]:#04x} is not the state of a valid file "
                                f"({stored_state(STATE_VALID, polarity):#04x})")
        verify_file_checksums(file_raw, label)
        file = FfsFile(file_raw, offset)
        if file.type not in FILE_TYPE_NAMES:
            raise FirmwareError(f"{label}: file type {file.type:#04x} is none the standard defines")
        if (offset + header_size) % file.alignment:
            raise FirmwareError(f"{label}: the file's data is not on the {file.alignment}-byte boundary "
                                f"its attributes ask for")
        if file.alignment > 1 << ((header.attributes & FVB2_ALIGNMENT_MASK) >> 16):
            raise FirmwareError(f"{label}: the file asks for {file.alignment}-byte alignment, more than its "
                                f"volume's")
        if file.type == FV_FILETYPE_FFS_PAD:
            # Erased, but for the volume's extended header, which may lie in a pad file.
            ext_start = header.ext_offset
            ext_end = ext_start + struct.unpack_from("<I", raw, ext_start + 16)[0] if ext_start else 0
            data_end = offset + size
            dirty = first_not(raw, offset + header_size, min(max(ext_start, offset + header_size), data_end),
                              erased) if ext_start else first_not(raw, offset + header_size, data_end, erased)
            if ext_start and dirty is None:
                dirty = first_not(raw, max(ext_end, offset + header_size), data_end, erased)
            if dirty is not None:
                raise FirmwareError(f"{label}: the pad file holds data (byte {raw[dirty]:#04x} at volume offset "
                                    f"{dirty:#x})")
        files.append(file)
        used_end = offset + size
        offset = align_up(offset + size, 8)
    return Volume(raw, files, used_end, where)


def find_volumes(image):
    """Offsets of the volumes laid out in a flash image, each header
    verified, none overlapping another, with only erased bytes between
    them (a '_FVH' outside every volume is a volume header that must
    verify, not a chance hit)."""
    found = []
    end = 0
    at = image.find(FV_SIGNATURE, FV_SIGNATURE_OFFSET)
    while at >= 0:
        start = at - FV_SIGNATURE_OFFSET
        if start < end:
            raise FirmwareError(f"volume header at image offset {start:#x} overlaps the volume at image offset "
                                f"{found[-1]:#x}, which ends at {end:#x}")
        header = check_volume_header(image, start, len(image) - start, f"volume at image offset {start:#x}")
        alignment = 1 << ((header.attributes & FVB2_ALIGNMENT_MASK) >> 16)
        if start % alignment:
            raise FirmwareError(f"volume at image offset {start:#x}: not on the {alignment:#x}-byte boundary its "
                                f"attributes ask for")
        found.append(start)
        end = start + header.length
        # A volume header that verifies inside this volume but runs past
        # its end is the next volume, overrun; a volume held in a file
        # ends inside its parent.
        inner = image.find(FV_SIGNATURE, at + 1, end)
        while inner >= 0:
            try:
                inner_length = check_volume_header(image, inner - FV_SIGNATURE_OFFSET, len(image), "").length
            except FirmwareError:
                inner_length = 0
            if inner_length and inner - FV_SIGNATURE_OFFSET + inner_length > end:
                raise FirmwareError(f"volume at image offset {inner - FV_SIGNATURE_OFFSET:#x} overlaps the volume "
                                    f"at image offset {start:#x}, which ends at {end:#x}")
            inner = image.find(FV_SIGNATURE, inner + 1, end)
        at = image.find(FV_SIGNATURE, end)
    if not found:
        raise FirmwareError("not a firmware image (no firmware volume header found)")
    gap_start = 0
    for start in found + [len(image)]:
        gap = image[gap_start:start]
        if gap.strip(b"\xff") and gap.strip(b"\0"):
            raise FirmwareError(f"image offset {gap_start:#x}: the {len(gap)} bytes up to {start:#x} belong to no "
                                f"volume and are not erased")
        if start < len(image):
            gap_start = start + struct.unpack_from("<Q", image, start + 32)[0]
    return found


# --------------------------------------------------------------------------
# A whole image, verified, and the layout an output must keep
# --------------------------------------------------------------------------

@dataclasses.dataclass
class FileNode:
    file: FfsFile
    where: str
    leaves: list         # raw bytes of each section that is neither a volume nor LZMA-compressed
    volumes: list        # VolumeNode of each volume in the file's sections


@dataclasses.dataclass
class VolumeNode:
    where: str           # for messages
    label: str           # for listings: "at image offset 0x0", "in file G (LZMA section)"
    offset: int          # within the bytes that hold it
    header: VolumeHeader
    volume: object       # Volume, or None for a file system the tool does not read (kept byte for byte)
    raw: bytes
    files: list          # FileNode


@dataclasses.dataclass
class ImageLayout:
    size: int
    volumes: list        # VolumeNode of the image's volumes
    gaps: list           # (offset, bytes) between them


def verify_embedded_volumes(data, where, label):
    """Readers search raw data for volumes: each volume header in it (the
    signature after the GUID of a known file system) must verify as a
    volume, whole. The data itself is kept byte for byte."""
    hit = data.find(FV_SIGNATURE, FV_SIGNATURE_OFFSET)
    while hit >= 0:
        start = hit - FV_SIGNATURE_OFFSET
        if guid_text(data[start + 16:start + 32]) in FILE_SYSTEMS:
            node = verify_volume_tree(data, start, len(data) - start, f"{where}: volume at offset {start:#x}", label)
            hit = data.find(FV_SIGNATURE, start + node.header.length + FV_SIGNATURE_OFFSET)
        else:
            hit = data.find(FV_SIGNATURE, hit + 1)


def verify_volume_tree(buf, at, room, where, label):
    """The volume at buf[at:] and every volume inside it, all verified."""
    header = check_volume_header(buf, at, room, where)
    raw = bytes(buf[at:at + header.length])
    if not header.readable:
        return VolumeNode(where, label, at, header, None, raw, [])
    volume = parse_volume(buf, at, where, room)
    nodes = []
    for f in volume.files:
        node = FileNode(f, f"{where}: file {f.guid} at volume offset {f.offset:#x}", [], [])
        if f.type in SECTIONED_FILE_TYPES:
            _walk_sections(f.data, node.where, f"in file {f.guid}", node)
        elif f.type == FV_FILETYPE_RAW:
            verify_embedded_volumes(f.data, node.where, f"in file {f.guid}")
        nodes.append(node)
    return VolumeNode(where, label, at, header, volume, raw, nodes)


def check_executable(section, where):
    """Refuses a PE32, PIC or TE section whose image has no valid headers."""
    p = section.payload
    if section.type == SECTION_TE:
        if p[:2] != b"VZ":
            raise FirmwareError(f"{where}: the TE section holds no TE image")
        return
    if len(p) < 0x40 or p[:2] != b"MZ":
        raise FirmwareError(f"{where}: the section holds no DOS header")
    pe_at = struct.unpack_from("<I", p, 0x3C)[0]
    if pe_at + 26 > len(p) or p[pe_at:pe_at + 4] != b"PE\0\0":
        raise FirmwareError(f"{where}: the section's image has no PE header at offset {pe_at:#x}")
    if struct.unpack_from("<H", p, pe_at + 24)[0] not in (0x10B, 0x20B):
        raise FirmwareError(f"{where}: the section's image has no PE32 or PE32+ optional header")


SECTION_MIN_PAYLOAD = {SECTION_COMPRESSION: 5, SECTION_PIC: 0x40, SECTION_GUID_DEFINED: 20, SECTION_VERSION: 2,
                       SECTION_FREEFORM_SUBTYPE_GUID: 16, SECTION_USER_INTERFACE: 2, SECTION_TE: 40,
                       SECTION_DXE_DEPEX: 1, SECTION_PEI_DEPEX: 1, SECTION_MM_DEPEX: 1}


def _walk_sections(data, where, label, node):
    """Verifies each section by its type and walks into volumes and the
    encapsulations the tool reads; adds the rest to node.leaves."""
    sections = parse_sections(data, where)
    end = sections[-1].offset + len(sections[-1].raw) if sections else 0
    if end != len(data):
        raise FirmwareError(f"{where}: {len(data) - end} bytes at offset {end:#x} follow the last section")
    for s in sections:
        here = f"{where}, {s.type_name} section at offset {s.offset:#x}"
        if s.type not in SECTION_TYPE_NAMES:
            raise FirmwareError(f"{here}: no section type the standard defines")
        if len(s.payload) < SECTION_MIN_PAYLOAD.get(s.type, 0):
            raise FirmwareError(f"{here}: the section is too short for its type ({len(s.payload)} bytes after "
                                f"the header)")
        if s.type in (SECTION_PE32, SECTION_PIC, SECTION_TE):
            check_executable(s, here)
        elif s.type in (SECTION_DXE_DEPEX, SECTION_PEI_DEPEX, SECTION_MM_DEPEX):
            check_dxe_depex(s.payload, here)
        elif s.type == SECTION_FIRMWARE_VOLUME_IMAGE:
            node.volumes.append(verify_volume_tree(s.payload, 0, len(s.payload), f"{here}: volume", label))
            continue
        elif s.type == SECTION_DISPOSABLE:
            _walk_sections(s.payload, f"{here}, inside", label, node)
            continue
        elif s.type == SECTION_RAW:
            verify_embedded_volumes(s.payload, here, label)
        elif s.type == SECTION_COMPRESSION:
            uncompressed, method = struct.unpack_from("<IB", s.payload, 0)
            inner = s.payload[5:]
            if method == COMPRESSION_NONE:
                if uncompressed != len(inner):
                    raise FirmwareError(f"{here}: the uncompressed section says {uncompressed} bytes and holds "
                                        f"{len(inner)}")
                _walk_sections(inner, f"{here}, inside", label, node)
                continue
            if method != COMPRESSION_STANDARD:
                raise FirmwareError(f"{here}: compression type {method} is unknown")
            if len(inner) < 8:
                raise FirmwareError(f"{here}: the compressed data is shorter than its header")
            compressed, original = struct.unpack_from("<II", inner, 0)
            if compressed + 8 > len(inner) or original != uncompressed:
                raise FirmwareError(f"{here}: the compressed data's header ({compressed} bytes to {original}) does "
                                    f"not agree with the section ({len(inner)} bytes to {uncompressed})")
        elif s.type == SECTION_GUID_DEFINED:
            guid, data_offset, attributes = s.guided()
            inner = s.raw[data_offset:]
            if guid in (LZMA_CUSTOM_DECOMPRESS_GUID,) + OPAQUE_GUIDED_SECTIONS \
                    and not attributes & GUIDED_SECTION_PROCESSING_REQUIRED:
                raise FirmwareError(f"{here}: a compressed section without the processing-required attribute")
            if guid == LZMA_CUSTOM_DECOMPRESS_GUID:
                _walk_sections(lzma_decompress(inner, here), f"{here}, in its LZMA stream",
                               f"{label} (LZMA section)", node)
                continue
            if guid == CRC32_GUIDED_SECTION_GUID:
                if data_offset < s.header_size + 24:
                    raise FirmwareError(f"{here}: the CRC32 section has no room for its CRC")
                crc = struct.unpack_from("<I", s.raw, s.header_size + 20)[0]
                if binascii.crc32(inner) != crc:
                    raise FirmwareError(f"{here}: the CRC32 of the section's data does not verify")
            elif guid in OPAQUE_GUIDED_SECTIONS:
                node.leaves.append(s.raw)
                continue
            elif attributes & GUIDED_SECTION_PROCESSING_REQUIRED:
                raise FirmwareError(f"{here}: the section must be processed by a method ({guid}) the tool does "
                                    f"not know")
            _walk_sections(inner, f"{here}, inside", label, node)
            continue
        node.leaves.append(s.raw)


def verify_image(image):
    """The layout of a flash image after verifying every volume in it,
    every file of every volume the tool reads, and every section of those
    files down through firmware-volume and LZMA sections."""
    offsets = find_volumes(image)
    volumes = [verify_volume_tree(image, at, len(image) - at, f"volume at image offset {at:#x}",
                                  f"at image offset {at:#x}") for at in offsets]
    last = volumes[-1]
    top = last.files[-1].file if last.files else None
    if top is None or top.guid != VOLUME_TOP_FILE or top.offset + top.size != last.header.length:
        raise FirmwareError(f"{last.where}: the image's last volume does not end with the volume top file "
                            f"{VOLUME_TOP_FILE}, which holds the reset vector")
    gaps = []
    gap_start = 0
    for v in volumes + [None]:
        start = v.offset if v else len(image)
        if start > gap_start:
            gaps.append((gap_start, bytes(image[gap_start:start])))
        if v:
            gap_start = v.offset + v.header.length
    return ImageLayout(len(image), volumes, gaps)


def compare_layouts(before, after, inserted):
    """Refuses an image (after) that does not keep the layout of the one it
    was made from (before): every volume at the same offset with the same
    length, every file of it unchanged and in its order, except that the
    files holding volumes may change as those volumes do, pad files after
    them may be laid anew, and in the volume that holds the DXE core the
    inserted files (FfsFile) are there byte for byte as given: one of a
    GUID the input has there in that file's place (the files after it
    unchanged, in their order, moved), the others appended in the order
    given."""
    if before.size != after.size:
        raise FirmwareError(f"the output has {after.size} bytes, the input {before.size}")
    if [(v.offset, v.header.length) for v in before.volumes] != [(v.offset, v.header.length) for v in after.volumes]:
        raise FirmwareError("the output's volumes are not where the input has them")
    if before.gaps != after.gaps:
        raise FirmwareError("the output's bytes between volumes differ from the input's")
    placed = []
    for b, a in zip(before.volumes, after.volumes):
        _compare_volumes(b, a, inserted, placed)
    if sorted(f.guid for f in placed) != sorted(f.guid for f in inserted):
        raise FirmwareError(f"the output holds {len(placed)} of the {len(inserted)} files inserted")


def _compare_volumes(b, a, inserted, placed):
    if (b.offset, b.header.length, b.header.readable) != (a.offset, a.header.length, a.header.readable):
        raise FirmwareError(f"{a.where}: not where and as large as in the input")
    if b.volume is None or a.volume is None:
        if b.raw != a.raw:
            raise FirmwareError(f"{a.where}: a volume the tool does not read has changed")
        return
    if b.raw[:b.header.header_length] != a.raw[:a.header.header_length]:
        raise FirmwareError(f"{a.where}: the volume header differs from the input's")
    target = any(n.file.type == FV_FILETYPE_DXE_CORE for n in b.files)
    names = {f.guid for f in inserted} if target else set()
    holding = [n.file.offset for n in b.files if n.volumes]
    replaced = [n.file.offset for n in b.files if n.file.type != FV_FILETYPE_FFS_PAD and n.file.guid in names]
    cut = min(holding + replaced + [b.volume.used_end])

    def kept(nodes, limit):
        return [n for n in nodes if n.file.type != FV_FILETYPE_FFS_PAD or n.file.offset < limit]

    def others(nodes):
        return [n for n in kept(nodes, cut) if n.file.type == FV_FILETYPE_FFS_PAD or n.file.guid not in names]

    def order(nodes):
        return [n.file.guid for n in nodes if n.file.type != FV_FILETYPE_FFS_PAD]

    old, new = others(b.files), others(a.files)
    added = [n for n in a.files if n.file.type != FV_FILETYPE_FFS_PAD and n.file.guid in names]
    if len(old) != len(new):
        raise FirmwareError(f"{a.where}: holds {len(new)} of the input's files, the input {len(old)}")
    for nb, na in zip(old, new):
        fb, fa = nb.file, na.file
        if (fb.guid, fb.type) != (fa.guid, fa.type):
            raise FirmwareError(f"{na.where}: the input has file {fb.guid} ({fb.type_name}) there")
        if fb.offset < cut and fb.offset != fa.offset:
            raise FirmwareError(f"{na.where}: the file has moved from volume offset {fb.offset:#x}")
        if not nb.volumes:
            if fb.raw != fa.raw:
                raise FirmwareError(f"{na.where}: the file differs from the input's")
            continue
        if nb.leaves != na.leaves or len(nb.volumes) != len(na.volumes):
            raise FirmwareError(f"{na.where}: the file's sections differ from the input's")
        for vb, va in zip(nb.volumes, na.volumes):
            _compare_volumes(vb, va, inserted, placed)
    if added:
        given = {f.guid: f for f in inserted}
        appended = [n for n in added if n.file.guid not in order(b.files)]
        if new and appended and appended[0].file.offset < new[-1].file.offset:
            raise FirmwareError(f"{appended[0].where}: an inserted file lies before the input's last file")
        expected = order(b.files) + [f.guid for f in inserted if f.guid not in order(b.files)]
        if order(a.files) != expected:
            files = [n for n in a.files if n.file.type != FV_FILETYPE_FFS_PAD]
            moved = next((n for n, g in zip(files, expected) if n.file.guid != g), files[-1])
            raise FirmwareError(f"{moved.where}: file {moved.file.guid} is not where the volume's order puts it "
                                f"(a replaced file in its place, the files appended in the order given)")
        for n in added:
            f = given[n.file.guid]
            if n.file.raw[:23] + n.file.raw[24:] != f.raw[:23] + f.raw[24:] \
                    or effective_state(n.file.stored_state, a.volume.polarity) != STATE_VALID:
                raise FirmwareError(f"{n.where}: the inserted file differs from the one given")
            placed.append(n.file)
