"""What a driver image does, derived from the settings its build used: the
board-file generator's resolved view (cmake/BoardSettings.py
--resolved-out, settings/<image>/Resolved.json in a firmware build folder).
The demo and every QEMU scenario read their expectations from here, never
from the shipped values: the level and whether CMOS can change it, which
lines reach COM1, COM2 and the debug-output protocol, the line format of
both UARTs, the assertion properties, the dependency expression, the PCI
UART path and whether q35 can hold it, the write FIFO size.
"""

import json
from pathlib import Path

# PcdDebugPropertyMask bits.
DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED = 0x01
DEBUG_PROPERTY_DEBUG_PRINT_ENABLED = 0x02
DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED = 0x10
DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED = 0x20

# Line control (16550 LCR) bits 0-5.
LCR_WORD_LENGTH = 0x03
LCR_TWO_STOP_BITS = 0x04
LCR_PARITY_ENABLE = 0x08
LCR_EVEN_PARITY = 0x10
LCR_STICK_PARITY = 0x20
LCR_FORMAT_MASK = 0x3F

# FCR bits that decide the write FIFO size.
B_UART_FCR_FIFOE = 0x01
B_UART_FCR_FIFO64 = 0x20

DEVICE_END = 0xFF
DEVICE_ENTRY_SIZE = 4

# What QEMU's q35 machine can hold of a PCI UART path.
Q35_ECAM_BASE = 0xB0000000
Q35_ECAM_SIZE = 0x10000000
# Root-bus devices q35 itself places (host bridge, the display, LPC, SATA
# and SMBus at 1F), which a board's root port or UART cannot take.
Q35_ROOT_BUS_TAKEN = {0x00: "the host bridge", 0x01: "the display", 0x1F: "the LPC bridge, SATA and SMBus"}


def line_format(lcr):
    """A line control value in the usual short form: 8N1, 7E1, 5N1.5, 8M2."""
    data = 5 + (lcr & LCR_WORD_LENGTH)
    if lcr & LCR_PARITY_ENABLE:
        if lcr & LCR_STICK_PARITY:
            parity = "S" if lcr & LCR_EVEN_PARITY else "M"
        else:
            parity = "E" if lcr & LCR_EVEN_PARITY else "O"
    else:
        parity = "N"
    stop = ("1.5" if data == 5 else "2") if lcr & LCR_TWO_STOP_BITS else "1"
    return f"{data}{parity}{stop}"


def qemu_parameters(lcr, rate):
    """The serial_update_parameters text QEMU's 16550 traces for a line
    control value (QEMU models no stick parity: bit 4 alone picks E or O)."""
    data = 5 + (lcr & LCR_WORD_LENGTH)
    parity = ("E" if lcr & LCR_EVEN_PARITY else "O") if lcr & LCR_PARITY_ENABLE else "N"
    stop = 2 if lcr & LCR_TWO_STOP_BITS else 1
    return f"baudrate={rate} parity='{parity}' data={data} stop={stop}"


def describe_line(uart, lcr, divisor):
    """"COM1: LCR 0x1A, 7E1, divisor 2 = 57600"."""
    rate = f" = {115200 // divisor}" if divisor else ""
    return f"{uart}: LCR 0x{lcr:02X}, {line_format(lcr)}, divisor {divisor}{rate}"


class DriverSettings:
    """One image's resolved settings, and what they make the driver do."""

    def __init__(self, view, path=None):
        self.view = view
        self.path = path

    @classmethod
    def load(cls, path):
        path = Path(path)
        return cls(json.loads(path.read_text()), path)

    # -- the view itself ----------------------------------------------------

    def __getitem__(self, name):
        value = self.view["settings"][name]["value"]
        return bytes(value) if isinstance(value, list) else value

    def where(self, name):
        """Where a setting came from, FILE:LINE with the file's base name."""
        where = self.view["settings"][name]["where"]
        file, _, line = where.rpartition(":")
        return f"{Path(file).name}:{line}"

    def from_board(self, name):
        return bool(self.view["settings"][name].get("from_board"))

    def origin(self, name):
        """"the board at X.dsc:28" or "the shipped settings"."""
        return f"the board at {self.where(name)}" if self.from_board(name) else "the shipped settings"

    @property
    def board_file(self):
        return self.view.get("board_file")

    @property
    def depex(self):
        return self.view["depex"]["value"]

    def changed(self):
        """Names of the settings whose value differs from the shipped one."""
        return [name for name, entry in self.view["settings"].items() if entry["value"] != entry["shipped"]]

    # -- the debug level and the gates ------------------------------------

    @property
    def property_mask(self):
        return self["PcdDebugPropertyMask"]

    @property
    def fixed_level(self):
        return self["PcdFixedDebugPrintErrorLevel"]

    @property
    def level_is_fixed(self):
        """A nonzero PcdDebugPrintErrorLevel settles the level at start-up:
        no HOB or CMOS byte is read."""
        return self["PcdDebugPrintErrorLevel"] != 0

    def level(self, cmos_level):
        """The module's level after start-up on a platform without level
        HOBs (OVMF publishes none), with CMOS 0x7A-0x7D holding cmos_level."""
        return self["PcdDebugPrintErrorLevel"] if self.level_is_fixed else cmos_level

    def level_reason(self, cmos_level):
        """Why the level is what it is, in hex."""
        level = self.level(cmos_level)
        if self.level_is_fixed:
            cmos = "" if cmos_level is None else f"; CMOS holds 0x{cmos_level:08X} and is not read"
            return (f"level 0x{level:08X}, fixed by {self.origin('PcdDebugPrintErrorLevel')} "
                    f"(PcdDebugPrintErrorLevel){cmos}")
        return (f"level 0x{level:08X} from CMOS 0x7A-0x7D (PcdDebugPrintErrorLevel 0 at "
                f"{self.where('PcdDebugPrintErrorLevel')}, and no level HOB)")

    def issued(self, message_level):
        """A DEBUG message of that level passes the call-site gates (the
        property mask's print bit and the fixed level)."""
        return bool(self.property_mask & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED and self.fixed_level & message_level)

    def serial_times(self, message_level, cmos_level):
        """How often one message of that level reaches COM1 and COM2 (0 or 1)."""
        return 1 if self.issued(message_level) and self.level(cmos_level) & message_level else 0

    def sink_takes(self, message_level, sink_mask):
        """The debug-output protocol receives a message of that level."""
        return self.issued(message_level) and bool(sink_mask & message_level)

    def gate_reason(self, message_level, cmos_level):
        """Why a message of that level does or does not reach the serial lines."""
        if not self.property_mask & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED:
            return (f"PcdDebugPropertyMask 0x{self.property_mask:02X} ({self.origin('PcdDebugPropertyMask')}) "
                    "has no DEBUG print bit (0x02)")
        if not self.fixed_level & message_level:
            return (f"level 0x{message_level:08X} is compiled out: PcdFixedDebugPrintErrorLevel "
                    f"0x{self.fixed_level:08X} ({self.origin('PcdFixedDebugPrintErrorLevel')})")
        return self.level_reason(cmos_level)

    @property
    def assert_ends_in(self):
        mask = self.property_mask
        if mask & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED:
            return "breakpoint"
        if mask & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED:
            return "dead loop"
        return "return"

    # -- the UARTs ----------------------------------------------------------

    @property
    def line_control(self):
        return self["PcdSerialLineControl"] & LCR_FORMAT_MASK

    @property
    def line_format(self):
        return line_format(self.line_control)

    @property
    def fifo_size(self):
        fcr = self["PcdSerialFifoControl"]
        if not fcr & B_UART_FCR_FIFOE:
            return 1
        return self["PcdSerialExtendedTxFifoSize"] if fcr & B_UART_FCR_FIFO64 else 16

    def line_reason(self):
        return (f"line control 0x{self.line_control:02X} ({self.line_format}) from "
                f"{self.origin('PcdSerialLineControl')}")

    # -- the PCI UART path ----------------------------------------------------

    def device_table(self):
        """[(device, function, PMCSR offset)] up to the terminator: the
        bridges from the root bus down, then the UART."""
        table = self["PcdSerialPciDeviceInfo"]
        entries = []
        for at in range(0, len(table) - DEVICE_ENTRY_SIZE + 1, DEVICE_ENTRY_SIZE):
            device, function = table[at], table[at + 1]
            if device == DEVICE_END:
                break
            entries.append((device & 0x1F, function & 0x07, table[at + 2] | table[at + 3] << 8))
        return entries

    @property
    def uses_pci_walk(self):
        return bool(self.device_table())

    @property
    def configured_base(self):
        return self["PcdSerialRegisterBase"]

    def q35_topology(self):
        """(QEMU -device arguments for the path, what q35 lacks to hold it:
        a list of reasons, empty when the board's path fits)."""
        entries = self.device_table()
        if not entries:
            return (), []
        lacks = []
        ecam = self["PcdPciExpressBaseAddress"]
        if ecam != Q35_ECAM_BASE:
            lacks.append(f"q35's PCI Express window (ECAM) is at 0x{Q35_ECAM_BASE:X}; the board's "
                         f"PcdPciExpressBaseAddress 0x{ecam:X} ({self.where('PcdPciExpressBaseAddress')}) is not, "
                         "so every configuration read there gives all ones")
        if self["PcdSerialUseMmio"]:
            lacks.append("QEMU's pci-serial decodes I/O only; the board's UART is memory-mapped "
                         f"(PcdSerialUseMmio at {self.where('PcdSerialUseMmio')})")
        if self["PcdSerialRegisterStride"] != 1:
            lacks.append(f"QEMU's pci-serial has its registers 1 byte apart; the board's stride is "
                         f"{self['PcdSerialRegisterStride']} ({self.where('PcdSerialRegisterStride')})")
        devices = []
        parent = "pcie.0"
        kind = "root"  # what the bus behind the last bridge is
        where = self.where("PcdSerialPciDeviceInfo")
        for index, (device, function, pmcsr) in enumerate(entries):
            uart = index == len(entries) - 1
            place = f"entry {index} ({'UART' if uart else 'bridge'} device 0x{device:02X} function {function})"
            if function:
                lacks.append(f"{place}: QEMU's devices of this path are single-function (function 0 only)")
            if pmcsr:
                lacks.append(f"{place}: PMCSR offset 0x{pmcsr:X}, but QEMU's {'pci-serial' if uart else 'bridge'} "
                             "there has no power-management register the walk could take")
            if kind == "root" and device in Q35_ROOT_BUS_TAKEN:
                lacks.append(f"{place}: q35 has {Q35_ROOT_BUS_TAKEN[device]} at 00:{device:02X}")
            if kind == "pcie" and device != 0:
                lacks.append(f"{place}: behind a PCI Express root port only device 0 exists (a link)")
            name = f"tolvex{index}"
            addr = f"addr=0x{device:x}"
            if uart:
                devices.append(f"pci-serial,bus={parent},{addr}")
            elif kind == "root":
                devices.append(f"pcie-root-port,id={name},bus={parent},{addr},chassis={index + 1}")
                kind = "pcie"
            elif kind == "pcie":
                devices.append(f"pcie-pci-bridge,id={name},bus={parent},{addr}")
                kind = "pci"
            else:
                devices.append(f"pci-bridge,id={name},bus={parent},{addr},chassis_nr={index + 1}")
            parent = name
        if lacks:
            lacks = [f"{where}: {reason}" if reason.startswith("entry") else reason for reason in lacks]
        return tuple(devices), lacks

    def path_names(self):
        """QEMU's device names along the path (pci_cfg_* trace), root bus first."""
        devices, _ = self.q35_topology()
        return tuple(d.split(",")[0] for d in devices)

    @property
    def uart_behind_bridges(self):
        return len(self.device_table()) > 1

    def summary(self):
        """What the board changes, for a report: one line per setting."""
        lines = []
        for name in self.changed():
            entry = self.view["settings"][name]
            lines.append(f"{name} {show(entry['value'])} (shipped {show(entry['shipped'])}) at {self.where(name)}")
        depex = self.view["depex"]
        if depex["value"] != depex.get("shipped", "TRUE"):
            lines.append(f"DEPEX {depex['value']} (shipped {depex.get('shipped', 'TRUE')})")
        return lines


def show(value):
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, list):
        return "{" + ", ".join(f"0x{b:02X}" for b in value) + "}"
    return f"0x{value:X}"


def firmware_file_faults(ffs_path, settings):
    """One line per patchable setting whose value in the driver's firmware
    file is not the one its settings give (the INF beside the file records
    where each sits in the image); [] when the file holds them all, or when
    no INF is beside it (a test image's firmware file has none)."""
    import sys
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fwimage"))
    import patch  # noqa: E402
    import pi  # noqa: E402

    ffs_path = Path(ffs_path)
    inf = ffs_path.with_suffix(".inf")
    if not inf.is_file():
        return []
    raw = ffs_path.read_bytes()
    _, header_size = pi.file_size_field(raw, 0)
    images = [s.payload for s in pi.parse_sections(raw[header_size:], str(ffs_path)) if s.type == pi.SECTION_PE32]
    if len(images) != 1:
        return [f"{ffs_path.name}: no PE32 image in the firmware file"]
    image = images[0]
    faults = []
    for record in patch.read_patch_records(inf.read_text(errors="replace"), str(inf)):
        if record.name not in settings.view["settings"]:
            continue
        size = patch.TYPE_SIZES[settings.view["settings"][record.name]["type"]]
        held = int.from_bytes(image[record.offset:record.offset + size], "little")
        wanted = settings[record.name]
        if held != wanted:
            faults.append(f"{record.name}: {ffs_path.name} holds 0x{held:X} at offset 0x{record.offset:X}, but "
                          f"{settings.origin(record.name)} gives 0x{wanted:X}: the file was changed after the "
                          "build (patched?)")
    return faults


def expectations(settings, cmos_level):
    """What the checks of a boot expect of the driver, one line each, for a
    reader of the demo."""
    from_ = settings.board_file or "the shipped settings"
    lines = [f"settings: {from_}"]
    lines.append(f"level: {settings.level_reason(cmos_level)}")
    for name, message_level in (("DEBUG_ERROR", 0x80000000), ("DEBUG_INFO", 0x00000040)):
        reaches = "reach" if settings.serial_times(message_level, cmos_level) else "do not reach"
        lines.append(f"{name} lines {reaches} COM1 and COM2 ({settings.gate_reason(message_level, cmos_level)})")
    lines.append(f"both UARTs: {settings.line_reason()}, the baud rate CMOS 0x6F selects, write FIFO "
                 f"{settings.fifo_size} bytes")
    ends = {"breakpoint": "a breakpoint", "dead loop": "the dead loop", "return": "the driver going on"}
    lines.append(f"a failed assertion ends in {ends[settings.assert_ends_in]} (PcdDebugPropertyMask "
                 f"0x{settings.property_mask:02X} from {settings.origin('PcdDebugPropertyMask')})")
    depex = settings.depex
    lines.append("dependency: TRUE (dispatched in volume order)" if depex == "TRUE" else
                 f"dependency: {depex} (dispatched once that protocol is installed)")
    if settings.uses_pci_walk:
        devices, lacks = settings.q35_topology()
        table = ", ".join(f"{d:02X}.{f}" for d, f, _ in settings.device_table())
        lines.append(f"PCI UART path (device.function from the root bus): {table}, configured base "
                     f"0x{settings.configured_base:X}")
        if lacks:
            lines += [f"  the emulated machine lacks: {reason}" for reason in lacks]
        else:
            lines.append(f"  built into q35 as: {' / '.join(devices)}")
    return lines


if __name__ == "__main__":
    import argparse
    import sys
    parser = argparse.ArgumentParser(description="What a driver image's resolved settings make it do")
    parser.add_argument("view", type=Path, help="Resolved.json of the image")
    parser.add_argument("--cmos-level", type=lambda text: int(text, 16), default=0x80000040)
    parser.add_argument("--check-ffs", type=Path, metavar="FFS",
                        help="check instead that the driver's firmware file holds the patchable settings the view "
                             "gives (exit 1 naming each that differs)")
    args = parser.parse_args()
    view = DriverSettings.load(args.view)
    if args.check_ffs:
        faults = firmware_file_faults(args.check_ffs, view)
        for fault in faults:
            print(fault)
        sys.exit(1 if faults else 0)
    for line in expectations(view, args.cmos_level):
        print(line)
