"""The ways out under job control and a terminal that is not reading. A program outside the
terminal's foreground process group (under `timeout` from a script, or put in the background
with Ctrl+Z and bg) ends by the signal at once, as `sleep` does, and the shell goes on with its
terminal's modes as they were. A signal while the terminal is not reading leaves the terminal's
open file description as it was (the shell's next programs still read it), and the bytes that
turn the terminal's reports off still reach it once it reads again. A signal ignored by whoever
started the program stays ignored."""
import fcntl
import os
import signal
import sys
import tempfile
import time
import unittest

from ending_signals_e2e import DEFAULTS, env, gone, with_defaults
from faults_rig import ShellRun, wait_child
from ptysession import PtySession, binary

PROGRAMS = ("cpuvendor", "conpaint", "inputwatch", "portchat")

# What the shell's next program finds on the terminal's open file description: O_NONBLOCK
# left on it makes that program's reads fail.
FLAGS = ("import fcntl, os; "
         "print('nonblocking=%d' % bool(fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK))")


def wait_gone(pid, timeout):
    start = time.monotonic()
    while not gone(pid) and time.monotonic() - start < timeout:
        time.sleep(0.01)
    return gone(pid), time.monotonic() - start


def fill_terminal(s, seconds):
    """Types keys at inputwatch without reading what it shows, until its output fills the
    terminal and it is held writing (no longer reading the keys either)."""
    flags = fcntl.fcntl(s.fd, fcntl.F_GETFL)
    fcntl.fcntl(s.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                os.write(s.fd, b"abcdefgh" * 64)
            except BlockingIOError:
                time.sleep(0.01)
    finally:
        fcntl.fcntl(s.fd, fcntl.F_SETFL, flags)


class Script(PtySession):
    """`script` run by bash -c at a pseudo-terminal with the program as "$@"; bash writes
    the terminal's modes before and after, and the shell's status lines."""

    def __init__(self, script, program, tmp):
        self.base = os.path.join(tmp, "modes")
        wrapped = ('stty -g > "$0.before"; %s; echo "status $?"; %s -c "%s"; '
                   'stty -g > "$0.after"; echo "saved"' % (script, sys.executable, FLAGS))
        super().__init__(["/bin/bash", "-c", wrapped, self.base] + with_defaults(program),
                         env=env())

    def modes(self):
        with open(self.base + ".before") as f, open(self.base + ".after") as g:
            return f.read().strip(), g.read().strip()

    def program_pid(self):
        return wait_child(self.pid)


class OutsideTheForeground(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_timeout_from_a_script_ends_each_program(self):
        # timeout puts itself and the program in a process group of their own, outside the
        # terminal's foreground; at 2 s it sends SIGTERM, then SIGCONT.
        for program in PROGRAMS:
            with self.subTest(program=program):
                with Script('timeout 2 "$@"', program, self.tmp.name) as s:
                    s.wait_text("saved", timeout=8)
                    self.assertIn("status 124", s.text())
                    before, after = s.modes()
                    self.assertEqual(before, after, "the terminal's modes were changed")

    def test_ctrl_z_bg_and_kill_end_each_program(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.bash_job(program)

    def bash_job(self, program):
        e = env()
        e["PS1"] = "READY$ "
        with PtySession(["/bin/bash", "--norc", "--noprofile", "-i"], env=e,
                        cwd=self.tmp.name) as s:
            s.wait_text("READY$", timeout=10)
            defaults = os.path.join(self.tmp.name, "defaults.py")
            with open(defaults, "w") as f:
                f.write(DEFAULTS)
            s.send("stty -g > before; %s %s %s\r" % (sys.executable, defaults, binary(program)))
            s.settle(1.0)
            s.send("\x1a")
            s.wait_text("Stopped", timeout=10)
            s.settle(0.3)
            s.send("bg\r")
            s.settle(0.5)
            s.send("kill %1\r")
            s.settle(0.5)
            # The marker is quoted as typed, so that only its output matches.
            s.send('sleep 2; stty -g > after; echo jobs-"from-here"; jobs -l; echo "end"-of-jobs\r')
            s.wait_text("end-of-jobs", timeout=10)
            s.settle(0.3)
            jobs = s.text().split("jobs-from-here")[-1]
            self.assertNotIn("Stopped", jobs, "left stopped")
            self.assertNotIn("Running", jobs, "still running")
            with open(os.path.join(self.tmp.name, "before")) as f, \
                    open(os.path.join(self.tmp.name, "after")) as g:
                self.assertEqual(f.read(), g.read(), "the terminal's modes were changed")
            s.send("exit\r")


class TerminalNotReading(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def held(self):
        s = Script('"$@"', "inputwatch", self.tmp.name)
        self.addCleanup(s.close)
        s.wait_for(lambda t: b"\x1b[?1003h" in t.raw, timeout=10, what="reports on")
        s.settle(0.3)
        pid = s.program_pid()
        shown = len(s.raw)
        fill_terminal(s, 2.0)
        self.assertFalse(gone(pid))
        return s, pid, shown

    def test_sigterm_then_sigkill_leave_the_terminal_blocking(self):
        for run in range(4):
            with self.subTest(run=run):
                s, pid, _ = self.held()
                os.kill(pid, signal.SIGTERM)
                time.sleep(0.005)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.assertTrue(wait_gone(pid, 5)[0])
                s.wait_text("saved", timeout=15)
                self.assertIn("nonblocking=0", s.text(), "O_NONBLOCK left on the terminal")
                s.close()

    def test_reports_off_reach_a_terminal_that_reads_again_later(self):
        s, pid, shown = self.held()
        os.kill(pid, signal.SIGTERM)
        ended, took = wait_gone(pid, 5)
        self.assertTrue(ended, "still running 5 s after SIGTERM")
        self.assertLess(took, 1.0, "took %.2f s to end" % took)
        time.sleep(1.5)  # the terminal reads again only now
        s.wait_text("saved", timeout=15)
        s.settle(0.5)
        self.assertTrue(b"\x1b[?1003l" in s.raw[shown:], "reports left on")
        self.assertIn("status %d" % (128 + signal.SIGTERM), s.text())
        before, after = s.modes()
        self.assertEqual(before, after, "the terminal's modes were not given back")


# Started with the signal ignored, as nohup and a pipeline's parent do: the signal changes
# nothing, and the program still ends as usual.
IGNORING = ("import os, signal, sys\n"
            "signal.signal(int(sys.argv[1]), signal.SIG_IGN)\n"
            "os.execv(sys.argv[2], sys.argv[2:])\n")


class InheritedIgnoredSignals(unittest.TestCase):
    def test_an_ignored_signal_stays_ignored(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for sig in (signal.SIGHUP, signal.SIGPIPE):
            with self.subTest(signal=sig.name):
                argv = [sys.executable, "-c", IGNORING, str(int(sig)), binary("cpuvendor")]
                with ShellRun(argv, tmp.name, env=env()) as s:
                    s.wait_text("Vyrobca:", timeout=10)
                    pid = s.program_pid()
                    os.kill(pid, sig)
                    time.sleep(0.5)
                    self.assertFalse(gone(pid), "ended by an ignored %s" % sig.name)
                    s.send("\r")
                    s.wait_text("saved", timeout=10)
                    self.assertIn("status 0", s.text())
                    before, after = s.modes()
                    self.assertEqual(before, after, "the terminal's modes were changed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
