#!/usr/bin/env python3
"""The example board files of boards/ built with the documented command,
each in a build folder of its own:

  cmake --preset firmware -B <dir> -DTOLVEX_BOARD=boards/<board>.dsc
  cmake --build <dir> --target TolvexRedfishInterfaceDxe_ffs

leaves the driver's .efi, .ffs, .depex, .inf and .fdf in <dir>/images/,
built from that board's settings, and nothing there but the board's
deliverables; a folder so configured keeps its board (another is refused,
an empty TOLVEX_BOARD returns it to the shipped settings).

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
        "{ 0x1C, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x44, 0x00, 0xFF, 0x00, 0x00, 0x00 };"],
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
                # One example built whole: images/ holds its deliverables alone.
                target = [] if board == "ProductionFixedLevel" else ["--target", f"{NAME}_ffs"]
                subprocess.run([CMAKE, "--build", str(build), *target, "-j4"], cwd=REPO, check=True,
                               stdout=subprocess.DEVNULL)
                if not target:
                    self.check_deliverables_alone(build / "images")
                for suffix in ("efi", "ffs", "depex", "inf", "fdf"):
                    self.assertTrue((build / "images" / f"{NAME}.{suffix}").is_file(), suffix)
                self.assertEqual((build / "images" / f"{NAME}.depex").read_bytes(), bytes([0x06, 0x08]))
                header = (build / "settings" / NAME / "AutoGenPcd.h").read_text().splitlines()
                for line in lines:
                    self.assertIn(line, header)


    def check_deliverables_alone(self, images):
        """Nothing but the driver's files, the package files and the
        bring-up tool; only the driver's firmware file carries its GUID."""
        allowed = {f"{NAME}.{suffix}" for suffix in ("efi", "ffs", "depex", "inf", "fdf")}
        allowed |= {"RedfishHostInfo.efi", "TolvexRedfishPkg.dec", "TolvexRedfishPkg"}
        self.assertEqual(sorted(set(p.name for p in images.iterdir()) - allowed), [])
        guid = bytes.fromhex("E4642128 3F15 5343 9030 0641601F5E7D".replace(" ", ""))
        carriers = [str(f.relative_to(images)) for f in images.rglob("*") if f.is_file() and guid in f.read_bytes()]
        self.assertEqual(carriers, [f"{NAME}.ffs"])

    def test_a_build_folder_holds_one_board(self):
        build = Path(WORK) / "one-board"
        shutil.rmtree(build, ignore_errors=True)

        def configure(*args):
            return subprocess.run([CMAKE, "--preset", "firmware", "-B", str(build), *args], cwd=REPO,
                                  capture_output=True, text=True)
        first = configure("-DTOLVEX_BOARD=boards/ProductionFixedLevel.dsc")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("PcdDebugPrintErrorLevel = 0x80000002, shipped 0x0, at ", first.stdout)
        other = configure("-DTOLVEX_BOARD=boards/PciUartBehindBridges.dsc")
        self.assertNotEqual(other.returncode, 0)
        refusal = " ".join(other.stderr.split())
        self.assertIn("holds the build of", refusal)
        self.assertIn("-B build/PciUartBehindBridges -DTOLVEX_BOARD=", refusal)
        self.assertNotIn("Call Stack", other.stderr)
        again = configure()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("ProductionFixedLevel.dsc, what it changes", again.stdout)
        shipped = configure("-DTOLVEX_BOARD=")
        self.assertEqual(shipped.returncode, 0, shipped.stderr)
        self.assertIn("returns to the shipped settings", shipped.stdout)
        self.assertIn("Board: none (the shipped settings)", configure().stdout)
        shutil.rmtree(build, ignore_errors=True)


if __name__ == "__main__":
    for option in ("--cmake", "--work-dir"):
        index = sys.argv.index(option)
        if option == "--cmake":
            CMAKE = sys.argv[index + 1]
        else:
            WORK = sys.argv[index + 1]
        del sys.argv[index:index + 2]
    unittest.main()
