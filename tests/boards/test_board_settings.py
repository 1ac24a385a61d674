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
    ("duplicate",
     F + "  PcdSerialLineControl|0x03\n  # again\n  gEfiMdeModulePkgTokenSpaceGuid.PcdSerialLineControl|0x1A\n",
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

    # Sections as a platform description writes them.
    ("misspelt section", "[PcdsFixedAtBiuld]\n  PcdSerialLineControl|0x1A\n", 1,
     "unknown section [PcdsFixedAtBiuld] (this image reads [PcdsFixedAtBuild], [PcdsPatchableInModule] and "
     "[Defines]): did you mean [PcdsFixedAtBuild]?"),
    ("unknown architecture", "[PcdsFixedAtBuild.X86]\n  PcdSerialLineControl|0x1A\n", 1,
     "[PcdsFixedAtBuild.X86]: unknown architecture X86: did you mean X64?"),
    ("misspelt SKU (would drop the section)", "[PcdsFixedAtBuild.X64.DEFUALT]\n  PcdSerialLineControl|0x1A\n", 1,
     "[PcdsFixedAtBuild.X64.DEFUALT]: unknown SKU or module type DEFUALT: did you mean DEFAULT?"),
    ("qualifiers beyond architecture and SKU", "[PcdsFixedAtBuild.X64.DEFAULT.DXE_DRIVER]\n", 1,
     "[PcdsFixedAtBuild.X64.DEFAULT.DXE_DRIVER]: a PCD section takes an architecture and a SKU at most "
     "([PcdsFixedAtBuild.X64.DEFAULT])"),
    ("section list of two kinds", "[PcdsFixedAtBuild.common, PcdsPatchableInModule.X64]\n", 1,
     "[PcdsFixedAtBuild.common, PcdsPatchableInModule.X64] lists sections of different kinds ([PcdsFixedAtBuild] "
     "and [PcdsPatchableInModule])"),
    ("[Defines] with an architecture", "[Defines.X64]\n  DEPEX = TRUE\n", 1,
     "[Defines.X64]: [Defines] takes no architecture or SKU"),
    ("duplicate in a common section and an unqualified one",
     "[PcdsFixedAtBuild.common]\n  PcdSerialLineControl|0x1A\n[PcdsFixedAtBuild]\n  PcdSerialLineControl|0x1B\n", 4,
     "duplicate: PcdSerialLineControl already set at {board}:2"),
    ("duplicate in .X64 and .X64.DEFAULT",
     "[PcdsFixedAtBuild.X64]\n  PcdSerialLineControl|0x1A\n[PcdsFixedAtBuild.X64.DEFAULT]\n"
     "  PcdSerialLineControl|0x1B\n", 4, "duplicate: PcdSerialLineControl already set at {board}:2"),
    ("level in both sections", F + "  PcdDebugPrintErrorLevel|0x2\n" + P + "  PcdDebugPrintErrorLevel|0x2\n", 4,
     "duplicate: PcdDebugPrintErrorLevel already set at {board}:2 in [PcdsFixedAtBuild] (a setting takes one "
     "section)"),
    # Misspelt names.
    ("misspelt setting", F + "  PcdSerialLineControll|0x1A\n", 2,
     "unknown setting PcdSerialLineControll (this image does not read it): did you mean PcdSerialLineControl?"),
    ("misspelt [Defines] name", "[Defines]\n  DEPX = TRUE\n", 2,
     "unknown define DEPX (this image takes DEPEX): did you mean DEPEX?"),
    ("misspelt define", "[Defines]\n  DEFINE UART_BASE = 0x2F8\n" + F + "  PcdSerialRegisterBase|$(UART_BSAE)\n", 4,
     "unknown define $(UART_BSAE) (no DEFINE UART_BSAE before this line): did you mean $(UART_BASE)?"),
    # Token spaces.
    ("token space of another package", F + "  gEfiMdePkgTokenSpaceGuid.PcdSerialLineControl|0x1A\n", 2,
     "gEfiMdePkgTokenSpaceGuid.PcdSerialLineControl: gEfiMdePkgTokenSpaceGuid does not declare "
     "PcdSerialLineControl (MdeModulePkg does): did you mean gEfiMdeModulePkgTokenSpaceGuid.PcdSerialLineControl?"),
    ("MdeModulePkg's token space for MdePkg's level",
     P + "  gEfiMdeModulePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x2\n",
     2, "gEfiMdeModulePkgTokenSpaceGuid.PcdDebugPrintErrorLevel: gEfiMdeModulePkgTokenSpaceGuid does not declare "
     "PcdDebugPrintErrorLevel (MdePkg does): did you mean gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel?"),
    ("undeclared token space", F + "  gTolvexRedfishTokenSpaceGuid.PcdSerialPollBudget|100\n", 2,
     "gTolvexRedfishTokenSpaceGuid.PcdSerialPollBudget: the token space gTolvexRedfishTokenSpaceGuid is not "
     "declared (TolvexRedfishPkg declares PcdSerialPollBudget): did you mean "
     "gTolvexRedfishPkgTokenSpaceGuid.PcdSerialPollBudget?"),
    # Defines and directives.
    ("malformed DEFINE", "[Defines]\n  DEFINE UART_BASE 0x2F8\n", 2,
     "malformed DEFINE 'DEFINE UART_BASE 0x2F8' (DEFINE NAME = value)"),
    ("a platform build's own define", F + "!if $(TARGET) == RELEASE\n  PcdSerialLineControl|0x1A\n!endif\n", 2,
     "unknown define $(TARGET): a platform build sets it, a board file has none (DEFINE TARGET = ... in the "
     "board file)"),
    ("define named without $( )", "[Defines]\n  DEFINE PRODUCTION = TRUE\n" + F + "!if PRODUCTION\n!endif\n", 4,
     "!if PRODUCTION: PRODUCTION is a define: write $(PRODUCTION)"),
    ("string compared with a number", F + "!if \"COM2\" == 2\n!endif\n", 2,
     "malformed !if expression '\"COM2\" == 2': compares the string \"COM2\" with 0x2"),
    ("string as a condition", "[Defines]\n  DEFINE UART = COM2\n" + F + "!if $(UART)\n!endif\n", 4,
     "!if $(UART): the string \"COM2\" is neither true nor false"),
    ("!if without !endif", F + "!if TRUE\n  PcdSerialLineControl|0x1A\n", 2, "!if without its !endif in this file"),
    ("!else without !if", F + "  PcdSerialLineControl|0x1A\n!else\n", 3, "!else without an !if before it in this file"),
    ("!elseif after !else", F + "!if FALSE\n!else\n!elseif TRUE\n!endif\n", 4,
     "!elseif after the !else of the !if at {board}:2"),
    ("unsupported directive", F + "!iff TRUE\n", 2, "the directive !iff is not supported in a board file: did you "
     "mean !if?"),
    ("!error in a branch taken", F + "!if TRUE\n!error this board needs a UART\n!endif\n", 3,
     "!error this board needs a UART"),
    ("!include of a missing file", F + "!include Missing.dsc\n", 2,
     "cannot read the included file {dir}/Missing.dsc ([Errno 2] No such file or directory: '{dir}/Missing.dsc')"),
    ("!include of itself", F + "!include Board.dsc\n", 2, "!include Board.dsc includes a file that is being read "
     "(a loop)"),
    # Expressions and array elements.
    ("expression outside its type", F + "  PcdFixedDebugPrintErrorLevel|0x80000000 | 0x100000000\n", 2,
     "PcdFixedDebugPrintErrorLevel: 0x80000000 | 0x100000000 = 0x180000000 is outside UINT32"),
    ("expression below zero", F + "  PcdSerialRegisterBase|0x2F8 - 0x300\n", 2,
     "PcdSerialRegisterBase: 0x2F8 - 0x300 = -0x8 is below zero (UINT64 is unsigned)"),
    ("unclosed parenthesis", F + "  PcdFixedDebugPrintErrorLevel|(0x80000000 | 0x40\n", 2,
     "PcdFixedDebugPrintErrorLevel: malformed expression '(0x80000000 | 0x40': a '(' without its ')'"),
    ("operator without an operand", F + "  PcdFixedDebugPrintErrorLevel|0x80000000 |\n", 2,
     "PcdFixedDebugPrintErrorLevel: malformed expression '0x80000000 |': ends where a value is expected"),
    ("division by zero", F + "  PcdSerialPollBudget|1000 / (2 - 2)\n", 2,
     "PcdSerialPollBudget: malformed expression '1000 / (2 - 2)': a division by zero"),
    ("BOOLEAN expression outside 0 and 1", F + "  PcdSerialUseMmio|1 + 1\n", 2,
     "PcdSerialUseMmio: 1 + 1 = 0x2 is outside BOOLEAN (TRUE, FALSE, 1 or 0)"),
    ("misspelt datum type", F + "  PcdSerialLineControl|0x03|UNIT8\n", 2,
     "PcdSerialLineControl: malformed expression '0x03|UNIT8': 'UNIT8' is not a number: did you mean UINT8?"),
    ("typed element outside its type", F + "  PcdSerialPciDeviceInfo|{UINT16(0x10000), 0xFF, 0, 0, 0}\n", 2,
     "PcdSerialPciDeviceInfo: UINT16(0x10000) of the array is outside UINT16"),
    ("unknown typed element", F + "  PcdSerialPciDeviceInfo|{UINT24(0x1), 0xFF, 0, 0, 0}\n", 2,
     "PcdSerialPciDeviceInfo: the element UINT24(..) is not supported in a board file (array elements: bytes and "
     "UINT8(..), UINT16(..), UINT32(..), UINT64(..)): did you mean UINT64?"),
    ("GUID element", F + "  PcdSerialPciDeviceInfo|{GUID(\"282164E4-153F-4353-9030-0641601F5E7D\")}\n", 2,
     "PcdSerialPciDeviceInfo: a GUID element (GUID(\"282164E4-153F-4353-9030-0641601F5E7D\")) is not supported in "
     "a board file (array elements: bytes and UINT8(..), UINT16(..), UINT32(..), UINT64(..))"),
    ("string for the device table", F + "  PcdSerialPciDeviceInfo|L\"COM1\"\n", 2,
     "PcdSerialPciDeviceInfo: a UCS-2 string (L\"COM1\") is not supported in a board file (the device table is a "
     "byte array {0x.., ...})"),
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
    # Sections a platform description may write, each applying to this
    # X64 DXE driver of the DEFAULT SKU.
    ("section tags in any case", "[defines]\n  DEPEX = TRUE\n[pcdsfixedatbuild]\n  PcdSerialLineControl|0x1A\n"
     "[PCDSPATCHABLEINMODULE]\n  PcdDebugPrintErrorLevel|0x80000004\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000004U"]),
    ("a byte-order mark", "\ufeff" + F + "  PcdSerialLineControl|0x1A\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)"]),
    ("architecture, SKU and module-type qualifiers that apply",
     "[PcdsFixedAtBuild.common]\n  PcdSerialLineControl|0x1A\n[PcdsFixedAtBuild.X64]\n  PcdSerialFifoControl|0x01\n"
     "[PcdsFixedAtBuild.common.DEFAULT]\n  PcdSerialRegisterStride|4\n[PcdsFixedAtBuild.X64.DEFAULT]\n"
     "  PcdSerialRegisterBase|0x2F8\n[PcdsFixedAtBuild.X64.DXE_DRIVER]\n  PcdDebugPropertyMask|0x03\n"
     "[PcdsPatchableInModule.Common]\n  PcdDebugPrintErrorLevel|0x80000004\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)", "#define _PCD_GET_PcdSerialFifoControl  ((UINT8)0x01)",
      "#define _PCD_GET_PcdSerialRegisterStride  ((UINT32)4U)",
      "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2F8ULL)",
      "#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x03)",
      "#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000004U"]),
    ("an X64 value over a common one, either first",
     "[PcdsFixedAtBuild.X64]\n  PcdSerialLineControl|0x1A\n[PcdsFixedAtBuild]\n  PcdSerialLineControl|0x03\n"
     "  PcdSerialRegisterBase|0x3E8\n[PcdsFixedAtBuild.X64.DEFAULT]\n  PcdSerialRegisterBase|0x2E8\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2E8ULL)"]),
    ("a section list with an X64 entry", "[PcdsFixedAtBuild.IA32, PcdsFixedAtBuild.X64]\n  PcdSerialLineControl|0x1A\n"
     "[PcdsFixedAtBuild.common, PcdsFixedAtBuild.IA32]\n  PcdSerialRegisterBase|0x2F8\n",
     ["#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2F8ULL)"]),
    ("sections of other architectures, SKUs and module types skipped",
     "[PcdsFixedAtBuild.IA32]\n  PcdSerialRegisterBase|0x2F8\n  PcdNotThisImage|1\n[PcdsFixedAtBuild.AARCH64]\n"
     "  PcdSerialRegisterBase|0x9000000\n[PcdsFixedAtBuild.X64.MANUFACTURING]\n  PcdSerialRegisterBase|0x2F8\n"
     "[PcdsFixedAtBuild.common.PEIM]\n  PcdSerialRegisterBase|0x2F8\n[PcdsFixedAtBuild.IA32, PcdsFixedAtBuild.ARM]\n"
     "  PcdSerialRegisterBase|0x2F8\n",
     ["#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x3F8ULL)"]),
    # Token spaces of the packages that declare the settings.
    ("declared token spaces", F + "  gEfiMdePkgTokenSpaceGuid.PcdDebugPropertyMask|0x03\n"
     "  gEfiMdeModulePkgTokenSpaceGuid.PcdSerialLineControl|0x1A\n"
     "  gTolvexRedfishPkgTokenSpaceGuid.PcdSerialPollBudget|100\n"
     + P + "  gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x80000004\n"
     "  gTolvexRedfishPkgTokenSpaceGuid.PcdDebugPrintErrorLevelNoConfigTable|0x8000000080000044\n",
     ["#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x03)", "#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdSerialPollBudget  ((UINT32)100U)", "#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000004U",
      "#define _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable  0x8000000080000044ULL"]),
    # Defines, conditions, expressions and typed array elements.
    ("DEFINE and $(NAME) in values, the DEPEX and a later define",
     "[Defines]\n  DEFINE UART_BASE = 0x2F8\n  DEFINE SINK = gDebugOutputProtocolGuid\n  DEPEX = TRUE\n"
     + F + "  DEFINE LCR = 0x1A  # 7E1\n  DEFINE ROOT_PORT = 0x1C, 0x00, 0x44, 0x00\n"
     "  PcdSerialRegisterBase|$(UART_BASE)\n  PcdSerialLineControl|$(LCR)\n"
     "  PcdSerialPciDeviceInfo|{$(ROOT_PORT), 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}\n",
     ["#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2F8ULL)",
      "#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "inline constexpr UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[] = "
      "{ 0x1C, 0x00, 0x44, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00 };"]),
    ("!if, !elseif, !else on defines (one branch taken, no duplicate)",
     "[Defines]\n  DEFINE PRODUCTION = TRUE\n  DEFINE UART = COM2\n  DEFINE BAUD = 57600\n  DEFINE NAME = \"board\"\n"
     + F + "!if $(PRODUCTION) == FALSE || $(UART) != COM2\n  PcdSerialRegisterBase|0x3F8\n"
     "!elseif $(BAUD) == 57600 && !($(NAME) == \"other\")\n  PcdSerialRegisterBase|0x2F8\n"
     "!else\n  PcdSerialRegisterBase|0x3E8\n!endif\n"
     "!if FALSE\n!if $(NEVER_DEFINED)\n!error not read\n!endif\n  PcdSerialLineControl|0x1B\n!else\n"
     "  PcdSerialLineControl|0x1A\n!endif\n"
     "!ifdef PRODUCTION\n  PcdSerialFifoControl|0x01\n!endif\n"
     "!ifndef $(PRODUCTION)\n  PcdSerialFifoControl|0x21\n!endif\n"
     "!if 1 == 0x1\n  PcdDebugPropertyMask|0x03\n!endif\n",
     ["#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2F8ULL)",
      "#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdSerialFifoControl  ((UINT8)0x01)", "#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x03)"]),
    ("value expressions", F + "  PcdFixedDebugPrintErrorLevel|0x80000000 | 0x40\n"
     "  PcdSerialRegisterBase|(0x2F8 + 0x100) - 0x10|UINT64\n  PcdSerialLineControl|(1 << 4) | (1 << 3) | 0x02\n"
     "  PcdDebugPropertyMask|~0x10 & 0x3F\n  PcdSerialExtendedTxFifoSize|0x100 >> 2\n"
     "  PcdSerialUseMmio|TRUE && !FALSE\n"
     + P + "  PcdDebugPrintErrorLevel|(0x80000000 | 0x02)|UINT32\n",
     ["#define _PCD_GET_PcdFixedDebugPrintErrorLevel  ((UINT32)0x80000040U)",
      "#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x3E8ULL)",
      "#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)",
      "#define _PCD_GET_PcdDebugPropertyMask  ((UINT8)0x2F)",
      "#define _PCD_GET_PcdSerialExtendedTxFifoSize  ((UINT32)64U)",
      "#define _PCD_GET_PcdSerialUseMmio  ((BOOLEAN)1)", "#define _PCD_VALUE_PcdDebugPrintErrorLevel  0x80000002U"]),
    ("typed array elements, little-endian", F + "  PcdSerialPciDeviceInfo|{UINT8(0x1C), 0x00, UINT16(0x0044),\n"
     "      UINT32(0x00000002),  # bridge 02.0\n"
     "      UINT64(0x000000FF00400003)}|VOID*|16  # UART 03.0, PMCSR at 0x40, then the end\n",
     ["inline constexpr UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[] = "
      "{ 0x1C, 0x00, 0x44, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0xFF, 0x00, 0x00, 0x00 };"]),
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
                reason = reason.replace("{board}", str(board)).replace("{dir}", directory)
                self.assertEqual(result.stderr, f"{board}:{line}: {reason}\n")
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


class Includes(unittest.TestCase):
    """!include, relative to the including file, as a platform description
    shares one file among boards."""

    def write(self, directory, files):
        for name, text in files.items():
            path = Path(directory) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def test_included_lines_count_as_the_boards_and_name_their_file(self):
        with tempfile.TemporaryDirectory() as directory:
            self.write(directory, {
                "common/Uart.dsc": "  DEFINE LCR = 0x1A\n!include ../Fifo.dsc\n  PcdSerialLineControl|$(LCR)\n",
                "Fifo.dsc": "[PcdsFixedAtBuild.X64]\n  PcdSerialFifoControl|0x01\n"})
            header, view, summary = resolved_view(directory, F + "!include common/Uart.dsc\n"
                                                  "  PcdSerialRegisterBase|0x2F8\n")
        self.assertIn("#define _PCD_GET_PcdSerialLineControl  ((UINT8)0x1A)", header)
        self.assertIn("#define _PCD_GET_PcdSerialFifoControl  ((UINT8)0x01)", header)
        # The include's section goes on after it, as the text were pasted.
        self.assertIn("#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x2F8ULL)", header)
        board = Path(directory)
        self.assertEqual({name: (entry["where"], entry["from_board"]) for name, entry in view["settings"].items()
                          if entry["from_board"]},
                         {"PcdSerialLineControl": (f"{board}/common/Uart.dsc:3", True),
                          "PcdSerialFifoControl": (f"{board}/common/../Fifo.dsc:2", True),
                          "PcdSerialRegisterBase": (f"{board}/Board.dsc:3", True)})
        self.assertEqual(len(summary), 3)

    def test_faults_name_the_included_file_in_reading_order(self):
        with tempfile.TemporaryDirectory() as directory:
            self.write(directory, {"Uart.dsc": "  PcdSerialLineControl|0x100\n  PcdSerialBaudRate|9600\n"})
            board, _, _, result = run_generator(directory, F + "  PcdSerialFifoControl|0x1FF\n!include Uart.dsc\n"
                                                "  PcdSerialLineControl|0x1A\n")
        included = Path(directory) / "Uart.dsc"
        self.assertEqual(result.stderr.splitlines(), [
            f"{board}:2: PcdSerialFifoControl: 0x1FF is outside UINT8",
            f"{included}:1: PcdSerialLineControl: 0x100 is outside UINT8",
            f"{included}:2: unknown setting PcdSerialBaudRate (this image does not read it)"])
        self.assertEqual(result.returncode, 1)


class SkippedSections(unittest.TestCase):
    def test_each_skipped_section_is_in_the_summary_and_the_view(self):
        text = ("[PcdsFixedAtBuild.IA32]\n  PcdSerialRegisterBase|0x2F8\n[PcdsFixedAtBuild.X64.MANUFACTURING]\n"
                "  PcdSerialRegisterBase|0x2F8\n[PcdsFixedAtBuild.common.PEIM]\n  PcdSerialRegisterBase|0x2F8\n"
                "[PcdsFixedAtBuild.X64]\n  PcdSerialLineControl|0x1A\n")
        with tempfile.TemporaryDirectory() as directory:
            header, view, summary = resolved_view(directory, text)
            board = Path(directory) / "Board.dsc"
        self.assertIn("#define _PCD_GET_PcdSerialRegisterBase  ((UINT64)0x3F8ULL)", header)
        self.assertEqual(summary, [
            f"PcdSerialLineControl = 0x1A, shipped 0x3, at {board}:8",
            f"{board}:1: [PcdsFixedAtBuild.IA32] skipped: another architecture (this image is X64)",
            f"{board}:3: [PcdsFixedAtBuild.X64.MANUFACTURING] skipped: another SKU (this image is the DEFAULT SKU)",
            f"{board}:5: [PcdsFixedAtBuild.common.PEIM] skipped: another module type (this image is a DXE_DRIVER)"])
        self.assertEqual([entry["where"] for entry in view["skipped_sections"]],
                         [f"{board}:1", f"{board}:3", f"{board}:5"])
        self.assertFalse(view["settings"]["PcdSerialRegisterBase"]["from_board"])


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
