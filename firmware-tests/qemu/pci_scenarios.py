"""The PCI UART walk on QEMU's PCI hardware: the driver built with a device
table for each topology (PciUart/<settings>/AutoGenPcd.h, images
PciUart<settings>), what each boot is given and what it must show, from
QEMU's trace of PCI configuration accesses and from the lines on COM1 and
COM2. The driver's bytes go to COM1 and COM2 only: the PCI UART is the
presence test and the UART whose FIFO status is read.
"""

import re

from runner import Boot, MARK_AFTER_DRIVER, MARK_BEFORE_DRIVER, MARK_DISPATCHED_SHELL, MARK_FIRMWARE_START

INVALID_PARAMETERS_LINE = "IPv4GetDescription: Exit, Error! Invalid input parameters\r\n"
SERIAL_START_FAILED_LINE = "SerialPortInitialize: Device Error, no serial debug output\r\n"

R_PCI_COMMAND, R_PCI_BAR0 = 0x04, 0x10
B_PCI_COMMAND_IO_SPACE = 0x0001

# The machine of the scenarios whose table is wrong for it: a pci-serial
# at 00:05.0 whatever the table says. The others build the path their
# image's device table describes (Boot.follows_board; board_view.py).
PCI_SERIAL_ON_ROOT_BUS = ("pci-serial,addr=0x5",)

CONFIG_ACCESS = re.compile(r"pci_cfg_(read|write) (\S+) ([0-9a-f]+):([0-9a-f]+)[.:]([0-9a-f]+) "
                           r"@0x([0-9a-f]+) (?:<-|->) 0x([0-9a-f]+)")
MARK = "serial_write write addr 0x07 val 0x{:02x}"


def config_accesses(lines, kind=None):
    """(kind, device name, bus, device, function, register, value) of each
    traced configuration access, in order."""
    found = []
    for line in lines:
        m = CONFIG_ACCESS.search(line)
        if m and (kind is None or m.group(1) == kind):
            found.append((m.group(1), m.group(2), int(m.group(3), 16), int(m.group(4), 16), int(m.group(5), 16),
                          int(m.group(6), 16), int(m.group(7), 16)))
    return found


def after_mark(r, mark):
    """The trace from the first write of mark to COM1's scratch register on
    (None when the mark is missing)."""
    text = MARK.format(mark)
    for i, line in enumerate(r.trace):
        if text in line:
            return r.trace[i:]
    return None


def between_marks(r, first, second):
    start = after_mark(r, first)
    if start is None:
        return None
    text = MARK.format(second)
    for i, line in enumerate(start):
        if text in line:
            return start[:i]
    return None


def check_finished(c, r):
    """No hang and no halt: the consumer ran to its completion line."""
    c.check("boot finished before the hard timeout", not r.timed_out, f"killed after {r.timeout_s:.0f} s")
    c.check("consumer wrote its completion line", "done" in r.report, f"report: {r.report}")


def check_driver_line(c, r, present):
    for port, text in (("COM1", r.com1), ("COM2", r.com2)):
        c.equal(f"the driver's bad-call line {'is' if present else 'is not'} on {port}",
                text.count(INVALID_PARAMETERS_LINE) >= 1, present)


def debug_output_texts(r):
    return [f.text for f in r.debug_output if f.kind == "message"]


def scenario_root_bus_dispatched(c, r):
    """Dispatched before the platform's PCI enumeration: BAR 0 is still
    empty; the driver gives it the configured base and turns on I/O
    decoding. Enumeration then moves the BAR, and the driver's walk at the
    shell reads the new one (nothing cached) while its lines come out."""
    check_finished(c, r)
    boot = after_mark(r, MARK_FIRMWARE_START)
    if not c.check("trace mark of the firmware's start found", boot is not None):
        return
    base = r.settings.configured_base
    writes = [a for a in config_accesses(boot, "write") if a[1] == "pci-serial"]
    c.equal(f"the first configuration writes to the UART are the driver's: BAR 0 = configured base 0x{base:X} "
            f"({r.settings.origin('PcdSerialRegisterBase')}), then command = I/O decoding",
            [(a[5], a[6]) for a in writes[:2]], [(R_PCI_BAR0, base), (R_PCI_COMMAND, B_PCI_COMMAND_IO_SPACE)])
    # Sizing writes all ones and puts the old value back; a move writes another base.
    moved = [a[6] for a in writes[2:] if a[5] == R_PCI_BAR0 and a[6] & ~0x7 not in (base, 0xFFFFFFF8)]
    c.check("the platform's enumeration then moved BAR 0 elsewhere", bool(moved), f"{writes}")
    shell = after_mark(r, MARK_DISPATCHED_SHELL) or []
    bar_reads = [a[6] & ~0x7 for a in config_accesses(shell, "read") if a[1] == "pci-serial" and a[5] == R_PCI_BAR0]
    c.check("at the shell the walk reads BAR 0 again and finds the moved base", bool(moved) and bar_reads
            and set(bar_reads) == {moved[-1] & ~0x7}, f"reads {[hex(v) for v in bar_reads]}, moved {moved}")
    c.check("... and writes no BAR at the shell", not [a for a in config_accesses(shell, "write")
                                                       if a[1] == "pci-serial" and a[5] == R_PCI_BAR0])
    check_driver_line(c, r, True)


def scenario_behind_bridges(c, r):
    """Loaded from the shell after enumeration: the walk takes the bus
    numbers, windows and BAR the firmware assigned. Its only configuration
    writes are I/O decoding ORed into the command registers of the three
    functions of the path."""
    check_finished(c, r)
    driver = after_mark(r, MARK_BEFORE_DRIVER)
    if not c.check("trace mark before the driver found", driver is not None):
        return
    path = r.settings.path_names()
    writes = config_accesses(driver, "write")
    c.equal(f"every configuration write from the driver's load on is a command register of the path "
            f"({' / '.join(path)}, the device table at {r.settings.where('PcdSerialPciDeviceInfo')}), "
            "with I/O decoding on", [(a[1], a[5], a[6] & B_PCI_COMMAND_IO_SPACE) for a in writes
                                     if not (a[1] in path and a[5] == R_PCI_COMMAND
                                             and a[6] & B_PCI_COMMAND_IO_SPACE)], [])
    c.equal("each function of the path got its command register written",
            sorted({a[1] for a in writes}), sorted(set(path)))
    check_driver_line(c, r, True)


def scenario_empty_slot(c, r):
    """The device table names 00:05.0, and the slot is empty: no
    configuration write, no hang, and neither start-up nor a message costs
    more than with the empty-table image. That image's start-up reads and
    writes each UART's line control (DLAB on and off) at least; this one's
    is the Super I/O hook and one walk of two reads into the empty slot,
    and each message one such walk and nothing on either UART."""
    check_finished(c, r)
    driver = after_mark(r, MARK_BEFORE_DRIVER)
    if not c.check("trace mark before the driver found", driver is not None):
        return
    c.equal("no configuration write from the driver's load on", config_accesses(driver, "write"), [])
    load = between_marks(r, MARK_BEFORE_DRIVER, MARK_AFTER_DRIVER) or []
    c.equal("loading the driver does not touch either UART's line control (no UART is programmed)",
            [l for l in load if re.search(r"serial_(read|write) \S+ addr 0x03 ", l)], [])
    check_driver_line(c, r, False)


def scenario_wrong_table(c, r):
    """The table's bridge entry names the UART itself (a type 0 function):
    refused, nothing written, and the failed start reported on the
    debug-output protocol."""
    check_finished(c, r)
    driver = after_mark(r, MARK_BEFORE_DRIVER)
    if not c.check("trace mark before the driver found", driver is not None):
        return
    c.equal("no configuration write from the driver's load on", config_accesses(driver, "write"), [])
    c.check("the debug-output fixture got the failed serial start",
            SERIAL_START_FAILED_LINE in debug_output_texts(r), f"{debug_output_texts(r)}")
    check_driver_line(c, r, False)


def scenario_settings_do_not_fit(c, r):
    """The shipped PCI Express window base (0x60000000) on q35 (0xB0000000):
    the walk reads all ones and finds nothing. The boot goes on to the
    shell (no breakpoint), the failed serial start is on the debug-output
    protocol, nothing is written to the UART, and no driver line reaches
    COM1 or COM2."""
    check_finished(c, r)
    c.check("the debug-output fixture got the failed serial start",
            SERIAL_START_FAILED_LINE in debug_output_texts(r), f"{debug_output_texts(r)}")
    base = r.settings.configured_base
    _, lacks = r.settings.q35_topology()
    c.check("the image's settings do not fit the machine", bool(lacks), "q35 holds the whole path")
    print(f"  what the machine lacks: {'; '.join(lacks)}")
    c.equal(f"the configured base 0x{base:X} never reaches the UART's BAR",
            [a for a in config_accesses(r.trace, "write") if a[1] == "pci-serial" and a[6] == base], [])
    check_driver_line(c, r, False)


PCI_SCENARIOS = {
    "pci_uart_root_bus_dispatched": (
        Boot(dispatch=("debug_output", "driver"), consumer_args="dispatch bad-call", follows_board=True,
             about="a pci-serial on q35's root bus, dispatched before enumeration: the driver fills its empty BAR"),
        scenario_root_bus_dispatched),
    "pci_uart_behind_bridges": (
        Boot(consumer_args="bad-call", follows_board=True,
             about="a pci-serial behind a root port and a PCIe-to-PCI bridge, loaded after enumeration"),
        scenario_behind_bridges),
    "pci_uart_empty_slot": (
        Boot(consumer_args="bad-call", trace_events=("pci_cfg_write", "pci_cfg_read"),
             about="the table names 00:05.0 and the slot is empty: nothing written, no hang, no UART programmed"),
        scenario_empty_slot),
    "pci_uart_wrong_table": (
        Boot(consumer_args="bad-call", load_debug_output=True, devices=PCI_SERIAL_ON_ROOT_BUS,
             trace_events=("pci_cfg_write",),
             about="the table's bridge entry names the UART itself: refused, the failed start on debug output"),
        scenario_wrong_table),
    "pci_uart_settings_do_not_fit": (
        Boot(dispatch=("debug_output", "driver"), consumer_args="dispatch bad-call", follows_board=True,
             about="the shipped ECAM base on q35: the walk finds nothing, the boot goes on, no driver line"),
        scenario_settings_do_not_fit),
}
