#!/usr/bin/env python3
"""Tests of board_view.py, what the demo and the scenarios expect of a
driver from its resolved settings: the level and gates of a board, the line
format names, the PCI UART path q35 can hold or the reasons it cannot, and
a built firmware file checked against its settings (a patched copy is
named by its setting). The views come from the board-file generator, as a
build makes them.

  test_board_view.py --ffs BUILT.ffs [unittest arguments]
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))
from board_view import DriverSettings, firmware_file_faults, line_format  # noqa: E402

SHIPPED = REPO / "RedfishInterfaceDxe" / "TolvexRedfishInterfaceDxe.dsc"
FWIMAGE = REPO / "tools" / "fwimage" / "fwimage.py"
FFS = None


def view_of(board_text, folder):
    """The resolved view of the shipped settings with a board file."""
    board = Path(folder) / "board.dsc"
    board.write_text(board_text)
    out = Path(folder) / "Resolved.json"
    subprocess.run([sys.executable, str(REPO / "cmake" / "BoardSettings.py"), "--base", str(SHIPPED), "--board",
                    str(board), "--header", str(Path(folder) / "AutoGenPcd.h"), "--resolved-out", str(out)],
                   check=True)
    return DriverSettings.load(out)


class Expectations(unittest.TestCase):

    def test_level_and_gates_follow_the_board(self):
        # (board file, CMOS level, level, ERROR lines on serial, INFO lines on serial)
        cases = [
            ("[Defines]\n", 0x80000040, 0x80000040, 1, 1),
            ("[Defines]\n", 0x00000040, 0x00000040, 0, 1),
            ("[PcdsPatchableInModule]\n PcdDebugPrintErrorLevel|0x80000002\n", 0x40, 0x80000002, 1, 0),
            # The call-site gate compiles DEBUG_INFO out whatever the level.
            ("[PcdsFixedAtBuild]\n PcdFixedDebugPrintErrorLevel|0x80000000\n", 0x80000040, 0x80000040, 1, 0),
            # No DEBUG print bit: nothing is issued.
            ("[PcdsFixedAtBuild]\n PcdDebugPropertyMask|0x01\n", 0x80000040, 0x80000040, 0, 0),
        ]
        for board, cmos, level, error, info in cases:
            with self.subTest(board=board, cmos=cmos), tempfile.TemporaryDirectory() as folder:
                s = view_of(board, folder)
                self.assertEqual(s.level(cmos), level)
                self.assertEqual((s.serial_times(0x80000000, cmos), s.serial_times(0x40, cmos)), (error, info))
        with tempfile.TemporaryDirectory() as folder:
            s = view_of("[PcdsPatchableInModule]\n PcdDebugPrintErrorLevel|0x80000002\n", folder)
            self.assertEqual(s.level_reason(0x80000040), "level 0x80000002, fixed by the board at board.dsc:2 "
                             "(PcdDebugPrintErrorLevel); CMOS holds 0x80000040 and is not read")

    def test_line_format_names(self):
        for lcr, name in ((0x03, "8N1"), (0x1A, "7E1"), (0x0B, "8O1"), (0x07, "8N2"), (0x04, "5N1.5"),
                          (0x2B, "8M1"), (0x3B, "8S1")):
            self.assertEqual(line_format(lcr), name, hex(lcr))

    def test_the_path_q35_holds_or_why_not(self):
        fits = ("[PcdsFixedAtBuild]\n PcdPciExpressBaseAddress|0xB0000000\n PcdSerialRegisterBase|0xC000\n"
                " PcdSerialPciDeviceInfo|{0x1C, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0xFF, 0, 0, 0}\n")
        with tempfile.TemporaryDirectory() as folder:
            devices, lacks = view_of(fits, folder).q35_topology()
            self.assertEqual(lacks, [])
            self.assertEqual(devices, ("pcie-root-port,id=tolvex0,bus=pcie.0,addr=0x1c,chassis=1",
                                       "pcie-pci-bridge,id=tolvex1,bus=tolvex0,addr=0x0",
                                       "pci-serial,bus=tolvex1,addr=0x2"))
        # What q35 lacks, one reason each.
        cases = [
            ("PcdPciExpressBaseAddress|0x60000000", "{0x05, 0, 0, 0, 0xFF, 0, 0, 0}", "PCI Express window"),
            ("PcdSerialUseMmio|TRUE", "{0x05, 0, 0, 0, 0xFF, 0, 0, 0}", "decodes I/O only"),
            ("PcdSerialRegisterStride|4", "{0x05, 0, 0, 0, 0xFF, 0, 0, 0}", "1 byte apart"),
            ("", "{0x05, 0x02, 0, 0, 0xFF, 0, 0, 0}", "single-function"),
            ("", "{0x05, 0, 0x40, 0, 0xFF, 0, 0, 0}", "no power-management register"),
            ("", "{0x1F, 0, 0, 0, 0xFF, 0, 0, 0}", "the LPC bridge"),
            ("", "{0x1C, 0, 0, 0, 0x03, 0, 0, 0, 0xFF, 0, 0, 0}", "only device 0"),
        ]
        for extra, table, reason in cases:
            ecam = "" if "PcdPciExpressBaseAddress" in extra else " PcdPciExpressBaseAddress|0xB0000000\n"
            board = f"[PcdsFixedAtBuild]\n{ecam} {extra}\n PcdSerialPciDeviceInfo|{table}\n"
            with self.subTest(reason=reason), tempfile.TemporaryDirectory() as folder:
                _, lacks = view_of(board, folder).q35_topology()
                self.assertEqual(len(lacks), 1, lacks)
                self.assertIn(reason, lacks[0])


class FirmwareFile(unittest.TestCase):

    def test_a_patched_copy_is_named_by_its_setting(self):
        settings = DriverSettings.load(FFS.parent.parent / "settings" / "TolvexRedfishInterfaceDxe" / "Resolved.json")
        self.assertEqual(firmware_file_faults(FFS, settings), [])
        with tempfile.TemporaryDirectory() as folder:
            copy = Path(folder) / "in" / FFS.name
            copy.parent.mkdir()
            shutil.copy(FFS, copy)
            shutil.copy(FFS.with_suffix(".inf"), copy.with_suffix(".inf"))
            out = Path(folder) / "out"
            out.mkdir()
            subprocess.run([sys.executable, str(FWIMAGE), "patch", str(copy), "-o", str(out / FFS.name), "--set",
                            "PcdDebugPrintErrorLevel=0x80000040"], check=True, capture_output=True)
            # The patched file beside the build's INF, as if it had replaced the built one.
            shutil.copy(out / FFS.name, copy)
            faults = firmware_file_faults(copy, settings)
            self.assertEqual(len(faults), 1, faults)
            self.assertRegex(faults[0], r"^PcdDebugPrintErrorLevel: .* holds 0x80000040 at offset 0x[0-9A-F]+, but "
                                        r"the shipped settings gives 0x0")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--ffs", type=Path, required=True)
    args, rest = parser.parse_known_args()
    FFS = args.ffs.resolve()
    unittest.main(argv=[sys.argv[0], *rest])
