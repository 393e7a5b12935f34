"""One end-to-end run of each program under valgrind's memcheck, at a real pseudo-terminal:
no invalid access, no use of an undefined value, no leak, and the program's own exit status.

    tools/valgrind-e2e.sh [BUILD_DIR]
"""
import glob
import os
import shlex
import shutil
import tempfile
import time
import unittest

from faults_rig import NullModem, PtySession, binary, port_name

VALGRIND = shutil.which("valgrind")
ERRORS = 99  # the status memcheck gives a run with any error
MEMCHECK = ["--tool=memcheck", "--error-exitcode=%d" % ERRORS, "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--track-origins=yes"]

from terminals import Xterm
from xserver import XServer, missing

X_TOOLS = ("Xvfb", "xterm", "xdotool", "import", "xprop")


def memcheck_reports(tmp):
    reports = ""
    for path in glob.glob(os.path.join(tmp, "memcheck.*")):
        with open(path) as f:
            reports += f.read()
    return reports


def portchat_session(s, modem):
    far = modem.far_end(modem.b)
    try:
        s.wait_text("Type name of the port:", timeout=30)
        s.settle(0.3)
        s.send(port_name(modem.a) + "\r")
        s.wait_text("0 - EXIT", timeout=30)
        for answer, shown in (("1", "COM port is set to default."), ("9", "Incorrect data")):
            s.settle(0.3)
            s.send(answer + "\r")
            s.wait_text(shown, timeout=30)
        s.settle(0.3)
        s.send("4\r")
        for prompt, value in (("Set Baud rate :", "19200"), ("Set Parity :", "1"),
                              ("Set Bytesize :", "7"), ("Set Stopbits :", "x")):
            s.wait_text(prompt, timeout=30)
            s.send(value + "\r")
        s.wait_for(lambda t: t.text().count("Select :") >= 4, timeout=30, what="the menu")
        s.settle(0.3)
        s.send("2\r")
        s.wait_text("'A' succesfully sent", timeout=30)
        s.send("\r")
        s.wait_for(lambda t: t.text().count("Select :") >= 5, timeout=30, what="the menu")
        s.settle(0.3)
        s.send("3\r")
        s.settle(1.0)
        os.write(far, b"from the far end\n\0")
        s.wait_text("COM1:from the far end", timeout=30)
        s.send("hello\r")
        s.settle(0.5)
        s.send("x\r")
        s.wait_for(lambda t: t.text().count("Select :") >= 6, timeout=30, what="the menu")
        s.settle(0.3)
        s.send("0\r")
    finally:
        os.close(far)


def inputwatch_session(s, modem):
    s.wait_text("X:0 Y:0", timeout=30)
    s.send(b"\x1b[<35;10;5M\x1b[<0;12;7M\x1b[<0;12;7mab\x1b[A")
    # The press is shown for one pass only (the keys after it show their own values), so it
    # is looked for in everything written, not on the screen as it ends up.
    s.wait_for(lambda t: b"X:11 Y:6 " in t.raw, timeout=30, what="the press at X:11 Y:6")
    s.settle(0.5)
    s.send(b"\x1b")


def inputwatch_x_session(s, modem, server):
    s.wait_text("X:0 Y:0", timeout=30)
    s.send(b"\x1b[<35;10;5M")
    s.wait_text("X:9 Y:4", timeout=30)
    # Escape held on the X server's keyboard, which is where the key states come from here;
    # a record makes the next pass look.
    server.run(["xdotool", "keydown", "Escape"])
    try:
        s.send(b"\x1b[<35;11;5M")
        s.wait_text("Escape!!", timeout=30)
    finally:
        server.run(["xdotool", "keyup", "Escape"])


def press_enter_session(s, modem):
    s.wait_for(lambda t: len(t.raw) > 0, timeout=30, what="output")
    s.settle(1.0)
    s.send("\r")


CASES = [  # program, session, its exit status, whether an X server is there
    ("portchat", portchat_session, 1, False),
    ("inputwatch", inputwatch_session, 0, False),
    ("inputwatch", inputwatch_x_session, 0, True),  # key states from the X server's keymap
    ("conpaint", press_enter_session, 0, False),
    ("cpuvendor", press_enter_session, 0, False),
]


@unittest.skipIf(VALGRIND is None, "valgrind is not installed")
class Memcheck(unittest.TestCase):
    def test_each_program(self):
        server = None
        for program, session, status, with_x in CASES:
            if with_x and server is None:
                if missing(*X_TOOLS):
                    continue
                server = XServer(800, 600)
                self.addCleanup(server.close)
            with self.subTest(program=program, x=with_x), tempfile.TemporaryDirectory() as tmp, \
                    NullModem() as modem:
                log = os.path.join(tmp, "memcheck.%p")
                argv = [VALGRIND] + MEMCHECK + ["--log-file=" + log, binary(program)]
                env = dict(server.env) if with_x else dict(os.environ)
                if not with_x:
                    env.pop("DISPLAY", None)
                with PtySession(argv, cols=100, rows=40, env=env) as s:
                    if with_x:
                        session(s, modem, server)
                    else:
                        session(s, modem)
                    got = s.wait_exit(60)
                reports = memcheck_reports(tmp)
                self.assertIn("ERROR SUMMARY: 0 errors", reports, reports[-3000:])
                self.assertEqual(got, status, reports[-3000:])

    @unittest.skipIf(missing(*X_TOOLS), "needs Xvfb, xterm, xdotool, ImageMagick and xprop")
    def test_conpaint_in_xterm(self):
        """The picture's X window path: the lookup by title, pens on the terminal's window."""
        server = XServer(800, 600)
        self.addCleanup(server.close)
        with tempfile.TemporaryDirectory() as tmp:
            status_file = os.path.join(tmp, "status")
            command = "%s %s --log-file=%s %s; echo $? > %s" % (
                shlex.quote(VALGRIND), " ".join(MEMCHECK),
                shlex.quote(os.path.join(tmp, "memcheck.%p")), shlex.quote(binary("conpaint")),
                shlex.quote(status_file))
            term = Xterm(server, ["sh", "-c", command], cols=120, rows=36,
                         title="conpaint under memcheck %d" % os.getpid(),
                         options=["-hold", "-bg", "black", "-fg", "gray"])
            self.addCleanup(term.close)
            deadline = time.monotonic() + 60
            # The ground's pure green appears nowhere but in the picture.
            while True:
                self.assertLess(time.monotonic(), deadline, "the picture did not appear")
                pic = term.screenshot()
                if pic is not None and b"\x00\xff\x00" in pic.rgb:
                    break
                time.sleep(0.2)
            term.type("", enter=True)
            status = None
            while status is None:
                self.assertLess(time.monotonic(), deadline + 30, "conpaint did not end")
                time.sleep(0.1)
                if os.path.exists(status_file):
                    with open(status_file) as f:
                        text = f.read().strip()
                    status = int(text) if text else None
            reports = memcheck_reports(tmp)
            self.assertIn("ERROR SUMMARY: 0 errors", reports, reports[-3000:])
            self.assertEqual(status, 0, reports[-3000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
