#!/usr/bin/env python3
"""How the user-facing scripts behave at their edges: scripts/demo's and
scripts/build-types' command lines, run_scenarios.py's listing into a
closed pipe, its refusals, and a run stopped by SIGINT (Ctrl-C) while a
boot is under way, with stand-ins for QEMU and ipmi_sim so that no real
boot is needed."""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / "scripts" / "demo"
BUILD_TYPES = REPO / "scripts" / "build-types"
RUN_SCENARIOS = REPO / "firmware-tests" / "qemu" / "run_scenarios.py"


def run(cmd, env=None, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=60,
                          env={**os.environ, **(env or {})}, **kw)


class CommandLines(unittest.TestCase):
    """Help is not an error; a bad command line says why, then how."""

    def test_demo_and_build_types_options(self):
        with tempfile.TemporaryDirectory() as folder:
            big = Path(folder) / "big.bin"
            big.write_bytes(b"x" * 136)
            cases = [
                # script, arguments, environment, exit status, first line of stderr
                (DEMO, ["-h"], {}, 0, None),
                (DEMO, ["--help"], {}, 0, None),
                (DEMO, ["--bogus"], {}, 2, "scripts/demo: unknown option '--bogus'"),
                (DEMO, ["--load", "--baud"], {}, 2, "scripts/demo: --baud needs a value"),
                (DEMO, ["--level"], {}, 2, "scripts/demo: --level needs a value"),
                (DEMO, ["--ipv6"], {}, 2, "scripts/demo: --ipv6 needs a value"),
                (DEMO, ["--baud", "38400"], {}, 2, "scripts/demo: --baud: '38400' is not 115200, 57600, 19200 or 9600"),
                (DEMO, ["--level", "0x123456789"], {}, 2,
                 "scripts/demo: --level: '0x123456789' is not 0x and 1 to 8 hexadecimal digits"),
                (DEMO, ["--ipv4", f"{folder}/none.bin"], {}, 2, f"scripts/demo: --ipv4: cannot read '{folder}/none.bin'"),
                (DEMO, ["--ipv4", big], {}, 2,
                 f"scripts/demo: --ipv4: '{big}' has 136 bytes; a description holds at most 135"),
                (DEMO, [], {"TOLVEX_JOBS": "0"}, 2, "scripts/demo: TOLVEX_JOBS: '0' is not a positive number"),
                (DEMO, ["--baud", "9600", "--baud", "57600"], {}, 2, "scripts/demo: --baud is given twice"),
                (DEMO, ["--load", "--level", "0x40", "--load"], {}, 2, "scripts/demo: --load is given twice"),
                (BUILD_TYPES, ["-h"], {}, 0, None),
                (BUILD_TYPES, ["--bogus"], {}, 2, "scripts/build-types: unknown option '--bogus'"),
                (BUILD_TYPES, ["gcc-Fast"], {}, 2, None),
            ]
            for script, args, env, status, reason in cases:
                with self.subTest(script=script.name, args=args, env=env):
                    result = run([script, *args], env=env)
                    self.assertEqual(result.returncode, status, result.stderr)
                    if status == 0:
                        self.assertTrue(result.stdout.startswith("usage: "), result.stdout)
                        self.assertEqual(result.stderr, "")
                        continue
                    lines = result.stderr.splitlines()
                    if reason is not None:
                        self.assertEqual(lines[0], reason)
                    # The usage follows the reason.
                    self.assertTrue(any(line.startswith("usage: ") for line in lines[1:]), result.stderr)


    def test_a_refused_board_is_bad_input(self):
        """Its FILE:LINE lines alone, then one line; exit 2, nothing built."""
        with tempfile.TemporaryDirectory() as folder:
            board = Path(folder) / "typo.dsc"
            board.write_text("[PcdsFixedAtBuild]\n  PcdSerialLineContrl|0x1A\n")
            result = run([DEMO, "--board", board])
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            lines = result.stderr.splitlines()
            self.assertRegex(lines[0], rf"^{board}:2: unknown setting PcdSerialLineContrl .*PcdSerialLineControl")
            self.assertEqual(lines[-1], f"scripts/demo: --board: {board} is refused (the lines above); nothing was "
                                        "built")
            self.assertFalse((REPO / "build" / "typo").exists())


class ScenarioRunner(unittest.TestCase):

    def test_list_names_every_scenario_with_a_description_and_survives_a_closed_pipe(self):
        listed = run([sys.executable, RUN_SCENARIOS, "--list"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        sys.path.insert(0, str(RUN_SCENARIOS.parent))
        import run_scenarios
        lines = listed.stdout.splitlines()
        self.assertEqual(lines[0].split(None, 1), ["SCENARIO", "WHAT IT CHECKS"])
        names = [line.split()[0].rstrip("*") for line in lines[1:-1]]
        self.assertEqual(names, list(run_scenarios.SCENARIOS))
        for line in lines[1:-1]:
            self.assertGreaterEqual(len(line.split(None, 1)), 2, f"no description: {line!r}")
            # One whole line: a description is not cut mid-sentence.
            self.assertFalse(line.rstrip().endswith((",", " and", " it", " the")), f"cut: {line!r}")
        # As `run_scenarios.py --list | head -1` when head has gone already.
        read, write = os.pipe()
        os.close(read)
        closed = subprocess.run([sys.executable, str(RUN_SCENARIOS), "--list"], stdout=write,
                                stderr=subprocess.PIPE, text=True, timeout=60)
        os.close(write)
        self.assertNotIn("Traceback", closed.stderr)
        self.assertIn(closed.returncode, (0, -signal.SIGPIPE))

    def test_refusals_say_why_in_a_line(self):
        with tempfile.TemporaryDirectory() as folder:
            record = Path(folder) / "record.bin"
            record.write_bytes(bytes(66))
            # A description file for a scenario that checks its own records.
            refused = run([sys.executable, RUN_SCENARIOS, "--ipv4", record, "host_info", "happy_path"])
            self.assertEqual(refused.returncode, 2)
            reason = refused.stderr.splitlines()[-1]
            self.assertRegex(reason, r"--ipv4 is not for host_info: .*the scenarios that take it: happy_path")
            self.assertEqual(refused.stderr.count("error:"), 1, refused.stderr)
            # Every missing image at once, each with the option that names it.
            missing = run([sys.executable, RUN_SCENARIOS, *[a for key in ("transport", "consumer", "driver",
                                                                            "host-info", "bmc-module")
                                                              for a in (f"--{key}", f"{folder}/{key}.x")],
                           "happy_path"])
            self.assertEqual(missing.returncode, 2)
            for key in ("transport", "consumer", "driver", "host-info", "bmc-module"):
                self.assertIn(f"--{key}: {folder}/{key}.x does not exist (needed by happy_path)", missing.stderr)
            self.assertIn(f"--driver-settings: {Path(folder).parent}/settings/driver/Resolved.json does not exist "
                          "(needed by happy_path", missing.stderr)


# Stand-ins: ipmi_sim listens on the port its configuration names; QEMU
# waits. Each writes its process id where the test finds it.
FAKE_IPMI_SIM = """\
#!/usr/bin/env python3
import os, re, socket, sys, time
conf = open(sys.argv[sys.argv.index("-c") + 1]).read()
port = int(re.search(r"serial kcs 127.0.0.1 (\\d+)", conf).group(1))
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen()
open(os.environ["FAKE_PIDS"] + "/ipmi_sim", "w").write(str(os.getpid()))
time.sleep(120)
"""
FAKE_QEMU = """\
#!/usr/bin/env python3
import os, time
open(os.environ["FAKE_PIDS"] + "/qemu", "w").write(str(os.getpid()))
time.sleep(120)
"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended, only not been reaped.
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] != "Z"
    except (OSError, IndexError):
        return False


class Interruption(unittest.TestCase):

    def test_sigint_during_a_boot_is_an_interrupted_run_not_a_failed_one(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            tools, pids = folder / "bin", folder / "pids"
            tools.mkdir()
            pids.mkdir()
            for name, text in (("ipmi_sim", FAKE_IPMI_SIM), ("qemu-system-x86_64", FAKE_QEMU)):
                (tools / name).write_text(textwrap.dedent(text))
                (tools / name).chmod(0o755)
            images = []
            for key in ("transport", "consumer", "driver", "host-info", "bmc-module"):
                (folder / f"{key}.efi").write_bytes(b"MZ")
                images += [f"--{key}", str(folder / f"{key}.efi")]
            # The shipped settings' resolved view, as a build writes it.
            subprocess.run([sys.executable, str(REPO / "cmake" / "BoardSettings.py"), "--base",
                            str(REPO / "RedfishInterfaceDxe" / "TolvexRedfishInterfaceDxe.dsc"), "--header",
                            str(folder / "AutoGenPcd.h"), "--resolved-out", str(folder / "Resolved.json")], check=True)
            images += ["--driver-settings", str(folder / "Resolved.json")]
            env = {**os.environ, "PATH": f"{tools}:{os.environ['PATH']}", "FAKE_PIDS": str(pids)}
            runner = subprocess.Popen([sys.executable, str(RUN_SCENARIOS), *images, "--work-dir", str(folder / "runs"),
                                       "happy_path"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      env=env)
            try:
                deadline = time.monotonic() + 30
                while not (pids / "qemu").exists() and time.monotonic() < deadline and runner.poll() is None:
                    time.sleep(0.05)
                self.assertTrue((pids / "qemu").exists(), "the boot never started")
                runner.send_signal(signal.SIGINT)
                out, err = runner.communicate(timeout=30)
            finally:
                if runner.poll() is None:
                    runner.kill()
            self.assertEqual(runner.returncode, 130, out + err)
            self.assertIn("run_scenarios: interrupted (SIGINT): QEMU and ipmi_sim stopped; no verdict for happy_path",
                          out)
            self.assertNotIn("FAIL", out)
            self.assertNotIn("Traceback", err)
            for name in ("qemu", "ipmi_sim"):
                pid = int((pids / name).read_text())
                for _ in range(100):
                    if not alive(pid):
                        break
                    time.sleep(0.05)
                self.assertFalse(alive(pid), f"{name} is still running")


if __name__ == "__main__":
    unittest.main()
