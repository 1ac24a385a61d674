#!/usr/bin/env python3
"""Build step of the firmware preset: wraps a DXE driver image in a PI
firmware file, next to the image, and writes the driver's EDK II package.

  FirmwareFile.py --efi D.efi [--map D.map] --guid G --name N --version V [--ffs-only]
                  [--depex-protocol P] [--include DIR] [--package-folder PATH]
                  [--example DIR]

writes, in the folder of D.efi:
  N.ffs    firmware file of type DRIVER, attribute "data checksum", state of
           a valid file (0xF8): a DXE dependency section, a PE32 section with
           the image, a user-interface section with N and a version section
  N.depex  the raw dependency expression (TRUE END: 06 08; with
           --depex-protocol P: PUSH P END, 02 <GUID P> 08, so that the
           dispatcher starts the driver only once protocol P is installed)
  N.inf    binary (as-built) module description for builds with EDK II's
           tools, with the offsets of the PatchableInModule settings taken
           from the link map (--map, default N.map beside D.efi), the
           protocols and GUIDs the image produces and consumes, CRLF lines
  N.fdf    flash-description fragment: the FILE statement, the INF
           statement and the rule that one names
  TolvexRedfishPkg.dec  the package declaration the INF names
  PATH/    the package folder an integrator copies under WORKSPACE or a
           PACKAGES_PATH entry as it is (--package-folder, default
           TolvexRedfishPkg; a nested PATH such as Vendor/TolvexRedfishPkg
           is the folder's path there): N.efi, N.depex, N.inf, N.fdf,
           TolvexRedfishPkg.dec, the package's C headers (Include/, from
           DIR/Package of --include) and, with --example, the example
           consumer module in Examples/<its folder name>/
(--ffs-only: N.ffs alone, for test fixtures.)

The INF names the DEC as PATH/TolvexRedfishPkg.dec and the fragment
defines TOLVEX_REDFISH_DIR = PATH: both resolve from WORKSPACE or a
PACKAGES_PATH entry, so the folder's path is given once, here.
"""

import argparse
import json
import re
import shutil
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
DEC_FILE = f"{PACKAGE_NAME}.dec"
OWN_DEC = None          # stands for <package folder>/TolvexRedfishPkg.dec
MDEPKG_DEC = "MdePkg/MdePkg.dec"
MDEMODULEPKG_DEC = "MdeModulePkg/MdeModulePkg.dec"
PATCHABLE = (
    # token space, name, type, DEC that declares it, usage
    ("gEfiMdePkgTokenSpaceGuid", "PcdDebugPrintErrorLevel", "UINT32", MDEPKG_DEC, "CONSUMES"),
    # Read only when the system table lists no configuration tables.
    (TOKEN_SPACE, "PcdDebugPrintErrorLevelNoConfigTable", "UINT64", OWN_DEC, "SOMETIMES_CONSUMES"),
)
# The protocols and GUIDs the image produces and consumes: C name, usage,
# further usage comment, the header (under --include) whose GUID macro
# gives the value, the DEC that declares it. A standard package's
# declarations are its own; this package declares the rest.
PROTOCOLS = (
    ("gRedfishInterfaceProtocolGuid", "PRODUCES", "", "Package/Protocol/RedfishInterface.h", OWN_DEC),
    ("gEfiDebugMaskProtocolGuid", "PRODUCES", "", "Protocol/DebugMask.h", MDEMODULEPKG_DEC),
    # Located on every description call; the calls fail without it.
    ("gOemIpmiTransportProtocolGuid", "SOMETIMES_CONSUMES", "", "Package/Protocol/OemIpmiTransport.h", OWN_DEC),
    # Located once at start-up; a missing one closes that sink (CONSUMES
    # when the dependency expression waits for it).
    ("gDebugOutputProtocolGuid", "SOMETIMES_CONSUMES", "", "Package/Protocol/DebugOutput.h", OWN_DEC),
)
GUIDS = (
    ("gEfiHobListGuid", "SOMETIMES_CONSUMES", "SystemTable", "Guid/HobList.h", MDEPKG_DEC),
    ("gEfiGenericVariableGuid", "SOMETIMES_CONSUMES", "HOB", "Guid/DebugPrintErrorLevel.h", MDEMODULEPKG_DEC),
    ("gDebugPrintErrorLevelHobGuid", "SOMETIMES_CONSUMES", "HOB", "Guid/DebugPrintErrorLevel.h", OWN_DEC),
)
# The package's public headers: Include/Package/ of the tree, shipped as
# the package's Include/.
PACKAGE_HEADERS = "Package"
RULE_NAME = "TOLVEX_BINARY"
DEFAULT_FOLDER = PACKAGE_NAME


def own_dec(folder):
    return f"{folder}/{DEC_FILE}"


def header_guids(text):
    """C name -> registry-form GUID of each GUID a header declares: its
    GUID macros and its extern EFI_GUID declarations, paired in order."""
    macros = re.findall(r"#define\s+\w+_GUID\s*\\?\s*\{([^#]*?\}\s*)\}", text)
    names = re.findall(r"extern\s+(?:\"C\"\s+)?EFI_GUID\s+(\w+)\s*;", text)
    if len(macros) != len(names):
        raise SystemExit(f"FirmwareFile.py: a header declares {len(names)} GUIDs but defines {len(macros)} GUID macros")
    found = {}
    for name, body in zip(names, macros):
        numbers = [int(n, 16) for n in re.findall(r"0[xX]([0-9A-Fa-f]+)", body)]
        if len(numbers) != 11:
            raise SystemExit(f"FirmwareFile.py: the GUID macro of {name} does not hold 11 numbers")
        found[name] = (f"{numbers[0]:08X}-{numbers[1]:04X}-{numbers[2]:04X}-{numbers[3]:02X}{numbers[4]:02X}-"
                       + "".join(f"{n:02X}" for n in numbers[5:]))
    return found


def guid_values(include):
    """C name -> GUID of everything in PROTOCOLS and GUIDS, from the headers."""
    values = {}
    for name, _, _, header, _ in PROTOCOLS + GUIDS:
        declared = header_guids((include / header).read_text())
        if name not in declared:
            raise SystemExit(f"FirmwareFile.py: {include / header} declares no {name}")
        values[name] = declared[name]
    return values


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


def patchable_offsets(efi, map_text, fixed=()):
    """[(token space, name, type, value, file offset)] of the settings kept
    in the image's data, from the link map's symbols and the PE sections;
    each value is read from the image's bytes. fixed: the settings the
    image's board fixed at build (a constant of the code, nothing to patch)."""
    base, symbols = map_symbols(map_text)
    layout = patch.pe_layout(efi)
    found = []
    for token_space, name, setting_type, _, _ in PATCHABLE:
        if name in fixed:
            continue
        symbol = f"_gPcd_BinaryPatch_{name}"
        if symbol not in symbols:
            raise SystemExit(f"FirmwareFile.py: the link map has no {symbol}: the setting is not kept in the image")
        size = patch.TYPE_SIZES[setting_type]
        offset = patch.rva_to_file_offset(layout, symbols[symbol] - base, size)
        value = int.from_bytes(efi[offset:offset + size], "little")
        found.append((token_space, name, setting_type, value, offset))
    return found


def usage_lines(entries, protocol_depex):
    width = max(len(e[0]) for e in entries) + 2
    lines = []
    for name, usage, note, _, _ in entries:
        if name == protocol_depex:
            usage = "CONSUMES"
        lines.append(f"  {name:<{width}}## {usage}" + (f" ## {note}" if note else "") + "\n")
    return "".join(lines)


def binary_inf(guid, name, version, patchable, folder=DEFAULT_FOLDER, depex_name=None):
    """The as-built module description: the packages, the binaries, the
    patchable settings with the value and offset (from the start of the
    .efi file) of each, the protocols and GUIDs with their usage, and the
    dependency expression as a comment. LF here; written with CRLF."""
    decs = [dec or own_dec(folder) for dec in
            dict.fromkeys([MDEPKG_DEC, MDEMODULEPKG_DEC] + [e[4] for e in PROTOCOLS + GUIDS])]
    packages = "".join(f"  {dec}\n" for dec in decs)
    width = {"UINT8": 2, "UINT16": 4, "UINT32": 8, "UINT64": 16}
    usage = {p[1]: p[4] for p in PATCHABLE}
    pcds = "".join(f"  {token_space}.{pcd}|0x{value:0{width[setting_type]}X}|0x{offset:08X}  ## {usage[pcd]}\n"
                   for token_space, pcd, setting_type, value, offset in patchable)
    protocol_depex = "gDebugOutputProtocolGuid" if depex_name == "gDebugOutputProtocolGuid" else None
    return f"""## @file
#  {name}: the prebuilt DXE driver as a binary module.
#
#  Produces the Redfish interface protocol on a handle of its own and the
#  Debug Mask protocol on its image handle. Consumes, if present, the
#  debug-output protocol (looked up once, at start-up) and the OEM IPMI
#  transport protocol (looked up on every call). The integrator's guide of
#  the driver's distribution says where it must be dispatched.
#
#  DO NOT EDIT
#  FILE auto-generated Binary INF
#
#  This folder is the package {PACKAGE_NAME}, {DEC_FILE} beside this file.
#  [Packages] names that DEC as
#    {own_dec(folder)}
#  which resolves from WORKSPACE or a PACKAGES_PATH entry: the folder goes
#  there as it is, as <WORKSPACE or PACKAGES_PATH>/{folder}/.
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
[Protocols.X64]
{usage_lines(PROTOCOLS, protocol_depex)}
[Guids.X64]
{usage_lines(GUIDS, None)}
[Depex.X64.DXE_DRIVER]
#  {depex_name or "TRUE"}
"""


def crlf(text):
    """An as-built INF's line endings."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def package_dec(values):
    """The package declaration: its headers, the GUIDs and protocols the
    driver uses that no standard package declares (values from the
    headers), and the driver's own PatchableInModule setting."""
    def declared(entries):
        out = []
        for name, _, _, header, dec in entries:
            if dec is OWN_DEC:
                shipped = header.split("/", 1)[1] if header.startswith(PACKAGE_HEADERS + "/") else None
                out.append((f"  ## Include/{shipped}\n" if shipped else "") +
                           f"  {name} = {guid_c_form(values[name])}\n")
        return "".join(out)
    return f"""## @file
#  {PACKAGE_NAME}: the package of the prebuilt TolvexRedfishInterfaceDxe. It
#  declares the protocols the driver produces and consumes that no standard
#  package declares (their headers are in Include/Protocol), the GUID of a
#  debug print error level HOB it reads, and the driver's own
#  PatchableInModule setting; PcdDebugPrintErrorLevel is MdePkg's, the Debug
#  Mask protocol and gEfiGenericVariableGuid are MdeModulePkg's.
##

[Defines]
  DEC_SPECIFICATION = 0x0001001B
  PACKAGE_NAME      = {PACKAGE_NAME}
  PACKAGE_GUID      = {PACKAGE_GUID}
  PACKAGE_VERSION   = 1.0

[Includes]
  Include

[Guids]
  ## Token space of the package's PCD.
  {TOKEN_SPACE} = {guid_c_form(TOKEN_SPACE_GUID)}
  ## GUID HOB whose data begins with a 64-bit value: bit 63 set marks it
  #  unusable, its low 32 bits are a debug print error level.
{declared(GUIDS)}
[Protocols]
{declared(PROTOCOLS)}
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


def fdf_fragment(guid, name, version, folder=DEFAULT_FOLDER):
    """The flash-description text: the FILE statement that builds the file
    from its parts (active), the INF statement (commented out) and the rule
    that INF statement names."""
    return f"""## @file
#  Places the prebuilt {name} in a flash description (EDK II FDF).
#
#  Copy the package folder {folder}/ (this file, {name}.efi, .depex, .inf,
#  {DEC_FILE} and Include/) as it is under WORKSPACE or a PACKAGES_PATH entry
#  (TOLVEX_REDFISH_DIR below is its path there, as the INF's [Packages]
#  names it), and put ONE
#  of the two statements below in the [FV] section that holds the platform's
#  DXE drivers (the volume with the DXE core), after the statement of the
#  platform's debug-output driver: the driver looks for the debug-output
#  protocol once, at start-up. Do not list it in an APRIORI DXE block
#  unless everything it needs is there: the dispatcher ignores the
#  dependency expressions of a-priori drivers.
##

DEFINE TOLVEX_REDFISH_DIR = {folder}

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


def example_files(example, folder):
    """(relative path in the package, bytes) of the example consumer module:
    its sources as they are, its INF with [Packages] naming the package's
    DEC where the folder is and CRLF lines."""
    out = []
    for source in sorted(example.iterdir()):
        if not source.is_file():
            continue
        data = source.read_bytes()
        if source.suffix == ".inf":
            text = data.decode("utf-8")
            if own_dec(DEFAULT_FOLDER) not in text:
                raise SystemExit(f"FirmwareFile.py: {source} does not name {own_dec(DEFAULT_FOLDER)} in [Packages]")
            data = crlf(text.replace(own_dec(DEFAULT_FOLDER), own_dec(folder))).encode("utf-8")
        out.append((f"Examples/{example.name}/{source.name}", data))
    return out


def write_package(out, folder, files):
    """The package folder under out, holding exactly the given files."""
    root = out.joinpath(*folder.split("/"))
    if root.exists():
        shutil.rmtree(root)
    for relative, data in files:
        target = root / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--efi", type=Path, required=True)
    parser.add_argument("--map", type=Path, help="the image's link map (default: beside the image)")
    parser.add_argument("--settings-view", type=Path, metavar="JSON",
                        help="the image's resolved settings (Resolved.json): a setting it fixes at build gets no "
                             "[PatchPcd] line")
    parser.add_argument("--guid", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--ffs-only", action="store_true")
    parser.add_argument("--depex-protocol", metavar="GUID",
                        help="dispatch only once this protocol is installed (default: TRUE)")
    parser.add_argument("--include", type=Path, default=Path(__file__).resolve().parent.parent / "Include",
                        help="the tree's Include folder: the GUIDs' headers, the package's in Package/")
    parser.add_argument("--package-folder", default=DEFAULT_FOLDER, metavar="PATH",
                        help="the package folder's path under WORKSPACE or a PACKAGES_PATH entry "
                             f"(default {DEFAULT_FOLDER})")
    parser.add_argument("--example", type=Path, metavar="DIR", help="an example module shipped in the package")
    args = parser.parse_args()

    guid = args.guid.upper()
    if pi.guid_text(pi.guid_bytes(guid)) != guid:
        parser.error(f"--guid {args.guid} is not a GUID in registry form")
    folder = args.package_folder.strip("/")
    if not re.fullmatch(r"[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*", folder) or ".." in folder.split("/"):
        parser.error(f"--package-folder {args.package_folder} is not a relative path of folder names")
    out = args.efi.parent
    depex = pi.depex_true()
    protocol = None
    if args.depex_protocol:
        protocol = args.depex_protocol.upper()
        if pi.guid_text(pi.guid_bytes(protocol)) != protocol:
            parser.error(f"--depex-protocol {args.depex_protocol} is not a GUID in registry form")
        depex = depex_push(protocol)
    efi = args.efi.read_bytes()
    ffs = firmware_file(guid, efi, args.name, args.version, depex)
    pi.validate_driver_file(ffs, f"{args.name}.ffs")
    (out / f"{args.name}.ffs").write_bytes(ffs)
    if not args.ffs_only:
        fixed = ()
        if args.settings_view:
            view = json.loads(args.settings_view.read_text())["settings"]
            fixed = tuple(name for name, entry in view.items() if entry.get("patchable") is False)
        patchable = patchable_offsets(efi, (args.map or args.efi.with_suffix(".map")).read_text(), fixed)
        depex_name = DEPEX_PROTOCOL_NAMES.get(protocol, protocol) if protocol else None
        inf = crlf(binary_inf(guid, args.name, args.version, patchable, folder, depex_name)).encode("ascii")
        fdf = fdf_fragment(guid, args.name, args.version, folder).encode("ascii")
        dec = package_dec(guid_values(args.include)).encode("ascii")
        headers = args.include / PACKAGE_HEADERS
        files = [(f"{args.name}.efi", efi), (f"{args.name}.depex", depex), (f"{args.name}.inf", inf),
                 (f"{args.name}.fdf", fdf), (DEC_FILE, dec)]
        files += [(f"Include/{h.relative_to(headers).as_posix()}", h.read_bytes())
                  for h in sorted(headers.rglob("*.h"))]
        if args.example:
            files += example_files(args.example, folder)
        # Beside the image too, where the firmware-image tool and the
        # integrator's FILE route take them.
        for relative, data in files[1:5]:
            (out / relative).write_bytes(data)
        write_package(out, folder, files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
