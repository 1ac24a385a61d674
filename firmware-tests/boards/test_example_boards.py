#!/usr/bin/env python3
"""The example board files of boards/ built with the documented command,
each in a build folder of its own:

  cmake --preset firmware -B <dir> -DTOLVEX_BOARD=boards/<board>.dsc
  cmake --build <dir> --target TolvexRedfishInterfaceDxe_ffs

leaves the driver's .efi, .ffs, .depex, .inf and .fdf in <dir>/images/,
built from that board's settings.

  test_example_boards.py --cmake CMAKE --work-dir DIR [unittest arguments]
"""

import shutil
import subprocess
import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CMAKE = "cmake"
WORK = None
NAME = "TolvexRedfishInterfaceDxe"

# Board file, and lines its settings header must hold.
EXAMPLES = {
    "PciUartBehindBridges": [
        "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0xD000ULL)",
        "inline constexpr UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[] = "
        "{ 0x1C, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0xFF, 0x00, 0x00, 0x00 };"],
    "ProductionFixedLevel": [
        "#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x03)",
        "#define _PCD_GET_PcdFixedDebugPrintErrorLevel  ((UINT32)0x80000002U)",
        "#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000002U"],
}


class ExampleBoards(unittest.TestCase):
    def test_each_example_builds_with_the_documented_command(self):
        for board, lines in EXAMPLES.items():
            with self.subTest(board):
                build = Path(WORK) / board
                shutil.rmtree(build, ignore_errors=True)
                subprocess.run([CMAKE, "--preset", "firmware", "-B", str(build),
                                f"-DTOLVEX_BOARD=boards/{board}.dsc"], cwd=REPO, check=True,
                               stdout=subprocess.DEVNULL)
                subprocess.run([CMAKE, "--build", str(build), "--target", f"{NAME}_ffs"], cwd=REPO, check=True,
                               stdout=subprocess.DEVNULL)
                for suffix in ("efi", "ffs", "depex", "inf", "fdf"):
                    self.assertTrue((build / "images" / f"{NAME}.{suffix}").is_file(), suffix)
                self.assertEqual((build / "images" / f"{NAME}.depex").read_bytes(), bytes([0x06, 0x08]))
                header = (build / "settings" / NAME / "AutoGenPcd.h").read_text().splitlines()
                for line in lines:
                    self.assertIn(line, header)


if __name__ == "__main__":
    for option in ("--cmake", "--work-dir"):
        index = sys.argv.index(option)
        if option == "--cmake":
            CMAKE = sys.argv[index + 1]
        else:
            WORK = sys.argv[index + 1]
        del sys.argv[index:index + 2]
    unittest.main()
