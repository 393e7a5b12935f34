"""The terminal hung up under each program (SIGHUP to it, as a closing terminal window sends):
the program ends by the signal, and the terminal's modes are as they were before it started,
for whoever has the terminal next."""
import os
import signal
import tempfile
import time
import unittest

from faults_rig import NullModem, PtySession, ShellRun, binary, port_name

SENT = "'A' succesfully sent"


def portchat_setup(phase):
    def setup(s, modem):
        s.wait_text("Type name of the port:")
        s.settle(0.1)
        s.send(port_name(modem.a) + "\r")
        s.wait_text("0 - EXIT", timeout=10)
        s.settle(0.2)
        if phase == "transmitter":
            s.send("2\r")
            s.wait_text(SENT, timeout=4)
        elif phase == "chat":
            s.send("3\r")
            s.settle(0.4)
            s.send("half a li")  # hung up in the middle of typing a line
            s.wait_text("half a li")
        elif phase == "settings":
            s.send("4\r")
            s.wait_text("Set Baud rate :")
    return setup


def shown(s, modem):
    """Waits for the program's first output and for it to settle: it is waiting now."""
    s.wait_for(lambda t: b"\x1b" in t.raw or t.text().strip(), timeout=10, what="output")
    s.settle(0.4)


def inputwatch_setup(s, modem):
    shown(s, modem)
    s.send("a")  # a record, so it is in its loop, not at the start
    s.settle(0.2)


CASES = [  # program, how it is brought to the point of the hang-up
    ("portchat", "menu", portchat_setup("menu")),
    ("portchat", "transmitter", portchat_setup("transmitter")),
    ("portchat", "chat", portchat_setup("chat")),
    ("portchat", "settings", portchat_setup("settings")),
    ("inputwatch", "loop", inputwatch_setup),
    ("cpuvendor", "wait", shown),
    ("conpaint", "wait", shown),
]


def terminal_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # the picture goes to the terminal, not a window
    env["TERM"] = "xterm-256color"
    return env


class HangUp(unittest.TestCase):
    def test_each_program_ends_and_gives_the_terminal_back(self):
        for program, phase, setup in CASES:
            with self.subTest(program=program, phase=phase), \
                    tempfile.TemporaryDirectory() as tmp, NullModem() as modem:
                with ShellRun([binary(program)], tmp, env=terminal_env()) as s:
                    setup(s, modem)
                    pid = s.program_pid()
                    self.assertTrue(os.path.exists("/proc/%d" % pid))
                    os.kill(pid, signal.SIGHUP)
                    s.wait_text("saved", timeout=10)
                    self.assertIn("status %d" % (128 + signal.SIGHUP), s.text())
                    before, after = s.modes()
                    self.assertEqual(before, after, "the terminal's modes were not restored")
                    s.wait_exit(5)

    def test_each_program_ends_when_its_terminal_goes_away(self):
        """The terminal itself closed (the window's pty master gone): the program ends by
        SIGHUP rather than reading or writing a dead terminal. As its controlling terminal the
        kernel sends the signal too, racing the program's own sight of the hang-up; as a
        terminal it only reads and writes (no signal from the kernel) the program's sight of
        the hang-up is all there is."""
        for controlling in (True, False):
            for program, phase, setup in CASES:
                with self.subTest(program=program, phase=phase, controlling=controlling), \
                        NullModem() as modem:
                    s = PtySession([binary(program)], env=terminal_env(),
                                   controlling=controlling)
                    try:
                        setup(s, modem)
                        os.close(s.fd)
                        s.fd = -1  # gone: nothing of the session's may close that number again
                        deadline = time.monotonic() + 10
                        while s.running():
                            self.assertLess(time.monotonic(), deadline, "still running")
                            time.sleep(0.02)
                        self.assertEqual(s.status, -signal.SIGHUP)
                    finally:
                        s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
