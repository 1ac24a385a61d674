#!/usr/bin/env python3
"""The firmware-image tool's patch command on the built driver: what it
changes in a .efi and a .ffs (the setting's bytes at the INF's offset, the
checksums that cover them, nothing else), and each refusal (one line, exit
status 1, nothing written).

  test_patch.py --images DIR

The PE checksum it rebuilds is compared with pefile's, where the
interpreter has that module.
"""

import argparse
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
FWIMAGE = REPO / "tools" / "fwimage" / "fwimage.py"
sys.path.insert(0, str(REPO / "tools" / "fwimage"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import patch  # noqa: E402
import pi  # noqa: E402
from images import other_kinds  # noqa: E402

NAME = "TolvexRedfishInterfaceDxe"
IMAGES = None


def run_patch(*args):
    return subprocess.run([sys.executable, str(FWIMAGE), "patch", *map(str, args)], capture_output=True, text=True)


def inf_offsets(inf_text):
    return {r.name: (r.value, r.offset) for r in patch.read_patch_records(inf_text, "inf")}


def pe32_image(ffs):
    """(offset of the PE32 section's image in the file, the image)."""
    size, header_size = pi.file_size_field(ffs, 0)
    section = next(s for s in pi.parse_sections(ffs[header_size:size]) if s.type == pi.SECTION_PE32)
    start = header_size + section.offset + section.header_size
    return start, ffs[start:header_size + section.offset + len(section.raw)]


def with_pe_field(image, field, value):
    """A copy of a PE image with its CheckSum ("checksum") or security
    directory size ("security") set."""
    out = bytearray(image)
    layout = patch.pe_layout(image)
    if field == "checksum":
        struct.pack_into("<I", out, layout.checksum_offset, value)
    else:
        # The security directory entry: 4 entries of 8 bytes after the
        # first data directory, which starts 48 bytes after CheckSum (PE32+).
        entry = layout.checksum_offset + 48 + 8 * patch.IMAGE_DIRECTORY_ENTRY_SECURITY
        struct.pack_into("<II", out, entry, len(image), value)
    return bytes(out)


class PatchTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tmp)
        for ext in ("efi", "ffs", "inf"):
            shutil.copy(IMAGES / f"{NAME}.{ext}", self.tmp / f"{NAME}.{ext}")
        self.efi = self.tmp / f"{NAME}.efi"
        self.ffs = self.tmp / f"{NAME}.ffs"
        self.inf = self.tmp / f"{NAME}.inf"
        self.records = inf_offsets(self.inf.read_text())
        self.records_line = {r.name: r.line for r in patch.read_patch_records(self.inf.read_text(), "inf")}

    def changed_bytes(self, before, after):
        return [i for i in range(len(before)) if before[i] != after[i]]

    def test_sets_each_setting_in_efi_and_ffs_and_nothing_else(self):
        cases = [
            ("PcdDebugPrintErrorLevel", 0x80000040, 4),
            ("gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel", 0xFFFFFFFF, 4),
            ("PcdDebugPrintErrorLevelNoConfigTable", 0x8000000000000042, 8),
        ]
        for setting, value, size in cases:
            short = setting.split(".")[-1]
            old, offset = self.records[short]
            for source in (self.efi, self.ffs):
                with self.subTest(setting=setting, image=source.suffix):
                    out = self.tmp / f"out{source.suffix}"
                    done = run_patch(source, "-o", out, "--set", f"{setting}={value:#x}")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn(f"{short} ", done.stdout)
                    before, after = source.read_bytes(), out.read_bytes()
                    self.assertEqual(len(after), len(before))
                    base = 0
                    if source.suffix == ".ffs":
                        pi.validate_driver_file(after, "patched .ffs")   # header and data checksums verify
                        base, _ = pe32_image(after)
                    self.assertEqual(int.from_bytes(before[base + offset:base + offset + size], "little"), old)
                    self.assertEqual(int.from_bytes(after[base + offset:base + offset + size], "little"), value)
                    # Only the setting's bytes, and in a .ffs its two checksum bytes.
                    allowed = set(range(base + offset, base + offset + size)) | \
                        ({16, 17} if source.suffix == ".ffs" else set())
                    self.assertLessEqual(set(self.changed_bytes(before, after)), allowed)

    def test_two_settings_at_once_and_the_pe_checksum_rebuilt(self):
        # The shipped image sets no PE checksum; one that does gets it rebuilt.
        image = self.efi.read_bytes()
        layout = patch.pe_layout(image)
        self.assertEqual(layout.checksum, 0, "the shipped image sets no PE checksum")
        summed = self.tmp / "summed.efi"
        summed.write_bytes(with_pe_field(image, "checksum", patch.pe_checksum(image, layout.checksum_offset)))
        shutil.copy(self.inf, self.tmp / "summed.inf")
        out = self.tmp / "out.efi"
        done = run_patch(summed, "-o", out, "--set", "PcdDebugPrintErrorLevel=0x40",
                         "--set", "PcdDebugPrintErrorLevelNoConfigTable=0x8000000000000040")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("PE checksum rebuilt", done.stdout)
        patched = out.read_bytes()
        stored = struct.unpack_from("<I", patched, layout.checksum_offset)[0]
        self.assertNotEqual(stored, struct.unpack_from("<I", summed.read_bytes(), layout.checksum_offset)[0])
        try:
            import pefile
        except ImportError:
            pefile = None
        if pefile is not None:
            self.assertEqual(stored, pefile.PE(data=patched).generate_checksum())
        for setting, value, size in (("PcdDebugPrintErrorLevel", 0x40, 4),
                                     ("PcdDebugPrintErrorLevelNoConfigTable", 0x8000000000000040, 8)):
            offset = self.records[setting][1]
            self.assertEqual(int.from_bytes(patched[offset:offset + size], "little"), value)

    def test_signed_image_is_patched_with_a_warning(self):
        signed = self.tmp / "signed.efi"
        signed.write_bytes(with_pe_field(self.efi.read_bytes(), "security", 0x200))
        shutil.copy(self.inf, self.tmp / "signed.inf")
        out = self.tmp / "out.efi"
        done = run_patch(signed, "-o", out, "--set", "PcdDebugPrintErrorLevel=0x40")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("signature no longer verifies", done.stderr)
        self.assertIn("patch before signing", done.stderr)
        self.assertTrue(out.exists())
        unsigned = run_patch(self.efi, "-o", self.tmp / "plain.efi", "--set", "PcdDebugPrintErrorLevel=0x40")
        self.assertNotIn("signature", unsigned.stderr)

    def test_patch_again_with_the_inf_written_beside(self):
        """The INF written beside the output is the INF read with only the
        value of each changed [PatchPcd] line set, in the form the line
        wrote it and with the file's line endings (LF or CRLF); a second
        patch of the output is checked against it."""
        level = self.records_line["PcdDebugPrintErrorLevel"] - 1
        lines = self.inf.read_bytes().replace(b"\r\n", b"\n").split(b"\n")
        self.assertIn(b"|0x00000000|", lines[level])
        for endings in (b"\n", b"\r\n"):
            for token, written in [("0x00000000", "0x80000040"), ("0", "2147483712"), ("0X0", "0X80000040")]:
                with self.subTest(endings=endings, token=token):
                    def inf_with(value):
                        edited = list(lines)
                        edited[level] = edited[level].replace(b"|0x00000000|", f"|{value}|".encode())
                        return endings.join(edited)
                    self.inf.write_bytes(inf_with(token))
                    first, second = self.tmp / "first.ffs", self.tmp / "second.ffs"
                    done = run_patch(self.ffs, "-o", first, "--set", "PcdDebugPrintErrorLevel=0x80000040")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn(f"wrote {first.with_suffix('.inf')}", done.stdout)
                    self.assertEqual(first.with_suffix(".inf").read_bytes(), inf_with(written))
                    again = run_patch(first, "-o", second, "--set", "PcdDebugPrintErrorLevel=0x40",
                                      "--set", "PcdDebugPrintErrorLevelNoConfigTable=7")
                    self.assertEqual(again.returncode, 0, again.stderr)
                    self.assertIn("0x80000040 -> 0x40", again.stdout)
                    recorded = second.with_suffix(".inf").read_bytes()
                    self.assertEqual(inf_offsets(recorded.decode()),
                                     {"PcdDebugPrintErrorLevel": (0x40, self.records["PcdDebugPrintErrorLevel"][1]),
                                      "PcdDebugPrintErrorLevelNoConfigTable":
                                          (7, self.records["PcdDebugPrintErrorLevelNoConfigTable"][1])})
                    self.assertIn(b"|0x0000000000000007|", recorded)
                    self.assertEqual(recorded.count(b"\n"), recorded.count(endings))
                    base, image = pe32_image(second.read_bytes())
                    offset = self.records["PcdDebugPrintErrorLevel"][1]
                    self.assertEqual(int.from_bytes(image[offset:offset + 4], "little"), 0x40)

    def test_refusals(self):
        level_offset = self.records["PcdDebugPrintErrorLevel"][1]

        def patched_image():
            # An image already patched, with the shipped INF: its bytes no
            # longer hold the recorded value.
            image = bytearray(self.efi.read_bytes())
            image[level_offset] ^= 0x40
            p = self.tmp / "other.efi"
            p.write_bytes(bytes(image))
            shutil.copy(self.inf, self.tmp / "other.inf")
            return p

        def moved_offset():
            p = self.tmp / "moved.efi"
            shutil.copy(self.efi, p)
            text = self.inf.read_text().replace(f"|0x{level_offset:08X}", "|0x00100000")
            (self.tmp / "moved.inf").write_text(text)
            return p

        def no_inf():
            p = self.tmp / "alone.efi"
            shutil.copy(self.efi, p)
            return p

        def not_an_image():
            p = self.tmp / "junk.efi"
            p.write_bytes(b"\x11" * 4096)
            shutil.copy(self.inf, self.tmp / "junk.inf")
            return p

        def bad_ffs_checksum():
            raw = bytearray(self.ffs.read_bytes())
            raw[-1] ^= 0xFF
            p = self.tmp / "bad.ffs"
            p.write_bytes(bytes(raw))
            shutil.copy(self.inf, self.tmp / "bad.inf")
            return p

        kinds = dict(other_kinds())

        def of_kind(kind):
            def source():
                p = self.tmp / f"given-{kind}.bin"
                p.write_bytes(kinds[kind])
                shutil.copy(self.inf, p.with_suffix(".inf"))
                return p
            return source

        def inf_of_kind(kind, content=None):
            def source():
                (self.tmp / f"inf-{kind}.inf").write_bytes(kinds[kind] if content is None else content)
                return self.efi
            return source

        def inf_edited(name, old, new):
            def source():
                p = self.tmp / f"{name}.efi"
                shutil.copy(self.efi, p)
                text = self.inf.read_text()
                self.assertIn(old, text)
                p.with_suffix(".inf").write_text(text.replace(old, new))
                return p
            return source

        def no_pe_header():
            p = self.tmp / "nope.efi"
            p.write_bytes(b"MZ" + bytes(0x3A) + b"\x40\0\0\0" + bytes(0x100))
            shutil.copy(self.inf, p.with_suffix(".inf"))
            return p

        level_line = "gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x00000000|"
        image_hint = "patch the driver's .efi or .ffs before it goes into the image, then insert that"
        shipped_efi = lambda: self.efi          # noqa: E731
        shipped_ffs = lambda: self.ffs          # noqa: E731
        cases = [
            # name, input, --set values, reason in the line (, more arguments)
            ("unknown name", shipped_efi, ["PcdDebugPrintErrorLevelX=1"], "unknown setting PcdDebugPrintErrorLevelX"),
            ("another token space", shipped_efi, ["gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevelNoConfigTable=1"],
             "unknown setting gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevelNoConfigTable"),
            ("UINT32 overflow", shipped_efi, ["PcdDebugPrintErrorLevel=0x100000000"],
             "does not fit PcdDebugPrintErrorLevel (UINT32"),
            ("UINT64 overflow", shipped_efi, ["PcdDebugPrintErrorLevelNoConfigTable=18446744073709551616"],
             "does not fit PcdDebugPrintErrorLevelNoConfigTable (UINT64"),
            ("negative value", shipped_efi, ["PcdDebugPrintErrorLevel=-1"], "is not a decimal or 0x hex number"),
            ("malformed value", shipped_efi, ["PcdDebugPrintErrorLevel=0x80zz"], "is not a decimal or 0x hex number"),
            ("no value", shipped_efi, ["PcdDebugPrintErrorLevel"], "give NAME=VALUE"),
            ("given twice", shipped_efi, ["PcdDebugPrintErrorLevel=1", "PcdDebugPrintErrorLevel=2"], "is given twice"),
            ("bytes not the recorded value", patched_image, ["PcdDebugPrintErrorLevel=1"],
             f"PcdDebugPrintErrorLevel at offset {level_offset:#x} holds 0x40, {self.tmp / 'other.inf'}:"
             f"{self.records_line['PcdDebugPrintErrorLevel']} records 0x0: the image was patched after that INF "
             f"was written, or the INF is another build's"),
            ("offset outside the image's data", moved_offset, ["PcdDebugPrintErrorLevel=1"],
             "offset 0x100000 of PcdDebugPrintErrorLevel is outside"),
            ("no INF beside the image", no_inf, ["PcdDebugPrintErrorLevel=1"], "the module description cannot be read"),
            ("not a PE image or firmware file", not_an_image, ["PcdDebugPrintErrorLevel=1"],
             "not a DRIVER firmware file"),
            ("firmware file whose checksum fails", bad_ffs_checksum, ["PcdDebugPrintErrorLevel=1"],
             "checksum does not verify"),
            ("a whole firmware image", of_kind("image"), ["PcdDebugPrintErrorLevel=1"],
             f"given-image.bin: is a firmware image: {image_hint}"),
            ("a flash-chip image", of_kind("flash"), ["PcdDebugPrintErrorLevel=1"],
             f"given-flash.bin: is a whole flash-chip image (a flash descriptor at offset 0x10): {image_hint}"),
            ("the INF given as the image", of_kind("inf"), ["PcdDebugPrintErrorLevel=1"],
             "given-inf.bin: is an INF (module description): give the .efi or .ffs it describes"),
            ("a TE image", of_kind("te"), ["PcdDebugPrintErrorLevel=1"],
             "given-te.bin: is a TE image: the patch works on a PE32+ image (.efi) or its .ffs"),
            *[(f"{kind} given as the image", of_kind(kind), ["PcdDebugPrintErrorLevel=1"],
               f"given-{kind}.bin: is {pi.identify(kinds[kind]).text}, not a driver image: give the .efi or .ffs")
              for kind in ("dec", "dsc", "fdf", "text", "depex")],
            ("--inf naming a PE image", inf_of_kind("pe"), ["PcdDebugPrintErrorLevel=1"],
             "inf-pe.inf: is a PE32+ image, not an INF: name the module description (.inf) with --inf",
             ["--inf", self.tmp / "inf-pe.inf"]),
            ("--inf naming a firmware file", inf_of_kind("ffs", self.ffs.read_bytes()), ["PcdDebugPrintErrorLevel=1"],
             "inf-ffs.inf: is a DRIVER firmware file, not an INF", ["--inf", self.tmp / "inf-ffs.inf"]),
            ("--inf naming bytes of no text", inf_of_kind("junk", bytes(range(256))), ["PcdDebugPrintErrorLevel=1"],
             "inf-junk.inf: is no text file, not an INF", ["--inf", self.tmp / "inf-junk.inf"]),
            ("input missing", lambda: self.tmp / "missing.efi", ["PcdDebugPrintErrorLevel=1"],
             "missing.efi: cannot be read (No such file or directory)"),
            ("MZ header without a PE image", no_pe_header, ["PcdDebugPrintErrorLevel=1"],
             "nope.efi: not a PE image (no PE signature)"),
            ("[PatchPcd] entry without its offset",
             inf_edited("short", level_line, "gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x0 #"),
             ["PcdDebugPrintErrorLevel=1"], "a [PatchPcd] entry is not TokenSpace.PcdName|Value|Offset"),
            ("[PatchPcd] value that is not a number",
             inf_edited("nan", level_line, level_line.replace("0x00000000", "zero")), ["PcdDebugPrintErrorLevel=1"], "a [PatchPcd] entry's value or offset is not a number"),
            ("a setting of no known type", inf_edited("untyped", "PcdDebugPrintErrorLevel|", "PcdSomethingElse|"),
             ["PcdSomethingElse=1"], "PcdSomethingElse: no type is known for this setting"),
            ("output in a folder that does not exist", shipped_ffs, ["PcdDebugPrintErrorLevel=1"],
             "cannot be written (No such file or directory)", [], self.tmp / "missing" / "out.ffs"),
            ("output named .inf", shipped_ffs, ["PcdDebugPrintErrorLevel=1"],
             "refused.inf: names an INF; the output is the patched image, and its INF is written beside it",
             [], self.tmp / "refused.inf"),
            ("output whose INF would be the INF read", shipped_ffs, ["PcdDebugPrintErrorLevel=1"],
             f"{self.inf}: the INF written beside the output would replace the INF read", [],
             self.tmp / f"{NAME}.out"),
        ]
        for name, source, sets, reason, *more in cases:
            with self.subTest(name):
                src = source()
                extra = more[0] if more else []
                out = more[1] if len(more) > 1 else self.tmp / f"refused{src.suffix}"
                args = [src, "-o", out, *extra]
                for s in sets:
                    args += ["--set", s]
                before, shipped_inf = src.read_bytes() if src.exists() else None, self.inf.read_bytes()
                done = run_patch(*args)
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("fwimage patch: "), lines[0])
                self.assertIn(reason, lines[0])
                self.assertEqual(done.stdout, "")
                self.assertFalse(out.exists(), "nothing is written")
                if out.with_suffix(".inf") not in (out, self.inf):
                    self.assertFalse(out.with_suffix(".inf").exists(), "no INF is written")
                self.assertEqual(self.inf.read_bytes(), shipped_inf, "the INF read is only read")
                self.assertEqual(src.read_bytes() if src.exists() else None, before, "the input is only read")

    def test_output_over_input_is_refused(self):
        before = self.efi.read_bytes()
        done = run_patch(self.efi, "-o", self.efi, "--set", "PcdDebugPrintErrorLevel=1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("would overwrite the input", done.stderr)
        self.assertEqual(self.efi.read_bytes(), before)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--images", type=Path, required=True)
    args, rest = parser.parse_known_args()
    IMAGES = args.images
    unittest.main(argv=[sys.argv[0], *rest])
