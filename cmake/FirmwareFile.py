#!/usr/bin/env python3
"""Build step of the firmware preset: wraps a DXE driver image in a PI
firmware file, next to the image.

  FirmwareFile.py --efi D.efi [--map D.map] --guid G --name N --version V [--ffs-only]
                  [--depex-protocol P]

writes, in the folder of D.efi:
  N.ffs    firmware file of type DRIVER, attribute "data checksum", state of
           a valid file (0xF8): a DXE dependency section, a PE32 section with
           the image, a user-interface section with N and a version section
  N.depex  the raw dependency expression (TRUE END: 06 08; with
           --depex-protocol P: PUSH P END, 02 <GUID P> 08, so that the
           dispatcher starts the driver only once protocol P is installed)
  N.inf    binary (as-built) module description for builds with EDK II's
           tools, with the offsets of the PatchableInModule settings taken
           from the link map (--map, default N.map beside D.efi)
  N.fdf    flash-description fragment: the FILE statement, the INF
           statement and the rule that one names
  TolvexRedfishPkg.dec  the package declaration the INF names
(--ffs-only: N.ffs alone, for test fixtures.)
"""

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "fwimage"))
import patch  # noqa: E402
import pi  # noqa: E402

BUILD_NUMBER = 0

# C names of the protocols a dependency expression may name, for the
# binary module description's [Depex] comment.
DEPEX_PROTOCOL_NAMES = {"ABD42415-C454-4718-BE06-4123E143685A": "gDebugOutputProtocolGuid"}


def depex_push(protocol_guid):
    """PUSH <GUID> END: holds once the protocol is installed."""
    return bytes([pi.DEPEX_PUSH]) + pi.guid_bytes(protocol_guid) + bytes([pi.DEPEX_END])


def firmware_file(guid, efi, name, version, depex):
    sections = [
        pi.build_section(pi.SECTION_DXE_DEPEX, depex),
        pi.build_section(pi.SECTION_PE32, efi),
        pi.build_section(pi.SECTION_USER_INTERFACE, pi.utf16z(name)),
        pi.build_section(pi.SECTION_VERSION, BUILD_NUMBER.to_bytes(2, "little") + pi.utf16z(version)),
    ]
    return pi.build_file(pi.guid_bytes(guid), pi.FV_FILETYPE_DRIVER, pi.FFS_ATTRIB_CHECKSUM,
                         pi.join_sections(sections))


# The PatchableInModule settings of the driver: where each is declared
# (token space), its type, and the data symbol the link map records.
PACKAGE_NAME = "TolvexRedfishPkg"
PACKAGE_GUID = "E40BD570-FD4C-4A8B-B2D5-90CDDA7B63A2"
TOKEN_SPACE = "gTolvexRedfishPkgTokenSpaceGuid"
TOKEN_SPACE_GUID = "58070EE5-6235-42BD-AD89-F0E855F01E8F"
PATCHABLE = (
    # token space, name, type, DEC that declares it
    ("gEfiMdePkgTokenSpaceGuid", "PcdDebugPrintErrorLevel", "UINT32", "MdePkg/MdePkg.dec"),
    (TOKEN_SPACE, "PcdDebugPrintErrorLevelNoConfigTable", "UINT64", f"{PACKAGE_NAME}/{PACKAGE_NAME}.dec"),
)
RULE_NAME = "TOLVEX_BINARY"


def map_symbols(map_text):
    """Symbol name -> address (RVA + preferred base) from lld-link's map."""
    base = None
    symbols = {}
    for line in map_text.splitlines():
        if "Preferred load address is" in line:
            base = int(line.split()[-1], 16)
        fields = line.split()
        if len(fields) >= 3 and re.fullmatch(r"[0-9a-fA-F]{4}:[0-9a-fA-F]{8}", fields[0]) \
                and re.fullmatch(r"[0-9a-fA-F]{16}", fields[2]):
            symbols[fields[1]] = int(fields[2], 16)
    if base is None:
        raise SystemExit("FirmwareFile.py: the link map gives no preferred load address")
    return base, symbols


def patchable_offsets(efi, map_text):
    """[(token space, name, type, value, file offset)] of the settings kept
    in the image's data, from the link map's symbols and the PE sections;
    each value is read from the image's bytes."""
    base, symbols = map_symbols(map_text)
    layout = patch.pe_layout(efi)
    found = []
    for token_space, name, setting_type, _ in PATCHABLE:
        symbol = f"_gPcd_BinaryPatch_{name}"
        if symbol not in symbols:
            raise SystemExit(f"FirmwareFile.py: the link map has no {symbol}: the setting is not kept in the image")
        size = patch.TYPE_SIZES[setting_type]
        offset = patch.rva_to_file_offset(layout, symbols[symbol] - base, size)
        value = int.from_bytes(efi[offset:offset + size], "little")
        found.append((token_space, name, setting_type, value, offset))
    return found


def binary_inf(guid, name, version, patchable):
    """The as-built module description: the binaries, the dependency
    expression as a comment, and the patchable settings with the value and
    offset (from the start of the .efi file) of each."""
    packages = "".join(f"  {dec}\n" for dec in dict.fromkeys(p[3] for p in PATCHABLE))
    width = {"UINT8": 2, "UINT16": 4, "UINT32": 8, "UINT64": 16}
    pcds = "".join(f"  {token_space}.{pcd}|0x{value:0{width[setting_type]}X}|0x{offset:08X}  ## CONSUMES\n"
                   for token_space, pcd, setting_type, value, offset in patchable)
    return f"""## @file
#  {name}: the prebuilt DXE driver as a binary module.
#
#  Produces the Redfish interface protocol {{4C8750F3-A9AF-49EA-B480-8EC6EC970ECD}} on a
#  handle of its own and the Debug Mask protocol {{4C8A2451-C207-405B-9694-99EA13251341}}
#  on its image handle. Consumes, if present, the debug-output protocol
#  {{ABD42415-C454-4718-BE06-4123E143685A}} (looked up once, at start-up) and the OEM IPMI
#  transport protocol {{ADBEA4B6-D7F6-4AD4-9EEB-59B1A9EB2B55}} (looked up on every call).
#  The integrator's guide of the driver's distribution says where it must be dispatched.
#
#  DO NOT EDIT
#  FILE auto-generated Binary INF
#
#  The folder of this file is the package {PACKAGE_NAME} ({PACKAGE_NAME}.dec
#  beside it): place it as <WORKSPACE or PACKAGES_PATH>/{PACKAGE_NAME}/.
##

[Defines]
  INF_VERSION    = 0x0001001B
  BASE_NAME      = {name}
  FILE_GUID      = {guid}
  MODULE_TYPE    = DXE_DRIVER
  VERSION_STRING = {version}

[Packages.X64]
{packages}
[Binaries.X64]
  PE32|{name}.efi|*
  DXE_DEPEX|{name}.depex|*

[PatchPcd.X64]
  #  PatchableInModule settings: TokenSpace.PcdName|value in the image (as
  #  wide as its type)|offset of the value from the start of {name}.efi.
{pcds}
[Depex.X64.DXE_DRIVER]
#  TRUE
"""


def package_dec():
    """The package declaration the INF names for its own setting."""
    return f"""## @file
#  {PACKAGE_NAME}: the package of the prebuilt TolvexRedfishInterfaceDxe. It
#  declares the driver's own PatchableInModule setting; the other one,
#  PcdDebugPrintErrorLevel, is MdePkg's.
##

[Defines]
  DEC_SPECIFICATION = 0x0001001B
  PACKAGE_NAME      = {PACKAGE_NAME}
  PACKAGE_GUID      = {PACKAGE_GUID}
  PACKAGE_VERSION   = 1.0

[Guids]
  {TOKEN_SPACE} = {guid_c_form(TOKEN_SPACE_GUID)}

[PcdsPatchableInModule]
  ## Used only when the system table lists no configuration tables: with
  #  bit 63 set, the low 32 bits become the debug print error level.
  {TOKEN_SPACE}.PcdDebugPrintErrorLevelNoConfigTable|0x0000000000000000|UINT64|0x00000001
"""


def guid_c_form(text):
    """A registry-form GUID as a DEC writes it: {0x..., 0x..., 0x..., {0x.., ...}}."""
    parts = text.split("-")
    tail = parts[3] + parts[4]
    rest = ", ".join(f"0x{tail[i:i + 2]}" for i in range(0, 16, 2))
    return f"{{0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {{{rest}}}}}"


def fdf_fragment(guid, name, version):
    """The flash-description text: the FILE statement that builds the file
    from its parts (active), the INF statement (commented out) and the rule
    that INF statement names."""
    return f"""## @file
#  Places the prebuilt {name} in a flash description (EDK II FDF).
#
#  Copy the folder {PACKAGE_NAME}/ (this file, {name}.efi, .depex, .inf and
#  {PACKAGE_NAME}.dec) under WORKSPACE or a PACKAGES_PATH entry, and put ONE
#  of the two statements below in the [FV] section that holds the platform's
#  DXE drivers (the volume with the DXE core), after the statement of the
#  platform's debug-output driver: the driver looks for the debug-output
#  protocol once, at start-up. Do not list it in an APRIORI DXE block
#  unless everything it needs is there: the dispatcher ignores the
#  dependency expressions of a-priori drivers.
##

DEFINE TOLVEX_REDFISH_DIR = {PACKAGE_NAME}

#  Route 1: the firmware file built from its parts by the flash tools.
FILE DRIVER = {guid} {{
  SECTION DXE_DEPEX = $(TOLVEX_REDFISH_DIR)/{name}.depex
  SECTION PE32 = $(TOLVEX_REDFISH_DIR)/{name}.efi
  SECTION UI = "{name}"
  SECTION VERSION = "{version}"
}}

#  Route 2, in place of route 1: the binary module description. Its
#  [PatchPcd] settings are then patched from the platform description (DSC,
#  [PcdsPatchableInModule]). USE names the one architecture it has binaries
#  for; RuleOverride names the rule below, to be pasted into the FDF's rule
#  sections (platforms rarely have a BINARY rule for DXE_DRIVER).
#
#  INF USE = X64 RuleOverride = {RULE_NAME} $(TOLVEX_REDFISH_DIR)/{name}.inf
#
#  [Rule.Common.DXE_DRIVER.{RULE_NAME}]
#    FILE DRIVER = $(NAMED_GUID) {{
#      DXE_DEPEX DXE_DEPEX Optional      |.depex
#      PE32      PE32                    |.efi
#      UI        STRING="$(MODULE_NAME)" Optional
#      VERSION   STRING="$(INF_VERSION)" Optional BUILD_NUM=$(BUILD_NUMBER)
#    }}
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--efi", type=Path, required=True)
    parser.add_argument("--map", type=Path, help="the image's link map (default: beside the image)")
    parser.add_argument("--guid", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--ffs-only", action="store_true")
    parser.add_argument("--depex-protocol", metavar="GUID",
                        help="dispatch only once this protocol is installed (default: TRUE)")
    args = parser.parse_args()

    guid = args.guid.upper()
    if pi.guid_text(pi.guid_bytes(guid)) != guid:
        parser.error(f"--guid {args.guid} is not a GUID in registry form")
    out = args.efi.parent
    depex = pi.depex_true()
    protocol = None
    if args.depex_protocol:
        protocol = args.depex_protocol.upper()
        if pi.guid_text(pi.guid_bytes(protocol)) != protocol:
            parser.error(f"--depex-protocol {args.depex_protocol} is not a GUID in registry form")
        depex = depex_push(protocol)
    ffs = firmware_file(guid, args.efi.read_bytes(), args.name, args.version, depex)
    pi.validate_driver_file(ffs, f"{args.name}.ffs")
    (out / f"{args.name}.ffs").write_bytes(ffs)
    if not args.ffs_only:
        efi = args.efi.read_bytes()
        patchable = patchable_offsets(efi, (args.map or args.efi.with_suffix(".map")).read_text())
        (out / f"{args.name}.depex").write_bytes(depex)
        inf = binary_inf(guid, args.name, args.version, patchable)
        if protocol:
            # The as-built [Depex] comment names the expression the .depex holds.
            inf = inf.replace("\n#  TRUE\n", f"\n#  {DEPEX_PROTOCOL_NAMES.get(protocol, protocol)}\n")
        (out / f"{args.name}.inf").write_text(inf)
        (out / f"{args.name}.fdf").write_text(fdf_fragment(guid, args.name, args.version))
        (out / f"{PACKAGE_NAME}.dec").write_text(package_dec())
    return 0


if __name__ == "__main__":
    sys.exit(main())
