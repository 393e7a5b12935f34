"""Every signal whose default action ends a program, sent to it at its terminal: the program
ends by that signal, as it would have without the layer, and gives back what it changed. The
terminal's modes are as they were before it started (and a program that turned the terminal's
reports on has turned them off), a serial line has its own settings back and is no longer
exclusive. Also when the terminal is not reading what the program writes: the program still
ends at once."""
import fcntl
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from faults_rig import NullModem, ShellRun, binary, port_name

ENDING = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP,
          signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV,
          signal.SIGUSR2, signal.SIGPIPE, signal.SIGALRM, signal.SIGTERM, signal.SIGXCPU,
          signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGSYS]
ENDING += [getattr(signal, name) for name in ("SIGSTKFLT", "SIGPWR") if hasattr(signal, name)]
if hasattr(signal, "SIGRTMIN"):
    ENDING.append(signal.SIGRTMIN + 3)  # a real-time signal: ends the process too

# Python ignores SIGPIPE and SIGXFSZ, and a program started from it inherits that: the program
# is started through this, with every ending signal at its default action, as a shell starts
# it, and without core files (the exit status still says whether one would be written).
DEFAULTS = ("import os, resource, signal, sys\n"
            "for s in (signal.SIGPIPE, signal.SIGXFSZ):\n"
            "    signal.signal(s, signal.SIG_DFL)\n"
            "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
            "os.execv(sys.argv[1], sys.argv[1:])\n")


def with_defaults(program):
    return [sys.executable, "-c", DEFAULTS, binary(program)]


def env():
    e = dict(os.environ)
    e.pop("DISPLAY", None)
    e["TERM"] = "xterm-256color"
    # A sanitizer build's runtime reports some signals itself (and ends otherwise than by
    # the signal): the layer's own handling is what is under test here.
    sanitizer = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
    e["ASAN_OPTIONS"] = ":".join(filter(None, [e.get("ASAN_OPTIONS"), sanitizer]))
    return e


def line_modes(device):
    return subprocess.run(["stty", "-g", "-F", device], capture_output=True, text=True,
                          timeout=5, check=True).stdout.strip()


TIOCGEXCL = 0x80045440


def exclusive(device):
    """Whether the terminal device is held exclusive (TIOCEXCL): asked of it (root may open it
    either way), or told by the refusal when this user may not open it."""
    try:
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as e:
        if e.errno == 16:  # EBUSY: the exclusivity refuses us
            return True
        raise
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0
    finally:
        os.close(fd)


def name(sig):
    return signal.Signals(sig).name if sig in signal.Signals._value2member_map_ else str(sig)


def open_chat(s, modem):
    s.wait_text("Type name of the port:", timeout=10)
    s.settle(0.1)
    s.send(port_name(modem.a) + "\r")
    s.wait_text("0 - EXIT", timeout=10)
    s.settle(0.2)
    s.send("3\r")
    s.settle(0.4)


def flood(fd, seconds):
    """Writes chat messages at the far end for `seconds`, as fast as the line takes them."""
    message = b"flood " * 20 + b"\0"
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            os.write(fd, message)
        except BlockingIOError:
            time.sleep(0.005)


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError):  # reaped before or while it was read
        return True


class EndingSignals(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def line(self):
        """A null-modem whose near end is in a cooked mode of its own, so that raw mode shows."""
        modem = NullModem()
        self.addCleanup(modem.stop)
        subprocess.run(["stty", "-F", modem.a, "sane", "1200"], check=True, timeout=5)
        self.assertFalse(exclusive(modem.a))
        return modem, line_modes(modem.a)

    def check_given_back(self, s, sig, modem, line_before):
        s.wait_text("saved", timeout=10)
        self.assertIn("status %d" % (128 + sig), s.text(), "not ended by the signal")
        before, after = s.modes()
        self.assertEqual(before, after, "the terminal's modes were not given back")
        self.assertEqual(line_modes(modem.a), line_before, "the line's settings were left")
        self.assertFalse(exclusive(modem.a), "the line was left exclusive")

    def test_portchat_in_a_chat_gives_back_terminal_and_line(self):
        for sig in ENDING:
            with self.subTest(signal=name(sig)):
                modem, line_before = self.line()
                with ShellRun(with_defaults("portchat"), self.tmp.name, env=env()) as s:
                    open_chat(s, modem)
                    self.assertNotEqual(line_modes(modem.a), line_before, "port not set up")
                    self.assertTrue(exclusive(modem.a), "the port was not made exclusive")
                    os.kill(s.program_pid(), sig)
                    self.check_given_back(s, sig, modem, line_before)

    def test_portchat_ended_by_a_real_broken_pipe(self):
        """`portchat | head -c 5`: head goes after five bytes, and portchat's next write to
        the pipe raises SIGPIPE for real."""
        modem, line_before = self.line()
        far = modem.far_end(modem.b)
        self.addCleanup(os.close, far)
        # bash tells portchat's own status (that of the pipeline is head's).
        pipeline = ['/bin/bash', '-c', '"$@" | head -c 5 > /dev/null; exit ${PIPESTATUS[0]}',
                    "pipeline"] + with_defaults("portchat")
        with ShellRun(pipeline, self.tmp.name, env=env()) as s:
            s.settle(0.5)
            s.send(port_name(modem.a) + "\r")
            s.settle(0.5)
            s.send("3\r")
            s.settle(0.5)
            # What portchat shows goes to the pipe: chat text enough to fill it past head.
            deadline = time.monotonic() + 10
            while "saved" not in s.text():
                self.assertLess(time.monotonic(), deadline, "portchat did not end")
                flood(far, 0.1)
                s.pump(0.05)
            self.check_given_back(s, signal.SIGPIPE, modem, line_before)

    def test_inputwatch_gives_back_terminal_and_turns_reports_off(self):
        for sig in ENDING:
            with self.subTest(signal=name(sig)):
                with ShellRun(with_defaults("inputwatch"), self.tmp.name, env=env()) as s:
                    s.wait_for(lambda t: b"\x1b[?1003h" in t.raw, timeout=10, what="reports on")
                    s.settle(0.3)
                    s.send("a")
                    s.settle(0.2)
                    shown = len(s.raw)
                    os.kill(s.program_pid(), sig)
                    s.wait_text("saved", timeout=10)
                    self.assertIn("status %d" % (128 + sig), s.text(), "not ended by it")
                    before, after = s.modes()
                    self.assertEqual(before, after, "the terminal's modes were not given back")
                    self.assertIn(b"\x1b[?1003l", bytes(s.raw[shown:]), "reports left on")

    def test_sigterm_ends_portchat_at_once_while_its_terminal_is_not_reading(self):
        modem, line_before = self.line()
        far = modem.far_end(modem.b)
        self.addCleanup(os.close, far)
        with ShellRun(with_defaults("portchat"), self.tmp.name, env=env()) as s:
            open_chat(s, modem)
            pid = s.program_pid()
            # The terminal stops reading; the peer floods until portchat is held in a write
            # to the terminal (it no longer reads the line, and the line fills).
            flood(far, 2.0)
            self.assertFalse(gone(pid))
            os.kill(pid, signal.SIGTERM)
            start = time.monotonic()
            while not gone(pid) and time.monotonic() - start < 5:
                time.sleep(0.01)
            took = time.monotonic() - start
            self.assertTrue(gone(pid), "still running 5 s after SIGTERM")
            self.assertLess(took, 1.0, "took %.2f s to end" % took)
            # Read again, the terminal shows the shell going on, with its modes given back.
            self.check_given_back(s, signal.SIGTERM, modem, line_before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
