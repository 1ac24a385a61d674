"""The package's example consumer, a C module built from the package
folder as an integrator builds it (firmware-tests/edk2: its C source
against the shipped headers, its AutoGen.c from its INF and the package's
DEC), run at the shell against the driver dispatched from OVMF's DXE
volume. Its DEBUG lines and the stand-in library instances' lines
(StandIn.c: each FreePool, the entry's status, the completion line) are
its report; its verdict is the entry's status.
"""

from runner import EXIT_NO_PROTOCOL, Boot

EFI_SUCCESS = 0
EFI_NOT_FOUND = 0x800000000000000E


def shared():
    """The checks the other scenarios use (run_scenarios.py imports this
    file at its end, so they are imported when a check runs)."""
    import run_scenarios
    return run_scenarios


def check_entry(c, r, status):
    entry = r.field("entry")
    c.equal("the module's entry point returned", entry and int(entry["status"], 16), status)


def scenario_c_consumer(c, r):
    """GetVersion, both descriptions byte for byte as the BMC served them,
    and each buffer handed back with FreePool, once, successfully."""
    s = shared()
    s.check_completed(c, r)
    check_entry(c, r, EFI_SUCCESS)
    s.check_version_and_descriptions(c, r, ipv4_calls=1)
    handed = [r.field(family) for family in ("ipv4", "ipv6")]
    buffers = sorted(line["at"] for line in handed if line)
    frees = r.fields("free")
    c.equal("FreePool was given each description's buffer once, and nothing else",
            sorted(f["buffer"] for f in frees), buffers)
    c.equal("every FreePool succeeded", [int(f["status"], 16) for f in frees], [EFI_SUCCESS] * len(frees))
    c.check("the two buffers are distinct", len(set(buffers)) == 2, f"{buffers}")


def scenario_c_consumer_no_driver(c, r):
    """No driver: LocateProtocol fails, the module says so and returns
    EFI_NOT_FOUND, calls nothing and frees nothing."""
    shared().check_completed(c, r, EXIT_NO_PROTOCOL)
    check_entry(c, r, EFI_NOT_FOUND)
    line = r.field("redfish-protocol")
    c.equal("LocateProtocol's status reported", line and int(line["status"], 16), EFI_NOT_FOUND)
    c.equal("no description asked for, no buffer freed",
            [r.field(key) for key in ("version", "ipv4", "ipv6", "free")], [None] * 4)


C_CONSUMER_SCENARIOS = {
    "c_consumer": (
        Boot(dispatch=("transport", "debug_output", "driver"),
             about="the package's example consumer in C, built from the shipped headers and DEC: the version, "
                   "both descriptions byte for byte, each buffer freed"),
        scenario_c_consumer),
    "c_consumer_no_driver": (
        Boot(load_driver=False,
             about="the example consumer in C without the driver: EFI_NOT_FOUND, nothing called or freed"),
        scenario_c_consumer_no_driver),
}
