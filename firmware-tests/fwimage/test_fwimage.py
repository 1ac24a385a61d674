#!/usr/bin/env python3
"""Tests of the firmware-image tool (tools/fwimage).

SmallVolumes: flash images built here, a few KiB each, shaped like OVMF's
(a flash volume holding a volume-image file whose LZMA section holds the
DXE volume), for each refusal and for what an insertion must keep.

OvmfCrossCheck: the real OVMF_CODE_4M.fd with the driver and the two
fixture drivers inserted, read back by UEFIExtract (uefitool-cli), which
shares no code with the tool.

  test_fwimage.py [--ffs FILE.ffs ...] [unittest arguments]
"""

import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TOOL = REPO / "tools" / "fwimage" / "fwimage.py"
sys.path.insert(0, str(TOOL.parent))
sys.path.insert(0, str(REPO / "cmake"))
import pi  # noqa: E402
import FirmwareFile  # noqa: E402

FFS_FILES = []
OVMF_CODE = next((p for p in ("/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/ovmf/OVMF_CODE_4M.fd")
                  if os.path.exists(p)), None)

DXE_CORE_GUID = "D6A2CB7F-6A18-4E2F-B43B-9920A733700A"
OTHER_DRIVER_GUID = "11111111-2222-3333-4444-555555555555"
VOLUME_IMAGE_GUID = "9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"
NEW_A = "A0000000-0000-4000-8000-00000000000A"
NEW_B = "B0000000-0000-4000-8000-00000000000B"


# --------------------------------------------------------------------------
# Building small images
# --------------------------------------------------------------------------

def volume(files, size, polarity=1, alignment_log2=4):
    """A firmware volume (second file system) with files laid one after
    another on 8-byte boundaries."""
    attributes = (0x0000FEFF if polarity else 0x0000F7FF) | (alignment_log2 << 16)
    header = bytearray(bytes(16) + pi.guid_bytes(pi.FFS2_FILE_SYSTEM) + struct.pack("<Q", size) + b"_FVH"
                       + struct.pack("<IHHHBB", attributes, 0x48, 0, 0, 0, 2)
                       + struct.pack("<IIII", size // 0x1000 or 1, min(size, 0x1000), 0, 0))
    struct.pack_into("<H", header, 50, (-pi.checksum16(header)) & 0xFFFF)
    erased = b"\xff" if polarity else b"\0"
    out = bytearray(header)
    for f in files:
        out += erased * (pi.align_up(len(out), 8) - len(out)) + f
    assert len(out) <= size, "test volume too small"
    return bytes(out + erased * (size - len(out)))


def sectioned(guid, file_type, payload=b"MZ" + bytes(62), polarity=1):
    return pi.build_file(pi.guid_bytes(guid), file_type, pi.FFS_ATTRIB_CHECKSUM,
                         pi.build_section(pi.SECTION_PE32, payload), polarity)


def dxe_volume(extra=(), size=0x8000, polarity=1):
    return volume([sectioned(DXE_CORE_GUID, pi.FV_FILETYPE_DXE_CORE, polarity=polarity),
                   sectioned(OTHER_DRIVER_GUID, pi.FV_FILETYPE_DRIVER, polarity=polarity), *extra],
                  size, polarity)


def flash_image(dxe, flash_size=0x4000, room=None):
    """[flash volume: volume-image file { LZMA { raw pad, FV image: dxe } }]
    then a second volume, as in OVMF. With room, the flash volume is made
    just room bytes larger than its one file needs."""
    stream = pi.join_sections([pi.build_section(pi.SECTION_RAW, bytes(8)),
                               pi.build_section(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe)])
    model = bytes([0x5D]) + struct.pack("<I", 1 << 20)
    guided = pi.build_guided_section(pi.LZMA_CUSTOM_DECOMPRESS_GUID, pi.GUIDED_SECTION_PROCESSING_REQUIRED,
                                     pi.lzma_compress(stream, model))
    volume_file = pi.build_file(pi.guid_bytes(VOLUME_IMAGE_GUID), pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, 0, guided)
    if room is not None:
        flash_size = pi.align_up(0x48 + len(volume_file), 8) + room
    sec = volume([sectioned("DF1CCEF6-F301-4A63-9661-FC6030DCC880", pi.FV_FILETYPE_SECURITY_CORE)], 0x1000)
    return volume([volume_file], flash_size) + sec


def driver(guid, name="NewDriver", pe=b"MZ" + bytes(200)):
    return FirmwareFile.firmware_file(guid, pe, name, "1.0", pi.depex_true())


def with_byte(data, at, value):
    return data[:at] + bytes([value]) + data[at + 1:]


def run_tool(*args):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True, text=True)


def dxe_of(image):
    """The DXE volume inside a small image (flash volume at 0)."""
    flash = pi.parse_volume(image, 0)
    stream_section = pi.parse_sections(flash.files[0].data)[0]
    _, data_offset, _ = stream_section.guided()
    stream = pi.lzma_decompress(stream_section.raw[data_offset:], "test")
    fv = [s for s in pi.parse_sections(stream) if s.type == pi.SECTION_FIRMWARE_VOLUME_IMAGE][0]
    return pi.parse_volume(fv.payload, 0)


class SmallVolumes(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="fwimage-test-"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def insert(self, image, *files):
        """Runs the tool; returns (completed process, output path)."""
        image_path = self.write("in.fd", image)
        paths = [self.write(f"f{i}.ffs", f) for i, f in enumerate(files)]
        out = self.dir / "out.fd"
        return run_tool(image_path, *paths, "-o", out), out

    def test_refusals(self):
        """Each bad input: exit status 1, one line that says why, nothing
        written, input unchanged."""
        good = flash_image(dxe_volume())
        dxe = dxe_volume()
        core_header_checksum = 0x48 + 16
        core_data_checksum = 0x48 + 17
        other_driver_state = 0x48 + pi.align_up(len(sectioned(DXE_CORE_GUID, 5)), 8) + 23
        noisy_pe = b"MZ" + random.Random(7).randbytes(5000)
        cases = [
            ("not a firmware image", bytes(0x4000), [driver(NEW_A)], "not a firmware image"),
            ("flash volume header checksum", with_byte(good, 0x00, good[0x00] ^ 0x01), [driver(NEW_A)],
             "volume header checksum does not verify"),
            ("file header checksum inside the compressed volume",
             flash_image(with_byte(dxe, core_header_checksum, dxe[core_header_checksum] ^ 0x01)),
             [driver(NEW_A)], "header checksum does not verify"),
            ("file data checksum inside the compressed volume",
             flash_image(with_byte(dxe, core_data_checksum, dxe[core_data_checksum] ^ 0x01)),
             [driver(NEW_A)], "data checksum does not verify"),
            ("state byte that is no state of a file",
             flash_image(with_byte(dxe, other_driver_state, 0x07)), [driver(NEW_A)], "is no state of a file"),
            ("no DXE volume", flash_image(volume([sectioned(OTHER_DRIVER_GUID, pi.FV_FILETYPE_DRIVER)], 0x2000)),
             [driver(NEW_A)], "no DXE volume"),
            ("file GUID already present", good, [driver(OTHER_DRIVER_GUID)],
             f"file GUID {OTHER_DRIVER_GUID} is already present in the DXE volume"),
            ("file GUID given twice", good, [driver(NEW_A), driver(NEW_A, "Again")], "is given twice"),
            ("input of another file type", good,
             [sectioned(NEW_A, pi.FV_FILETYPE_APPLICATION)], "not a DRIVER firmware file (its type is APPLICATION)"),
            ("input cut short", good, [driver(NEW_A)[:-4]], "not a DRIVER firmware file (its header says"),
            ("input with a bad header checksum", good, [with_byte(driver(NEW_A), 16, driver(NEW_A)[16] ^ 1)],
             "header checksum does not verify"),
            ("input with the state byte of a volume of polarity 0", good, [with_byte(driver(NEW_A), 23, 0x07)],
             "not a valid DRIVER firmware file (state byte 0x07"),
            ("input without a PE32 section", good,
             [pi.build_file(pi.guid_bytes(NEW_A), pi.FV_FILETYPE_DRIVER, pi.FFS_ATTRIB_CHECKSUM,
                            pi.build_section(pi.SECTION_DXE_DEPEX, pi.depex_true()))], "0 PE32 sections"),
            ("no room in the DXE volume", flash_image(dxe_volume(size=0x1000)), [driver(NEW_A, pe=noisy_pe)],
             "no room in the DXE volume"),
            ("no room in the flash volume after recompression", flash_image(dxe_volume(), room=256),
             [driver(NEW_A, pe=noisy_pe)], "no room in the flash volume"),
        ]
        for what, image, files, reason in cases:
            with self.subTest(what):
                (self.dir / "out.fd").unlink(missing_ok=True)
                before = hashlib.sha256(image).hexdigest()
                done, out = self.insert(image, *files)
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(reason, lines[0])
                self.assertFalse(out.exists(), "an image was written")
                self.assertEqual(list(self.dir.glob(".out.fd.*")), [], "a partial image was left behind")
                self.assertEqual(hashlib.sha256((self.dir / "in.fd").read_bytes()).hexdigest(), before)

    def test_output_never_replaces_input(self):
        image = self.write("in.fd", flash_image(dxe_volume()))
        before = image.read_bytes()
        done = run_tool(image, self.write("a.ffs", driver(NEW_A)), "-o", image)
        self.assertEqual(done.returncode, 1)
        self.assertIn("would overwrite the input", done.stderr)
        self.assertEqual(image.read_bytes(), before)

    def test_insertion_keeps_everything_else(self):
        """Files go after the last file in the order given; every other
        byte outside the rebuilt chain is unchanged; the image keeps its
        size; the result verifies and lists the new files."""
        original = flash_image(dxe_volume())
        aligned = pi.build_file(pi.guid_bytes(NEW_B), pi.FV_FILETYPE_DRIVER,
                                pi.FFS_ATTRIB_CHECKSUM | (1 << 3),      # data on a 16-byte boundary
                                pi.build_section(pi.SECTION_PE32, b"MZ" + bytes(30)))
        done, out = self.insert(original, driver(NEW_A, "First"), aligned)
        self.assertEqual(done.returncode, 0, done.stderr)
        image = out.read_bytes()
        self.assertEqual(len(image), len(original))
        flash_length = pi.parse_volume(original, 0).length
        self.assertEqual(image[flash_length:], original[flash_length:], "the second volume changed")

        before, after = dxe_of(original), dxe_of(image)
        self.assertEqual([f.raw for f in after.files[:len(before.files)]], [f.raw for f in before.files])
        new = after.files[len(before.files):]
        self.assertEqual([f.guid for f in new if f.type != pi.FV_FILETYPE_FFS_PAD], [NEW_A, NEW_B])
        self.assertEqual([f.ui_name() for f in new if f.guid == NEW_A], ["First"])
        placed = after.find(NEW_B)
        self.assertEqual((placed.offset + placed.header_size) % 16, 0, "data not on its 16-byte boundary")
        self.assertEqual(new[0].offset, pi.align_up(before.used_end, 8), "not right after the last file")

        listed = run_tool("--list", out)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout, rf"{NEW_A}  DRIVER +First +{len(driver(NEW_A, 'First'))}\n")
        self.assertIn("placed " + NEW_A, done.stdout)

    def test_volume_of_erase_polarity_0(self):
        """A shipped file carries the state byte of polarity 1 (0xF8); in a
        volume of polarity 0 the state must be stored as 0x07."""
        done, out = self.insert(flash_image(dxe_volume(polarity=0)), driver(NEW_A))
        self.assertEqual(done.returncode, 0, done.stderr)
        placed = dxe_of(out.read_bytes()).find(NEW_A)
        self.assertIsNotNone(placed)
        self.assertEqual(placed.stored_state, 0x07)


# --------------------------------------------------------------------------
# The real OVMF image, read back by UEFIExtract
# --------------------------------------------------------------------------

REPORT_ROW = re.compile(r"^\s*(\w[\w ]*?)\s*\|\s*(.*?)\s*\|\s*(\S+)\s*\|\s*([0-9A-F]+)\s*\|\s*([0-9A-F]+)\s*\|\s*(-*)\s*(.*)$")


def uefiextract_report(image):
    """UEFIExtract's report rows: (type, subtype, size, crc32, depth, name)."""
    done = subprocess.run(["UEFIExtract", str(image), "report"], capture_output=True, text=True)
    rows = []
    for line in Path(str(image) + ".report.txt").read_text().splitlines()[1:]:
        m = REPORT_ROW.match(line)
        if m:
            rows.append((m.group(1), m.group(2), int(m.group(4), 16), m.group(5), len(m.group(6)), m.group(7)))
    return done.stdout + done.stderr, rows


class OvmfCrossCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if OVMF_CODE is None or shutil.which("UEFIExtract") is None or not FFS_FILES:
            raise RuntimeError("needs OVMF_CODE_4M.fd, UEFIExtract (run scripts/ensure-packages) and --ffs files")
        cls.dir = Path(tempfile.mkdtemp(prefix="fwimage-ovmf-"))
        cls.original = cls.dir / "OVMF_CODE_4M.fd"
        shutil.copy(OVMF_CODE, cls.original)
        cls.out = cls.dir / "with-driver.fd"
        cls.digest = hashlib.sha256(cls.original.read_bytes()).hexdigest()
        cls.done = run_tool(cls.original, *FFS_FILES, "-o", cls.out)
        cls.files = [pi.FfsFile(Path(f).read_bytes()) for f in FFS_FILES]
        if cls.done.returncode == 0:
            cls.messages, cls.rows = uefiextract_report(cls.out)
            _, cls.original_rows = uefiextract_report(cls.original)
            subprocess.run(["UEFIExtract", str(cls.out), "all"], capture_output=True, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)

    def test_input_unchanged_and_size_kept(self):
        self.assertEqual(hashlib.sha256(self.original.read_bytes()).hexdigest(), self.digest)
        self.assertEqual(self.out.stat().st_size, self.original.stat().st_size)

    def test_uefiextract_parses_without_complaint(self):
        self.assertEqual(self.messages.strip(), "")
        invalid = []
        for info in (Path(str(self.out) + ".dump")).rglob("info.txt"):
            invalid += [f"{info.parent.name}: {line}" for line in info.read_text(errors="replace").splitlines()
                        if "invalid" in line.lower()]
        self.assertEqual(invalid, [])

    def test_new_files_listed_with_name_and_sections(self):
        for f in self.files:
            with self.subTest(f.ui_name()):
                at = next(i for i, r in enumerate(self.rows) if r[0] == "File" and r[5].startswith(f.guid))
                file_row = self.rows[at]
                self.assertEqual((file_row[1], file_row[2]), ("DXE driver", f.size))
                self.assertTrue(file_row[5].endswith("| " + f.ui_name()), file_row)
                sections = [r[1] for r in self.rows[at + 1:at + 5]]
                self.assertEqual(sections, ["DXE dependency", "PE32 image", "UI", "Version"])
                dumped = next(Path(str(self.out) + ".dump").rglob(f"* {f.ui_name()}"))
                info = (dumped / "info.txt").read_text()
                self.assertRegex(info, r"Header checksum: [0-9A-F]+h, valid")
                self.assertRegex(info, r"Data checksum: [0-9A-F]+h, valid")
                self.assertIn("State: F8h", info)

    def test_every_other_file_unchanged(self):
        def files(rows, leave_out):
            return [r for r in rows if r[0] == "File" and not any(r[5].startswith(g) for g in leave_out)]
        rebuilt = [VOLUME_IMAGE_GUID]          # holds the recompressed stream
        self.assertEqual(files(self.rows, rebuilt + [f.guid for f in self.files]),
                         files(self.original_rows, rebuilt))

    def test_free_space_as_the_tool_reported(self):
        """The tool's free-space figures match UEFIExtract's free-space rows:
        the DXE volume (depth 6) and the flash volume (depth 2)."""
        free = {r[4]: r[2] for r in self.rows if r[0] == "Free space" and r[4] in (2, 6)}
        report = self.done.stdout
        dxe_after = int(re.search(r"DXE volume: \d+ bytes free before, (\d+) after", report).group(1))
        flash_after = int(re.search(r"at image offset 0x0: \d+ bytes free before, (\d+) after", report).group(1))
        self.assertEqual((free[6], free[2]), (dxe_after, flash_after))


def main():
    argv = [sys.argv[0]]
    args = iter(sys.argv[1:])
    for a in args:
        if a == "--ffs":
            FFS_FILES.append(next(args))
        else:
            argv.append(a)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
