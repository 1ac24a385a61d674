"""PI firmware storage: firmware volumes, firmware files and their sections.

Reads and writes the layouts of the PI standard's firmware storage volume
(firmware volume header and extended header, FFS files of the second and
third file system, leaf and encapsulation sections), with the checksums
the DXE core and flash tools check. Python 3 standard library only.

Every refusal is a FirmwareError whose text is one line saying why.
"""

import dataclasses
import lzma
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


# --------------------------------------------------------------------------
# LZMA GUID-defined sections
# --------------------------------------------------------------------------

LZMA_HEADER_SIZE = 13


def lzma_decompress(stream, where):
    if len(stream) < LZMA_HEADER_SIZE:
        raise FirmwareError(f"{where}: the LZMA stream is shorter than its header")
    size = struct.unpack_from("<Q", stream, 5)[0]
    try:
        data = lzma.decompress(stream, format=lzma.FORMAT_ALONE)
    except lzma.LZMAError as e:
        raise FirmwareError(f"{where}: the LZMA stream does not decompress ({e})") from None
    if size != 0xFFFFFFFFFFFFFFFF and size != len(data):
        raise FirmwareError(f"{where}: the LZMA stream holds {len(data)} bytes, its header says {size}")
    return data


def lzma_compress(data, model):
    """Compresses data with the properties and dictionary size of the
    stream model, and writes the real uncompressed size into the header:
    the firmware's decoder refuses the 'size unknown' marker."""
    props = model[0]
    lc, rest = props % 9, props // 9
    lp, pb = rest % 5, rest // 5
    dict_size = struct.unpack_from("<I", model, 1)[0]
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME,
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


def validate_driver_file(raw, where):
    """Refuses anything but one valid DRIVER firmware file: sizes, state,
    checksums, and sections holding one PE32 image and at most one DXE
    dependency expression, user-interface and version section."""
    if len(raw) < FFS_HEADER_SIZE:
        raise FirmwareError(f"{where}: not a DRIVER firmware file (shorter than a file header)")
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
        counts[s.type] = counts.get(s.type, 0) + 1
    if counts.get(SECTION_PE32, 0) != 1:
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file ({counts.get(SECTION_PE32, 0)} "
                            f"PE32 sections, one expected)")
    pe = next(s for s in sections if s.type == SECTION_PE32).payload
    if pe[:2] != b"MZ":
        raise FirmwareError(f"{where}: not a valid DRIVER firmware file (its PE32 section holds no PE image)")
    for t in (SECTION_DXE_DEPEX, SECTION_USER_INTERFACE, SECTION_VERSION):
        if counts.get(t, 0) > 1:
            raise FirmwareError(f"{where}: not a valid DRIVER firmware file (more than one "
                                f"{SECTION_TYPE_NAMES[t]} section)")
    return file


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
        erased = b"\xff" if self.polarity else b"\0"
        if self.raw[align_up(self.used_end, 8):].strip(erased):
            raise FirmwareError(f"{self.where}: the space after the last file is not erased")
        moved = []
        for f in new_files:
            raw = f.raw
            if self.polarity == 0:
                raw = raw[:23] + bytes([stored_state(effective_state(raw[23], 1), 0)]) + raw[24:]
            moved.append(FfsFile(raw))
        return self._laid_out(self.used_end, moved, room_label)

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


def parse_volume(buf, at=0, where="the volume"):
    """The volume at buf[at:], with its header checksum and every file's
    checksums verified."""
    if not looks_like_volume(buf, at):
        raise FirmwareError(f"{where}: not a firmware volume")
    length = struct.unpack_from("<Q", buf, at + 32)[0]
    raw = bytes(buf[at:at + length])
    header_length = struct.unpack_from("<H", raw, 48)[0]
    if checksum16(raw[:header_length]) != 0:
        raise FirmwareError(f"{where}: the volume header checksum does not verify")
    attributes = struct.unpack_from("<I", raw, 44)[0]
    polarity = 1 if attributes & FVB2_ERASE_POLARITY else 0
    erased = b"\xff" if polarity else b"\0"
    files = []
    offset = align_up(header_length, 8)
    used_end = header_length
    while offset + FFS_HEADER_SIZE <= length:
        if raw[offset:offset + FFS_HEADER_SIZE] == erased * FFS_HEADER_SIZE:
            break
        size, header_size = file_size_field(raw, offset)
        if size < header_size or offset + size > length:
            raise FirmwareError(f"{where}: the file at offset {offset:#x} has a size outside the volume")
        file_raw = raw[offset:offset + size]
        state = effective_state(raw[offset + 23], polarity)
        label = f"{where}: file {guid_text(file_raw[:16])}"
        if state & ~0x3F:
            raise FirmwareError(f"{label}: state byte {raw[offset + 23]:#04x} is no state of a file")
        top = 1 << (state.bit_length() - 1) if state else 0
        if top in (EFI_FILE_DATA_VALID, EFI_FILE_MARKED_FOR_UPDATE):
            verify_file_checksums(file_raw, label)
            files.append(FfsFile(file_raw, offset))
        # Otherwise a file under construction, with an invalid header, or
        # deleted: its space stays used and it is no part of the volume.
        used_end = offset + size
        offset = align_up(offset + size, 8)
    return Volume(raw, files, used_end, where)


def find_volumes(image):
    """Offsets of the volumes laid out in a flash image."""
    found = []
    at = image.find(FV_SIGNATURE)
    while at >= 0:
        start = at - FV_SIGNATURE_OFFSET
        if looks_like_volume(image, start):
            found.append(start)
            length = struct.unpack_from("<Q", image, start + 32)[0]
            at = image.find(FV_SIGNATURE, start + length)
        else:
            at = image.find(FV_SIGNATURE, at + 1)
    return found
