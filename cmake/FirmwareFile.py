#!/usr/bin/env python3
"""Build step of the firmware preset: wraps a DXE driver image in a PI
firmware file, next to the image.

  FirmwareFile.py --efi D.efi --guid G --name N --version V [--ffs-only]
                  [--depex-protocol P]

writes, in the folder of D.efi:
  N.ffs    firmware file of type DRIVER, attribute "data checksum", state of
           a valid file (0xF8): a DXE dependency section, a PE32 section with
           the image, a user-interface section with N and a version section
  N.depex  the raw dependency expression (TRUE END: 06 08; with
           --depex-protocol P: PUSH P END, 02 <GUID P> 08, so that the
           dispatcher starts the driver only once protocol P is installed)
  N.inf    binary module description for builds with EDK II's tools
  N.fdf    flash-description fragment that places N.ffs
(--ffs-only: N.ffs alone, for test fixtures.)
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "fwimage"))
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


def binary_inf(guid, name, version):
    return f"""## @file
#  {name}: the prebuilt DXE driver as a binary module.
#
#  Produces the Redfish interface protocol {{4C8750F3-A9AF-49EA-B480-8EC6EC970ECD}} on a
#  handle of its own and the Debug Mask protocol {{4C8A2451-C207-405B-9694-99EA13251341}}
#  on its image handle. Consumes, if present, the debug-output protocol
#  {{ABD42415-C454-4718-BE06-4123E143685A}} (looked up once, at start-up) and the OEM IPMI
#  transport protocol {{ADBEA4B6-D7F6-4AD4-9EEB-59B1A9EB2B55}} (looked up on every call).
#  The integrator's guide of the driver's distribution says where it must be dispatched.
##

[Defines]
  INF_VERSION    = 0x0001001B
  BASE_NAME      = {name}
  FILE_GUID      = {guid}
  MODULE_TYPE    = DXE_DRIVER
  VERSION_STRING = {version}

[Binaries.X64]
  PE32|{name}.efi|*
  DXE_DEPEX|{name}.depex|*

[Depex.X64.DXE_DRIVER]
#  TRUE
"""


def fdf_fragment(guid, name, version):
    return f"""## @file
#  Places the prebuilt {name} firmware file in a flash description.
#
#  Put the FILE statement in the [FV] section that holds the platform's DXE
#  drivers (the volume with the DXE core), after the statements of the
#  platform's debug-output driver: the dependency expression is TRUE, so the
#  driver is dispatched in the dispatcher's first pass, in volume order, and it
#  looks for the debug-output protocol once. Set TOLVEX_REDFISH_DIR to the
#  folder (relative to WORKSPACE or PACKAGES_PATH) holding {name}.ffs.
##
#  DEFINE TOLVEX_REDFISH_DIR = <folder of {name}.ffs>

FILE DRIVER = {guid} {{
  $(TOLVEX_REDFISH_DIR)/{name}.ffs
}}

#  The same file built from its parts by the flash tools instead:
#
#  FILE DRIVER = {guid} {{
#    SECTION DXE_DEPEX = $(TOLVEX_REDFISH_DIR)/{name}.depex
#    SECTION PE32 = $(TOLVEX_REDFISH_DIR)/{name}.efi
#    SECTION UI = "{name}"
#    SECTION VERSION = "{version}"
#  }}
#
#  or through the binary module description (the platform's BINARY rule for
#  DXE_DRIVER makes the same sections):
#
#  INF $(TOLVEX_REDFISH_DIR)/{name}.inf
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--efi", type=Path, required=True)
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
        (out / f"{args.name}.depex").write_bytes(depex)
        inf = binary_inf(guid, args.name, args.version)
        if protocol:
            # The as-built [Depex] comment names the expression the .depex holds.
            inf = inf.replace("\n#  TRUE\n", f"\n#  {DEPEX_PROTOCOL_NAMES.get(protocol, protocol)}\n")
        (out / f"{args.name}.inf").write_text(inf)
        (out / f"{args.name}.fdf").write_text(fdf_fragment(guid, args.name, args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
