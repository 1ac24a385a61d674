#!/usr/bin/env python3
"""Tests of the board-file generator (cmake/BoardSettings.py): every
refusal with its exact `FILE:LINE: reason` and nothing written, the values
a platform description may write, and the configure step that stops a
build on a bad board file before anything compiles.

  test_board_settings.py [--cmake CMAKE] [unittest arguments]
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
GENERATOR = REPO / "cmake" / "BoardSettings.py"
SHIPPED = REPO / "RedfishInterfaceDxe" / "TolvexRedfishInterfaceDxe.dsc"
CMAKE = None

F = "[PcdsFixedAtBuild]\n"
P = "[PcdsPatchableInModule]\n"

# (case, board file text, line of the fault, reason). Each board holds one
# fault; the line counts from the file's first line.
REFUSALS = [
    ("unknown setting", F + "  PcdSerialBaudRate|115200\n", 2,
     "unknown setting PcdSerialBaudRate (this image does not read it)"),
    ("patchable-only setting under fixed", F + "  PcdDebugPrintErrorLevelNoConfigTable|0x8000000080000004\n", 2,
     "PcdDebugPrintErrorLevelNoConfigTable belongs in [PcdsPatchableInModule], not [PcdsFixedAtBuild]"),
    ("fixed setting under patchable", P + "  PcdSerialLineControl|0x1A\n", 2,
     "PcdSerialLineControl belongs in [PcdsFixedAtBuild], not [PcdsPatchableInModule]"),
    ("duplicate", F + "  PcdSerialLineControl|0x03\n  # again\n  gEfiMdeModulePkgTokenSpaceGuid.PcdSerialLineControl|0x1A\n",
     4,
     "duplicate: PcdSerialLineControl already set at {board}:2"),
    ("malformed number", F + "  PcdSerialLineControl|0x1G\n", 2,
     "PcdSerialLineControl: malformed value '0x1G' (UINT8: decimal or 0x hex)"),
    ("negative number", F + "  PcdSerialRegisterBase|-1\n", 2,
     "PcdSerialRegisterBase: malformed value '-1' (UINT64: decimal or 0x hex)"),
    ("malformed boolean", F + "  PcdSerialUseMmio|YES\n", 2,
     "PcdSerialUseMmio: malformed value 'YES' (BOOLEAN: TRUE or FALSE)"),
    ("no value", F + "  PcdSerialLineControl\n", 2,
     "malformed line 'PcdSerialLineControl' (PcdName|Value)"),
    ("UINT8 too large", F + "  PcdSerialLineControl|0x100\n", 2, "PcdSerialLineControl: 0x100 is outside UINT8"),
    ("UINT32 too large", F + "  PcdSerialRegisterStride|4294967296\n", 2,
     "PcdSerialRegisterStride: 4294967296 is outside UINT32"),
    ("UINT64 too large", P + "  PcdDebugPrintErrorLevelNoConfigTable|0x10000000000000000\n", 2,
     "PcdDebugPrintErrorLevelNoConfigTable: 0x10000000000000000 is outside UINT64"),
    ("BOOLEAN 2", F + "  PcdSerialDetectCable|2\n", 2,
     "PcdSerialDetectCable: 2 is outside BOOLEAN (TRUE, FALSE, 1 or 0)"),
    ("other datum type", F + "  PcdSerialLineControl|0x03|UINT16\n", 2, "PcdSerialLineControl is UINT8, not UINT16"),
    ("array not braced", F + "  PcdSerialPciDeviceInfo|0xFF\n", 2,
     "PcdSerialPciDeviceInfo: malformed value '0xFF' (a byte array {0x.., ...})"),
    ("array never closed", F + "  PcdSerialPciDeviceInfo|{0x03, 0x00, 0x00, 0x00,\n  0xFF, 0x00, 0x00, 0x00\n", 2,
     "PcdSerialPciDeviceInfo: malformed value '{0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00' "
     "(a byte array {0x.., ...})"),
    ("array byte too large", F + "  PcdSerialPciDeviceInfo|{0x100, 0x00, 0x00, 0x00}\n", 2,
     "PcdSerialPciDeviceInfo: byte 0x100 of the array is outside UINT8"),
    ("array larger than its maximum size", F + "  PcdSerialPciDeviceInfo|{0xFF, 0, 0, 0}|VOID*|2\n", 2,
     "PcdSerialPciDeviceInfo: 4 bytes exceed the maximum size 2"),
    ("table not whole entries", F + "  PcdSerialPciDeviceInfo|{0x03, 0x00, 0x00, 0x00, 0xFF, 0x00}\n", 2,
     "PcdSerialPciDeviceInfo: 6 bytes is not a whole number of 4-byte entries"),
    ("table without terminator", F + "  PcdSerialPciDeviceInfo|{0x03, 0x00, 0x00, 0x00}\n", 2,
     "PcdSerialPciDeviceInfo: no terminator (an entry whose Device is 0xFF)"),
    ("Device bits 5-7", F + "  PcdSerialPciDeviceInfo|{0x20, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}\n", 2,
     "PcdSerialPciDeviceInfo: entry 0: Device 0x20 has bits above 4 (devices are 0-31; only 0xFF ends the table)"),
    ("Function bits 3-7", F + "  PcdSerialPciDeviceInfo|{0x1C, 0x04, 0x44, 0x00,\n"
     "      0x02, 0x08, 0x00, 0x00,\n      0xFF, 0x00, 0x00, 0x00}\n", 2,
     "PcdSerialPciDeviceInfo: entry 1: Function 0x08 has bits above 2 (functions are 0-7)"),
    ("PMCSR outside configuration space", F + "  PcdSerialPciDeviceInfo|{0x03, 0x00, 0x00, 0x10, 0xFF, 0, 0, 0}\n", 2,
     "PcdSerialPciDeviceInfo: entry 0: PMCSR offset 0x1000 is not a 16-bit register of the 4 KB configuration space"),
    ("entries after the terminator", F + "  PcdSerialPciDeviceInfo|{0xFF, 0, 0, 0, 0x03, 0, 0, 0}\n", 2,
     "PcdSerialPciDeviceInfo: 1 entry after the terminator (entry 0) is never read"),
    ("unknown section", "[PcdsDynamic]\n  PcdSerialLineControl|0x1A\n", 1,
     "unknown section [PcdsDynamic] (this image reads [PcdsFixedAtBuild], [PcdsPatchableInModule] and [Defines])"),
    ("setting outside a section", "  PcdSerialLineControl|0x1A\n", 1,
     "'PcdSerialLineControl|0x1A' outside any section"),
    ("unknown define", "[Defines]\n  BASE_NAME = Board\n", 2, "unknown define BASE_NAME (this image takes DEPEX)"),
    ("other dependency expression", "[Defines]\n  DEPEX = gEfiVariableArchProtocolGuid\n", 2,
     "DEPEX gEfiVariableArchProtocolGuid is neither TRUE nor gDebugOutputProtocolGuid"),
    ("stride 0", F + "  PcdSerialRegisterStride|0\n", 2,
     "PcdSerialRegisterStride 0 puts every UART register at the same address"),
    ("FIFO64 with an extended FIFO of 0", F + "  PcdSerialFifoControl|0x21\n  PcdSerialExtendedTxFifoSize|0\n", 3,
     "PcdSerialExtendedTxFifoSize 0 with FIFO64 on (PcdSerialFifoControl bits 0 and 5) makes a write FIFO "
     "of zero bytes: no byte would ever go out"),
    ("poll budget 0", F + "  PcdSerialPollBudget|0\n", 2,
     "PcdSerialPollBudget 0 gives up every UART wait before its first status read"),
    ("port I/O beyond port 0xFFFF", F + "  PcdSerialRegisterBase|0xFFFC\n", 2,
     "port I/O UART registers up to 0x10002 lie beyond the last I/O port 0xFFFF"),
    ("PCI UART base above 4 GB", F + "  PcdSerialUseMmio|TRUE\n  PcdSerialRegisterBase|0x100000000\n"
     "  PcdSerialPciDeviceInfo|{0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}\n", 3,
     "PcdSerialRegisterBase 0x100000000 is above 4 GB, but only its low 32 bits go into the PCI UART's BAR"),
    ("PCI UART walk without configuration space", F + "  PcdSerialPciDeviceInfo|{0x03, 0, 0, 0, 0xFF, 0, 0, 0}\n"
     "  PcdPciExpressBaseSize|0\n", 3, "PcdPciExpressBaseSize 0 leaves no configuration space for the PCI UART walk"),
    ("PCI Express window past the address space", F + "  PcdPciExpressBaseAddress|0xFFFFFFFFF8000000\n", 2,
     "the PCI Express window runs past the end of the address space"),
]

# Values a platform description may write that have a meaning in this
# image: (case, board text, lines the header must hold).
ACCEPTED = [
    ("shipped settings kept where the board is silent", F + "  PcdSerialLineControl|0x1A  # 7E1\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x3F8ULL)",
      "#define _PCD_GET_PcdSerialPollBudget  ((UINT32)200000U)"]),
    ("token space, datum type and 0/1 booleans",
     F + "  gEfiMdeModulePkgTokenSpaceGuid.PcdSerialUseMmio|1|BOOLEAN\n"
     "  gEfiMdeModulePkgTokenSpaceGuid.PcdSerialRegisterStride|4|UINT32\n",
     ["#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)", "#define _PCD_GET_PcdSerialRegisterStride  ((UINT32)4U)"]),
    ("access width other than 8 or 32 (8-bit accesses)", F + "  PcdSerialUseMmio|TRUE\n"
     "  PcdSerialRegisterAccessWidth|16\n", ["#define _PCD_GET_PcdSerialRegisterAccessWidth  ((UINT8)0x10)"]),
    ("access width 32 on port I/O (no effect)", F + "  PcdSerialRegisterAccessWidth|32\n",
     ["#define _PCD_GET_PcdSerialRegisterAccessWidth  ((UINT8)0x20)"]),
    ("line control bits 6-7 (masked off)", F + "  PcdSerialLineControl|0xDB\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0xDB)"]),
    ("cable detection without flow control (no effect)", F + "  PcdSerialDetectCable|TRUE\n",
     ["#define _PCD_GET_PcdSerialDetectCable  ((BOOLEAN)1)"]),
    ("extended FIFO size 0 with FIFO64 off", F + "  PcdSerialExtendedTxFifoSize|0\n",
     ["#define _PCD_GET_PcdSerialExtendedTxFifoSize  ((UINT32)0U)"]),
    ("patchable levels, UART behind a bridge over several lines",
     P + "  PcdDebugPrintErrorLevel|0x80000004\n  PcdDebugPrintErrorLevelNoConfigTable|0x8000000080000044\n"
     + F + "  PcdSerialPciDeviceInfo|{0x1C, 0x04, 0x44, 0x00,  # bridge\n"
     "      0x02, 0x07, 0xFE, 0x0F,  # UART\n      0xFF, 0x00, 0x00, 0x00}|VOID*|16\n",
     ["#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000004U",
      "extern \"C\" volatile UINT32 _gPcd_BinaryPatch_PcdDebugPrintErrorLevel;",
      "#define _PCD_GET_PcdDebugPrintErrorLevel  _gPcd_BinaryPatch_PcdDebugPrintErrorLevel",
      "#define _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable  0x8000000080000044ULL",
      "extern \"C\" volatile UINT64 _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable;",
      "inline constexpr UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[] = "
      "{ 0x1C, 0x04, 0x44, 0x00, 0x02, 0x07, 0xFE, 0x0F, 0xFF, 0x00, 0x00, 0x00 };"]),
]


def run_generator(directory, text, board_name="Board.dsc", *options):
    board = Path(directory) / board_name
    board.write_bytes(text if isinstance(text, bytes) else text.encode())
    header = Path(directory) / "out" / "AutoGenPcd.h"
    depex = Path(directory) / "out" / "Depex.txt"
    result = subprocess.run([sys.executable, str(GENERATOR), "--base", str(SHIPPED), "--board", str(board),
                             "--header", str(header), "--depex-out", str(depex), *options],
                            capture_output=True, text=True, check=False)
    return board, header, depex, result


def resolved_view(directory, text, board_name="Board.dsc"):
    """(header lines, resolved view, summary lines) of an accepted board."""
    view = Path(directory) / "out" / "Resolved.json"
    board, header, _, result = run_generator(directory, text, board_name, "--resolved-out", str(view), "--summary")
    if result.returncode:
        raise AssertionError(result.stderr)
    return header.read_text().splitlines(), json.loads(view.read_text()), result.stdout.splitlines()


class Refusals(unittest.TestCase):
    def test_each_refusal_names_its_line_and_writes_nothing(self):
        for case, text, line, reason in REFUSALS:
            with self.subTest(case), tempfile.TemporaryDirectory() as directory:
                board, header, depex, result = run_generator(directory, text)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"{board}:{line}: {reason.replace('{board}', str(board))}\n")
                self.assertFalse(header.exists())
                self.assertFalse(depex.exists())

    def test_every_fault_of_a_file_is_one_line(self):
        text = (F + "  PcdSerialBaudRate|9600\n  PcdSerialLineControl|0x100\n"
                "  PcdSerialPciDeviceInfo|{0x03, 0x08, 0x00, 0x00}\n" + P + "  PcdSerialUseMmio|TRUE\n")
        with tempfile.TemporaryDirectory() as directory:
            board, _, _, result = run_generator(directory, text)
            self.assertEqual(result.stderr.splitlines(), [
                f"{board}:2: unknown setting PcdSerialBaudRate (this image does not read it)",
                f"{board}:3: PcdSerialLineControl: 0x100 is outside UINT8",
                f"{board}:4: PcdSerialPciDeviceInfo: no terminator (an entry whose Device is 0xFF)",
                f"{board}:6: PcdSerialUseMmio belongs in [PcdsFixedAtBuild], not [PcdsPatchableInModule]"])

    def test_a_refusal_removes_the_header_of_an_earlier_run(self):
        with tempfile.TemporaryDirectory() as directory:
            _, header, _, good = run_generator(directory, F + "  PcdSerialLineControl|0x1A\n")
            self.assertEqual(good.returncode, 0, good.stderr)
            self.assertTrue(header.exists())
            _, header, _, bad = run_generator(directory, F + "  PcdSerialLineControl|0x1A1\n")
            self.assertEqual(bad.returncode, 1)
            self.assertFalse(header.exists())


class Accepted(unittest.TestCase):
    def test_values_with_a_meaning_are_accepted(self):
        for case, text, lines in ACCEPTED:
            with self.subTest(case), tempfile.TemporaryDirectory() as directory:
                _, header, depex, result = run_generator(directory, text)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                written = header.read_text().splitlines()
                for line in lines:
                    self.assertIn(line, written)
                self.assertEqual(depex.read_text(), "TRUE\n")

    def test_dependency_expression_is_the_boards_choice(self):
        for text, expected in (("", "TRUE"), ("[Defines]\n  DEPEX = TRUE\n", "TRUE"),
                               ("[Defines]\n  DEPEX = gDebugOutputProtocolGuid\n", "gDebugOutputProtocolGuid")):
            with self.subTest(expected=expected, text=text), tempfile.TemporaryDirectory() as directory:
                _, _, depex, result = run_generator(directory, text)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(depex.read_text(), expected + "\n")

    def test_the_shipped_file_alone_makes_the_shipped_header(self):
        with tempfile.TemporaryDirectory() as directory:
            _, alone, _, _ = run_generator(directory, "")
            text = alone.read_text().split("**/", 1)[1]
            header = Path(directory) / "shipped.h"
            subprocess.run([sys.executable, str(GENERATOR), "--base", str(SHIPPED), "--header", str(header)],
                           check=True)
            self.assertEqual(header.read_text().split("**/", 1)[1], text)
            self.assertIn("#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x1F)", text.splitlines())


class FixedLevel(unittest.TestCase):
    def test_a_level_fixed_at_build_is_a_constant_and_not_patchable(self):
        level = "gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x80000002\n"
        with tempfile.TemporaryDirectory() as directory:
            fixed, fixed_view, fixed_summary = resolved_view(directory, F + level)
            patched, patched_view, _ = resolved_view(directory, P + level)
        # Only the level's own lines differ: every other setting's output is
        # the same text whichever section the level takes.
        self.assertIn("#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000002U", fixed)
        self.assertEqual([line for line in fixed if line not in patched], [
            "#define _PCD_FIXED_AT_BUILD_PcdDebugPrintErrorLevel  1",
            "#define _PCD_GET_PcdDebugPrintErrorLevel  ((UINT32)0x80000002U)"])
        self.assertEqual([line for line in patched if line not in fixed], [
            "extern \"C\" volatile UINT32 _gPcd_BinaryPatch_PcdDebugPrintErrorLevel;",
            "#define _PCD_GET_PcdDebugPrintErrorLevel  _gPcd_BinaryPatch_PcdDebugPrintErrorLevel"])
        for view, section, patchable in ((fixed_view, "PcdsFixedAtBuild", False),
                                         (patched_view, "PcdsPatchableInModule", True)):
            entry = view["settings"]["PcdDebugPrintErrorLevel"]
            self.assertEqual((entry["section"], entry["patchable"], entry["value"]),
                             (section, patchable, 0x80000002))
            self.assertTrue(view["settings"]["PcdDebugPrintErrorLevelNoConfigTable"]["patchable"])
            self.assertFalse(view["settings"]["PcdSerialLineControl"]["patchable"])
        self.assertEqual(fixed_summary[0][-len("(not patchable)"):], "(not patchable)")


class Configure(unittest.TestCase):
    def test_configure_stops_on_a_bad_board_before_anything_is_built(self):
        cmake = CMAKE or os.environ.get("TOLVEX_CMAKE")
        if not cmake:
            self.skipTest("no cmake given (--cmake)")
        with tempfile.TemporaryDirectory() as directory:
            board = Path(directory) / "Bad.dsc"
            board.write_text(F + "  PcdSerialRegisterStride|0\n")
            build = Path(directory) / "build"
            result = subprocess.run([cmake, "--preset", "firmware", "-B", str(build), f"-DTOLVEX_BOARD={board}"],
                                    cwd=REPO, capture_output=True, text=True, check=False)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(f"{board}:2: PcdSerialRegisterStride 0 puts every UART register at the same address",
                          result.stderr)
            self.assertFalse((build / "Makefile").exists())
            self.assertFalse((build / "images").exists())


if __name__ == "__main__":
    if "--cmake" in sys.argv:
        index = sys.argv.index("--cmake")
        CMAKE = sys.argv[index + 1]
        del sys.argv[index:index + 2]
    unittest.main()
