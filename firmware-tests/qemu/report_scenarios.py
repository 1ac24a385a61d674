"""The bring-up tool's platform report (RedfishHostInfo -p) on QEMU's q35:
why a serial line is silent, in the driver's terms. Each boot runs the tool
built with the same settings as the driver it loads (tool images
RedfishHostInfo<settings>), and checks the report's lines against what
the board's settings (r.settings) and the machine make of the driver: the
PCI UART path and its base, an empty slot, a PCI Express window that does
not fit the machine, no Super I/O at 0x4E, and a level fixed by the board
while CMOS asks for another.

The console may wrap a long line, so a report line is looked for with its
white space taken out.
"""

import re

from pci_scenarios import PCI_SERIAL_ON_ROOT_BUS, check_driver_line
from runner import Boot

REPORT = ("-p",)
EXIT_NO_SERIAL_OUTPUT = 0x10  # EFI_NO_RESPONSE without its top bit
DEBUG_ERROR = 0x80000000


def _squeeze(text):
    return re.sub(r"\s+", "", text)


def report_of(c, r):
    """The report's text (white space out), or None when the run was not
    found between its echo lines."""
    run = r.host_info[0] if r.host_info else None
    if not c.check("the report found between the echo lines on COM1", run is not None and run.lines,
                   f"COM1 tail: {r.com1[-400:]!r}"):
        return None, None
    return run, _squeeze("".join(run.lines))


def check_lines(c, text, lines):
    for line in lines:
        c.check(f"the report says: {line}", _squeeze(line) in text, "")


def uart_address(s):
    """The UART's bus:device.function as the report writes it, for a table
    whose UART is on the root bus."""
    device, function, _ = s.device_table()[-1]
    return f"00:{device:02X}.{function}"


def check_board_line(c, r, text):
    """The version line names the board file the tool was built from."""
    board = r.settings.board_file
    expected = "RedfishHostInfo 1.0, " + (f"built for board {board.rsplit('/', 1)[-1]}" if board
                                           else "built with the shipped settings")
    check_lines(c, text, [expected])


def scenario_uart_present(c, r):
    """The pci-serial at the table's 00:05.0: the walk passes every check
    and the report gives the base the driver uses, the BAR OVMF assigned
    (the driver is loaded after enumeration)."""
    run, text = report_of(c, r)
    if text is None:
        return
    check_board_line(c, r, text)
    check_lines(c, text, [f"  UART {uart_address(r.settings)} (table entry 0)", "    ok: function 0",
                          "    ok: BAR 0 is the first I/O BAR"])
    c.check("no refusal line", "thewalkrefusesthepath" not in text, "")
    c.check("the base the driver uses is the BAR's address", re.search(r"basethedriveruses:0x[0-9A-F]+\(I/O\)", text),
            "")
    c.equal("%lasterror% follows the verdict", run.lasterror,
            0 if _squeeze("Verdict: serial output on COM1 and COM2") in text else EXIT_NO_SERIAL_OUTPUT)
    check_driver_line(c, r, True)


def scenario_empty_slot(c, r):
    """The table names 00:05.0 and the slot is empty: nothing answers
    there, the host bridge does: the report names the slot, and the driver
    is silent on serial."""
    run, text = report_of(c, r)
    if text is None:
        return
    check_lines(c, text, [f"  {uart_address(r.settings)}: BAR 0 reads 0xFFFFFFFF: no function answers",
                          "  00:00.0 answers: the window fits; the slot on this path is empty",
                          "  the walk refuses the path: GetSerialRegisterBase gives 0",
                          "Verdict: no serial output"])
    c.equal("%lasterror%: no serial output", run.lasterror, EXIT_NO_SERIAL_OUTPUT)
    check_driver_line(c, r, False)


def scenario_window_does_not_fit(c, r):
    """The shipped PCI Express window base (0x60000000) on q35, whose window
    is elsewhere: no function's vendor ID reads there (at the shell it is
    memory, which reads zeros), the host bridge's neither, and the report
    says the setting does not fit the machine."""
    run, text = report_of(c, r)
    if text is None:
        return
    ecam = r.settings["PcdPciExpressBaseAddress"]
    check_lines(c, text, [f"PCI UART path (0 bridge(s), then the UART; PCI Express window 0x{ecam:X}; configuration "
                          "reads only)",
                          # At the shell, memory answers there: configuration reads give zeros.
                          "    vendor 0x0000, device 0x0000, header type 0x00, command 0x0000",
                          f"  {uart_address(r.settings)}: no I/O BAR",
                          "  00:00.0 does not answer either (vendor ID 0x0000): nothing decodes the PCI Express window "
                          f"at 0x{ecam:X} (PcdPciExpressBaseAddress does not fit this machine)",
                          "Verdict: no serial output"])
    c.equal("%lasterror%: no serial output", run.lasterror, EXIT_NO_SERIAL_OUTPUT)
    check_driver_line(c, r, False)


def scenario_no_super_io(c, r):
    """The shipped board on q35, which has no Super I/O at 0x4E: every
    register the hook reads is 0xFF, so it writes its table into nothing;
    COM1 and COM2 are q35's own and answer, programmed by OVMF at 115200
    8N1, which the driver leaves as they are."""
    run, text = report_of(c, r)
    if text is None:
        return
    check_board_line(c, r, text)
    check_lines(c, text, [
        "  logical device 3 (COM1): activation 0xFF (not active), base 0xFFFF, IRQ 255; the hook's table: 0x03F8, IRQ 4",
        "  logical device 2 (COM2): activation 0xFF (not active), base 0xFFFF, IRQ 255; the hook's table: 0x02F8, IRQ 3",
        "  the hook writes its table at start-up (neither device reads active 0x01)",
        "  every register reads 0xFF: no Super I/O answers at 0x4E",
        f"Register base: 0x{r.settings.configured_base:X} (PcdSerialRegisterBase; this build has no PCI device table)",
        "    in use: it holds the configured line format and the selected divisor, and is left as it is",
        "Verdict: serial output on COM1 and COM2"])
    c.equal("%lasterror%", run.lasterror, 0)
    check_driver_line(c, r, True)


def scenario_fixed_level(c, r):
    """A board that fixes the level, CMOS asking for another: the report
    shows both and the board's setting as the source taken."""
    run, text = report_of(c, r)
    if text is None:
        return
    s = r.settings
    level = s.level(r.boot.debug_level)
    c.check("the board fixes the level and CMOS asks for another", s.level_is_fixed and r.boot.debug_level != level)
    check_board_line(c, r, text)
    check_lines(c, text, [f"  current mask (Debug Mask protocol)  0x{level:08X}",
                          f"  PcdDebugPrintErrorLevel (as built)  0x{level:08X}",
                          f"  CMOS 0x7A-0x7D                      0x{r.boot.debug_level:08X} (not consulted: an "
                          "earlier source settles the level)",
                          f"  the rules take: PcdDebugPrintErrorLevel, level 0x{level:08X}"])
    c.check("the mask is what the rules give", "differs" not in text, "")
    c.equal("%lasterror%", run.lasterror, 0)


REPORT_SCENARIOS = {
    "report_pci_uart_present": (
        Boot(consumer_args="bad-call", follows_board=True, host_info=REPORT,
             about="platform report: the pci-serial at the table's 00:05.0, every check passed and the base in use"),
        scenario_uart_present),
    "report_pci_uart_empty_slot": (
        Boot(consumer_args="bad-call", host_info=REPORT,
             about="platform report: the table's slot is empty: the driver is silent, the report names the slot"),
        scenario_empty_slot),
    "report_pci_window_does_not_fit": (
        Boot(consumer_args="bad-call", devices=PCI_SERIAL_ON_ROOT_BUS, host_info=REPORT,
             about="platform report: the shipped PCI Express window base on q35: nothing decodes it, the report "
                   "says so"),
        scenario_window_does_not_fit),
    "report_no_super_io": (
        Boot(consumer_args="bad-call", host_info=REPORT,
             about="platform report: the shipped board on q35, no Super I/O at 0x4E: the hook's reads and what they "
                   "mean"),
        scenario_no_super_io),
    "report_fixed_level": (
        Boot(host_info=REPORT, debug_level=DEBUG_ERROR,
             about="platform report: a board with a fixed level and CMOS asking for another: the source taken"),
        scenario_fixed_level),
}
