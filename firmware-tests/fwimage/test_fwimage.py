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
import io
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fuzz_fwimage  # noqa: E402
from images import (DXE_CORE_GUID, NEW_A, NEW_B, OTHER_DRIVER_GUID, SEC_CORE_GUID, TOOL,  # noqa: E402
                    VOLUME_IMAGE_GUID, dxe_of, dxe_volume, driver, driver_of_sections, flash_image,
                    lzma_header_at, other_kinds, pi, sectioned, tiny_pe, volume, with_byte, with_bytes,
                    with_volume_field)
import fwimage  # noqa: E402

FFS_FILES = []
OVMF_CODE = fuzz_fwimage.OVMF_CODE
REGRESSIONS = Path(__file__).resolve().parent / "regressions"


def run_tool(*args, **kwargs):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True, text=True, **kwargs)


def with_data_checksum(raw):
    """A file with its data checksum computed again after an edit."""
    header_size = pi.FFS_HEADER2_SIZE if raw[19] & pi.FFS_ATTRIB_LARGE_FILE else pi.FFS_HEADER_SIZE
    return with_byte(raw, 17, pi.checksum8(raw[header_size:]))


SEC_AT = 0x4000          # the second volume of a small image


class SmallVolumes(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="fwimage-test-"))

    def tearDown(self):
        for p in self.dir.rglob("*"):
            if p.is_dir():
                p.chmod(0o755)
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def insert(self, image, *files, out=None, options=(), **kwargs):
        """Runs the tool; returns (completed process, output path)."""
        image_path = self.write("in.fd", image)
        paths = [self.write(f"f{i}.ffs", f) for i, f in enumerate(files)]
        out = self.dir / "out.fd" if out is None else out
        return run_tool(*options, image_path, *paths, "-o", out, **kwargs), out

    def assertRefused(self, done, reason, folder=None):
        """Exit status 1, one line that says why, nothing written."""
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith("fwimage: "), lines[0])
        self.assertIn(reason, lines[0])
        folder = folder or self.dir
        self.assertFalse((folder / "out.fd").exists(), "an image was written")
        self.assertEqual(list(folder.glob(".out.fd.*")), [], "a partial image was left behind")

    def test_refusals(self):
        """Each bad image or file to insert is refused, the input unchanged;
        a bad image is refused by --list as well."""
        good = flash_image(dxe_volume())
        dxe = dxe_volume()
        core_header_checksum = 0x48 + 16
        core_data_checksum = 0x48 + 17
        other_driver_state = 0x48 + pi.align_up(len(sectioned(DXE_CORE_GUID, 5)), 8) + 23
        noisy_pe = tiny_pe(random.Random(7).randbytes(5000))
        lzma_at = lzma_header_at(good)
        overrun = with_volume_field(with_volume_field(good, 0, 32, "<Q", 0x4800), 0, 0x38, "<II", (0x12, 0x400))
        top_at = len(good) - 64          # the volume top file, the last of the second volume

        def in_dxe(extra):
            return flash_image(dxe_volume([extra]))

        def file_of(section_type, payload):
            return pi.build_file(pi.guid_bytes(NEW_B), pi.FV_FILETYPE_FREEFORM, 0,
                                 pi.build_section(section_type, payload))
        retyped = bytearray(driver(NEW_A))
        retyped[pi.FFS_HEADER_SIZE + 3] = pi.SECTION_FIRMWARE_VOLUME_IMAGE
        image_cases = [
            ("not a firmware image", bytes(0x4000), "not a firmware image"),
            ("flash volume header checksum", with_byte(good, 0x00, good[0x00] ^ 0x01),
             "volume at image offset 0x0: the volume header checksum does not verify"),
            ("a bit of the second volume's header length flipped", with_byte(good, SEC_AT + 48, 0x48 ^ 0x02),
             "volume at image offset 0x4000: the volume header checksum does not verify"),
            ("image one byte short", good[:-1], "volume at image offset 0x4000: the volume's length 0x1000 runs past"),
            ("first volume run into the next (checksum and block map agree)", overrun,
             "volume at image offset 0x4000 overlaps the volume at image offset 0x0, which ends at 0x4800"),
            ("revision 1", with_volume_field(good, SEC_AT, 55, "<B", 1), "revision is 1, not 2"),
            ("block map that does not add up", with_volume_field(good, SEC_AT, 0x38, "<I", 2),
             "block map covers 0x2000 bytes, its length is 0x1000"),
            ("extended header past the volume", with_volume_field(good, SEC_AT, 52, "<H", 0xFF8),
             "extended header offset 0xff8 lies outside the volume"),
            ("bytes between volumes that are not erased", good + b"\xff" * 15 + b"\x01",
             "image offset 0x5000: the 16 bytes up to 0x5010 belong to no volume and are not erased"),
            ("volume signature destroyed", with_byte(good, SEC_AT + 40, ord("X")), "belong to no volume"),
            ("LZMA dictionary of 1 GiB", with_bytes(good, lzma_at + 1, struct.pack("<I", 1 << 30)),
             "the LZMA dictionary size 0x40000000 is absurd"),
            ("LZMA dictionary of 4 GiB", with_bytes(good, lzma_at + 1, struct.pack("<I", 0xFFFFFFFF)),
             "the LZMA dictionary size 0xffffffff is absurd"),
            ("LZMA uncompressed size unknown", with_bytes(good, lzma_at + 5, b"\xff" * 8), "no uncompressed size"),
            ("LZMA uncompressed size one more than the stream holds",
             with_bytes(good, lzma_at + 5, struct.pack("<Q", len(pi.join_sections(
                 [pi.build_section(pi.SECTION_RAW, bytes(8)),
                  pi.build_section(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe)])) + 1)),
             "the LZMA stream does not decompress"),
            ("LZMA properties out of range", with_byte(good, lzma_at, 225), "properties byte 0xe1 is out of range"),
            ("file header checksum inside the compressed volume",
             flash_image(with_byte(dxe, core_header_checksum, dxe[core_header_checksum] ^ 0x01)),
             "header checksum does not verify"),
            ("file data checksum inside the compressed volume",
             flash_image(with_byte(dxe, core_data_checksum, dxe[core_data_checksum] ^ 0x01)),
             "data checksum does not verify"),
            ("state byte that is no state of a file", flash_image(with_byte(dxe, other_driver_state, 0x07)),
             "is no state of a file"),
            ("data in the free space of the DXE volume", flash_image(with_byte(dxe, 0x7FF0, 0x00)),
             "the free space from volume offset"),
            # Classes the fuzz harness found carried into an output that UEFIExtract then refused.
            ("PE32 section in the image without a PE header",
             in_dxe(sectioned(NEW_B, pi.FV_FILETYPE_DRIVER, payload=b"MZ" + bytes(62))), "has no PE header"),
            ("pad file holding data",
             in_dxe(pi.build_file(b"\xff" * 16, pi.FV_FILETYPE_FFS_PAD, 0, b"\xff" * 8 + b"data")),
             "the pad file holds data (byte 0x64"),
            ("volume top file renamed (header checksum kept)",
             with_bytes(good, top_at, [good[top_at] + 1] + list(good[top_at + 1:top_at + 16]) + [good[top_at + 16] - 1]),
             "the image's last volume does not end with the volume top file"),
            ("file system GUID changed", with_volume_field(good, SEC_AT, 31, "<B", 0), "is none the tool knows"),
            ("file of a type the standard does not define",
             in_dxe(pi.build_file(pi.guid_bytes(NEW_B), 0x7F, 0, bytes(8))),
             "file type 0x7f is none the standard defines"),
            ("section of a type the standard does not define", in_dxe(file_of(0x1D, b"abcd")),
             "0x1D section at offset 0x0: no section type the standard defines"),
            ("section too short for its type", in_dxe(file_of(pi.SECTION_FREEFORM_SUBTYPE_GUID, bytes(8))),
             "too short for its type"),
            ("compression section of an unknown method", in_dxe(file_of(pi.SECTION_COMPRESSION,
                                                                         struct.pack("<IB", 4, 7) + b"abcd")),
             "compression type 7 is unknown"),
            ("GUID-defined section of an unknown method that must be processed",
             in_dxe(pi.build_file(pi.guid_bytes(NEW_B), pi.FV_FILETYPE_FREEFORM, 0,
                                  pi.build_guided_section(NEW_B, pi.GUIDED_SECTION_PROCESSING_REQUIRED, b"junk"))),
             f"must be processed by a method ({NEW_B})"),
            ("LZMA section without the processing-required attribute", with_byte(good, 0x48 + 24 + 4 + 18, 0),
             "a compressed section without the processing-required attribute"),
        ]
        file_cases = [
            ("no DXE volume", flash_image(volume([sectioned(OTHER_DRIVER_GUID, pi.FV_FILETYPE_DRIVER)], 0x2000)),
             [driver(NEW_A)], "no DXE volume"),
            ("file GUID already present", good, [driver(OTHER_DRIVER_GUID)],
             f"file GUID {OTHER_DRIVER_GUID} is already present in the DXE volume (as an unnamed file, at volume "
             f"offset 0x1b0): give --replace to put the new file in its place"),
            ("file GUID given twice", good, [driver(NEW_A), driver(NEW_A, "Again")], "is given twice"),
            ("input of another file type", good,
             [sectioned(NEW_A, pi.FV_FILETYPE_APPLICATION)], "not a DRIVER firmware file (its type is APPLICATION)"),
            ("input cut short", good, [driver(NEW_A)[:-4]], "not a DRIVER firmware file (its header says"),
            ("input with a bad header checksum", good, [with_byte(driver(NEW_A), 16, driver(NEW_A)[16] ^ 1)],
             "header checksum does not verify"),
            ("input with the state byte of a volume of polarity 0", good, [with_byte(driver(NEW_A), 23, 0x07)],
             "not a valid DRIVER firmware file (state byte 0x07"),
            ("input without a PE32 section", good,
             [driver_of_sections(NEW_A, [(pi.SECTION_DXE_DEPEX, pi.depex_true())])], "0 PE32 sections"),
            ("input whose PE32 section holds no PE header", good, [driver(NEW_A, pe=b"MZ" + bytes(200))],
             "has no PE header"),
            ("dependency expression without END", good, [driver(NEW_A, depex=bytes([pi.DEPEX_TRUE]))],
             "does not end in END"),
            ("dependency expression with AND lacking an operand", good,
             [driver(NEW_A, depex=bytes([pi.DEPEX_TRUE, pi.DEPEX_AND, pi.DEPEX_END]))], "lacks its operands"),
            ("dependency expression with a PUSH cut off", good,
             [driver(NEW_A, depex=bytes([pi.DEPEX_PUSH]) + bytes(8) + bytes([pi.DEPEX_END]))], "is cut off"),
            ("section of an unknown type", good,
             [driver_of_sections(NEW_A, [(pi.SECTION_PE32, tiny_pe()), (0x42, b"junk")])],
             "a 0x42 section at data offset"),
            ("first section retyped as a firmware-volume section holding junk", good,
             [with_data_checksum(bytes(retyped))], "a FIRMWARE_VOLUME_IMAGE section at data offset 0x0"),
            ("no room in the DXE volume", flash_image(dxe_volume(size=0x1000)), [driver(NEW_A, pe=noisy_pe)],
             "no room in the DXE volume"),
            ("no room in the flash volume after recompression", flash_image(dxe_volume(), room=256),
             [driver(NEW_A, pe=noisy_pe)], "no room in the flash volume"),
        ]
        fixed_after = flash_image(dxe_volume([pi.build_file(pi.guid_bytes(NEW_B), pi.FV_FILETYPE_DRIVER,
                                                            pi.FFS_ATTRIB_CHECKSUM | pi.FFS_ATTRIB_FIXED,
                                                            pi.build_section(pi.SECTION_PE32, tiny_pe()))]))
        replace_cases = [
            ("--replace of a file that is not a DRIVER", good, [driver(DXE_CORE_GUID)],
             f"file GUID {DXE_CORE_GUID} is already present in the DXE volume as a DXE_CORE file (as an unnamed "
             f"file, at volume offset 0x48): --replace replaces DRIVER files only"),
            ("--replace that would move a file fixed in place", fixed_after, [driver(OTHER_DRIVER_GUID)],
             f"file {NEW_B} is fixed in place and would have to move"),
            ("--replace with a larger file than the DXE volume has room for", flash_image(dxe_volume(size=0x1000)),
             [driver(OTHER_DRIVER_GUID, pe=noisy_pe)], "no room in the DXE volume"),
        ]
        cases = [(what, image, [driver(NEW_A)], reason, ()) for what, image, reason in image_cases] + \
            [(*case, ()) for case in file_cases] + [(*case, ("--replace",)) for case in replace_cases]
        for what, image, files, reason, options in cases:
            with self.subTest(what):
                (self.dir / "out.fd").unlink(missing_ok=True)
                before = hashlib.sha256(image).hexdigest()
                done, out = self.insert(image, *files, options=options)
                self.assertRefused(done, reason)
                self.assertEqual(hashlib.sha256((self.dir / "in.fd").read_bytes()).hexdigest(), before)
        for what, image, reason in image_cases:
            with self.subTest("--list: " + what):
                listed = run_tool("--list", self.write("in.fd", image))
                self.assertRefused(listed, reason)
                self.assertEqual(listed.stdout, "")

    def test_other_kinds_of_file_named(self):
        """A file of another kind given where a firmware file or a firmware
        image is wanted (or the two the other way round) is named in one
        line, with what to give instead."""
        image, ffs = flash_image(dxe_volume()), driver(NEW_A)
        give_ffs = "not a firmware file: give the .ffs built beside it"
        give_driver = "not a firmware file: give the driver's .ffs (a DRIVER firmware file)"
        as_file = {
            "pe": f"is a PE32+ image, {give_ffs}",
            "te": f"is a TE image, {give_ffs}",
            "inf": f"is an INF (module description), {give_ffs}",
            "depex": f"is a dependency expression (.depex), {give_ffs}",
            "dec": f"is a DEC (package declaration), {give_driver}",
            "dsc": f"is a DSC (platform description), {give_driver}",
            "fdf": f"is an FDF (flash description), {give_driver}",
            "text": f"is a text file, {give_driver}",
            "image": "is a firmware image, not a firmware file: give one image, first, and the .ffs files after it",
            "flash": "is a whole flash-chip image (a flash descriptor at offset 0x10), not a firmware file: give the "
                     ".ffs files after the image",
        }
        cut_out = "is a whole flash-chip image (a flash descriptor at offset 0x10): cut out its BIOS region"
        kinds = dict(other_kinds())
        rows = [(f"{kind} as a file to insert", image, [raw], f"f0.ffs: {as_file[kind]}")
                for kind, raw in kinds.items()]
        for kind, raw in [*kinds.items(), ("ffs", ffs)]:
            if kind == "image":
                continue
            what = pi.identify(raw).text
            if kind == "flash":
                wanted = listed = cut_out
            elif kind == "ffs":
                wanted = (f"is {what}, not a firmware image: give the platform's firmware image (.fd) first, "
                          f"then the .ffs files")
                listed = f"is {what}, not a firmware image: --list reads a whole firmware image (.fd)"
            else:
                wanted = (f"is {what}, not a firmware image: give the platform's firmware image (.fd), then the "
                          f"driver's .ffs")
                listed = f"is {what}, not a firmware image: --list reads a whole firmware image (.fd)"
            rows.append((f"{kind} as the image", raw, [ffs], f"in.fd: {wanted}"))
            rows.append((f"--list of {kind}", raw, None, f"in.fd: {listed}"))
        rows.append(("image and firmware file the other way round", ffs, [image],
                     f"in.fd: is a DRIVER firmware file and {self.dir / 'f0.ffs'} a firmware image: give the image "
                     f"first, then the .ffs files"))
        for what, first, files, reason in rows:
            with self.subTest(what):
                if files is None:
                    done = run_tool("--list", self.write("in.fd", first))
                else:
                    done, _ = self.insert(first, *files)
                self.assertRefused(done, reason)
                self.assertEqual(done.stdout, "")
        # The .ffs beside a .efi given in its place is named.
        efi, beside = self.write("Driver.efi", kinds["pe"]), self.write("Driver.ffs", ffs)
        done = run_tool(self.write("in.fd", image), efi, "-o", self.dir / "out.fd")
        self.assertRefused(done, f"{efi}: is a PE32+ image, {give_ffs} ({beside})")

    def test_unreadable_input(self):
        image, ffs = self.write("in.fd", flash_image(dxe_volume())), self.write("a.ffs", driver(NEW_A))
        missing = self.dir / "missing.ffs"
        for what, args in [("image", [missing, ffs]), ("file to insert", [image, missing])]:
            with self.subTest(what):
                done = run_tool(*args, "-o", self.dir / "out.fd")
                self.assertRefused(done, f"{missing}: cannot be read (No such file or directory)")

    def test_usage_errors(self):
        image = self.write("in.fd", flash_image(dxe_volume()))
        ffs = self.write("a.ffs", driver(NEW_A))
        for args, reason in [
            (["--list", image, ffs], "give either --list IMAGE, or IMAGE FILE.ffs... -o OUT"),
            ([image, ffs], "give either --list IMAGE, or IMAGE FILE.ffs... -o OUT"),
            ([image, "-o", self.dir / "out.fd"], "give either --list IMAGE, or IMAGE FILE.ffs... -o OUT"),
            (["--list", "--quick", image], "--quick is for an insertion, not for --list"),
            (["--list", "--replace", image], "--replace is for an insertion, not for --list"),
        ]:
            with self.subTest(args=[str(a) for a in args]):
                done = run_tool(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(reason, done.stderr.splitlines()[-1])
                self.assertFalse((self.dir / "out.fd").exists())

    def test_replace_in_place(self):
        """--replace puts the new file where the file of its GUID was: the
        files before it unchanged where they were, those after it unchanged
        and in their order (an aligned one still aligned), files of new
        GUIDs appended; the report names what it replaced."""
        aligned = pi.build_file(pi.guid_bytes(NEW_B), pi.FV_FILETYPE_DRIVER, pi.FFS_ATTRIB_CHECKSUM | (1 << 3),
                                pi.build_section(pi.SECTION_PE32, tiny_pe()))          # data on 16 bytes
        original = flash_image(dxe_volume([aligned]))
        before = dxe_of(original)
        old = before.find(OTHER_DRIVER_GUID)
        for size in (0, 8, 300):
            with self.subTest(f"a PE image of {size} more bytes"):
                new = driver(OTHER_DRIVER_GUID, "Replacement", pe=tiny_pe(bytes(size)))
                done, out = self.insert(original, driver(NEW_A, "Added"), new, options=["--replace"])
                self.assertEqual(done.returncode, 0, done.stderr)
                after = dxe_of(out.read_bytes())
                files = [f for f in after.files if f.type != pi.FV_FILETYPE_FFS_PAD]
                self.assertEqual([f.guid for f in files], [DXE_CORE_GUID, OTHER_DRIVER_GUID, NEW_B, NEW_A])
                self.assertEqual((files[0].raw, files[0].offset), (before.files[0].raw, before.files[0].offset))
                self.assertEqual((files[1].raw, files[1].offset), (new, old.offset))
                self.assertEqual(files[2].raw, aligned)
                self.assertEqual((files[2].offset + files[2].header_size) % 16, 0, "no longer aligned")
                self.assertIn(f"replaced {OTHER_DRIVER_GUID} Replacement: {len(new)} bytes (was {old.size}) at "
                              f"offset {old.offset:#x} of the DXE volume", done.stdout)
                self.assertIn(f"placed {NEW_A} Added:", done.stdout)
                self.assertEqual(run_tool("--list", out).returncode, 0)

    def test_replace_verified_as_an_insertion(self):
        """An image made wrongly by a replacement is caught on read-back:
        the new file put at the end instead of in its place, or a file
        after it dropped."""
        def at_the_end(volume, replacements, new_files, label):
            kept = [f for f in volume.files if f.type != pi.FV_FILETYPE_FFS_PAD and f.guid not in replacements]
            return volume._laid_out(0x48, kept + list(replacements.values()) + list(new_files), label)

        def one_dropped(volume, replacements, new_files, label):
            return volume._laid_out(volume.find(OTHER_DRIVER_GUID).offset,
                                    list(replacements.values()) + list(new_files), label)

        image = self.write("in.fd", flash_image(dxe_volume([driver(NEW_B)])))
        ffs = self.write("a.ffs", driver(OTHER_DRIVER_GUID, "Replacement"))
        real = pi.Volume.with_files_updated
        for wrong, reason in [
            (at_the_end, f"file {NEW_B} is not where the volume's order puts it"),
            (one_dropped, "holds 1 of the input's files, the input 2"),
        ]:
            with self.subTest(wrong.__name__):
                pi.Volume.with_files_updated = wrong
                try:
                    stderr = io.StringIO()
                    with redirect_stderr(stderr), redirect_stdout(io.StringIO()):
                        status = fwimage.main(["--replace", str(image), str(ffs), "-o", str(self.dir / "out.fd")])
                finally:
                    pi.Volume.with_files_updated = real
                self.assertEqual(status, 1)
                self.assertEqual(len(stderr.getvalue().splitlines()), 1, stderr.getvalue())
                self.assertIn("the image made does not verify, nothing written", stderr.getvalue())
                self.assertIn(reason, stderr.getvalue())
                self.assertFalse((self.dir / "out.fd").exists())

    def test_output_refusals(self):
        """An output that cannot be written there is one line, not a
        traceback, and nothing is left behind."""
        image, files = flash_image(dxe_volume()), [driver(NEW_A)]
        (self.dir / "folder.fd").mkdir()
        locked = self.dir / "locked"
        locked.mkdir(mode=0o500)
        # Permissions do not stop root; a sysfs folder refuses new files to anyone.
        unwritable = locked if os.geteuid() != 0 else Path("/sys")
        for what, out, reason, folder in [
            ("folder missing", self.dir / "missing" / "out.fd", "does not exist", self.dir / "missing"),
            ("a file where the folder should be", self.dir / "in.fd" / "out.fd", "is not a folder", self.dir),
            ("folder that cannot be written", unwritable / "out.fd", "cannot be written", unwritable),
            ("output path is a folder", self.dir / "folder.fd", "is a folder", self.dir),
            ("output path is a device", Path("/dev/null"), "exists and is not a regular file", self.dir),
        ]:
            with self.subTest(what):
                done, _ = self.insert(image, *files, out=out)
                self.assertRefused(done, reason, folder if folder.exists() else self.dir)
                self.assertEqual(list(self.dir.glob(".*")), [])

    def test_output_mode(self):
        """A new output gets the mode the umask leaves of 0666; an output that
        exists is replaced and keeps its mode."""
        image, files = flash_image(dxe_volume()), [driver(NEW_A)]
        for umask, mode in [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)]:
            with self.subTest(umask=oct(umask)):
                out = self.dir / f"new-{umask:o}.fd"
                done, _ = self.insert(image, *files, out=out, umask=umask)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(stat.S_IMODE(out.stat().st_mode), mode)
        existing = self.write("existing.fd", b"old contents")
        existing.chmod(0o640)
        done, _ = self.insert(image, *files, out=existing, umask=0o077)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(stat.S_IMODE(existing.stat().st_mode), 0o640)
        self.assertEqual(len(existing.read_bytes()), len(image))

    def test_read_back_mismatch_leaves_nothing(self):
        """An image made wrongly (here a file of the second volume changed,
        its checksums made to verify) is caught when the written output is
        read back: refused, no file left, an existing output untouched."""
        image = flash_image(dxe_volume())
        sec_file = SEC_AT + 0x48
        real_insert = fwimage.insert_files

        def wrong_insert(data, files):
            out, report, layout = real_insert(data, files)
            size = len(sectioned(SEC_CORE_GUID, pi.FV_FILETYPE_SECURITY_CORE))
            raw = with_byte(out[sec_file:sec_file + size], size - 1, 0x5A)
            return with_bytes(out, sec_file, with_data_checksum(raw)), report, layout

        image_path = self.write("in.fd", image)
        ffs = self.write("a.ffs", driver(NEW_A))
        existing = self.write("out.fd", b"the old output")
        fwimage.insert_files = wrong_insert
        try:
            stderr = io.StringIO()
            with redirect_stderr(stderr), redirect_stdout(io.StringIO()):
                status = fwimage.main([str(image_path), str(ffs), "-o", str(existing)])
        finally:
            fwimage.insert_files = real_insert
        self.assertEqual(status, 1)
        self.assertEqual(len(stderr.getvalue().splitlines()), 1, stderr.getvalue())
        self.assertIn(f"the image made does not verify, nothing written (volume at image offset 0x4000: "
                      f"file {SEC_CORE_GUID} at volume offset 0x48: the file differs from the input's)",
                      stderr.getvalue())
        self.assertEqual(existing.read_bytes(), b"the old output")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["a.ffs", "in.fd", "out.fd"])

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
                                pi.build_section(pi.SECTION_PE32, tiny_pe()))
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

    def test_quick_lzma_makes_the_same_volume(self):
        """--quick changes only the encoder's effort: the LZMA stream holds
        the same DXE volume, with the model's properties and dictionary."""
        original = flash_image(dxe_volume())
        done, out = self.insert(original, driver(NEW_A, "First"))
        self.assertEqual(done.returncode, 0, done.stderr)
        quick_out = self.dir / "quick.fd"
        quick = run_tool("--quick", self.dir / "in.fd", self.dir / "f0.ffs", "-o", quick_out)
        self.assertEqual(quick.returncode, 0, quick.stderr)
        image, quick_image = out.read_bytes(), quick_out.read_bytes()
        self.assertEqual([f.raw for f in dxe_of(quick_image).files], [f.raw for f in dxe_of(image).files])
        at = lzma_header_at(image)
        self.assertEqual(quick_image[at:at + 5], image[at:at + 5], "properties or dictionary size differ")
        self.assertEqual(len(quick_image), len(original))

    def test_volume_of_erase_polarity_0(self):
        """A shipped file carries the state byte of polarity 1 (0xF8); in a
        volume of polarity 0 the state must be stored as 0x07."""
        done, out = self.insert(flash_image(dxe_volume(polarity=0)), driver(NEW_A))
        self.assertEqual(done.returncode, 0, done.stderr)
        placed = dxe_of(out.read_bytes()).find(NEW_A)
        self.assertIsNotNone(placed)
        self.assertEqual(placed.stored_state, 0x07)

    def test_volume_of_unknown_file_system_kept(self):
        """A volume of a file system the tool does not read is verified by
        its header, listed, and carried over byte for byte."""
        store = bytearray(volume([], 0x1000))
        store[16:32] = pi.guid_bytes("FFF12B8D-7696-4C8B-A985-2747075B4F50")
        store[0x48:0x60] = b"opaque contents, kept..."
        store = with_volume_field(bytes(store), 0, 50, "<H", 0)
        image = store + flash_image(dxe_volume())
        done, out = self.insert(image, driver(NEW_A))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(out.read_bytes()[:0x1000], store)
        listed = run_tool("--list", out)
        self.assertIn("volume at image offset 0x0: 4096 bytes, file system FFF12B8D-7696-4C8B-A985-2747075B4F50 "
                      "(not read, kept as it is)", listed.stdout)

    def test_fuzz_reproducers(self):
        """Inputs the fuzz harness once found mishandled: each must now be a
        clean refusal or an image that verifies."""
        cases = sorted(p for p in REGRESSIONS.iterdir() if p.is_dir()) if REGRESSIONS.exists() else []
        for case in cases:
            with self.subTest(case.name):
                verdict = fuzz_fwimage.replay(case, self.dir / case.name, shutil.which("UEFIExtract") is not None)
                self.assertIsNone(verdict, verdict)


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
