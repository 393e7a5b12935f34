"""conpaint's picture kept on xterm's window while it waits, as a user sees it: through long
output and a clear, a resize, and the program stopped and run again, with every other X client
answered all along. Judged by screenshots of the window.
"""
import os
import shlex
import signal
import subprocess
import tempfile
import time
import unittest

from ptychild import children, until
from ptysession import binary
from terminals import Xterm
from xserver import XServer, missing

CONPAINT = binary("conpaint")
TOOLS = ("Xvfb", "xterm", "xdotool", "import", "xdpyinfo")

GREEN = (0, 255, 0)
PALE_RED = (200, 100, 100)
WHITE = (255, 255, 255)
BLUE = (0, 0, 255)
BACKGROUND = (0, 0, 0)

# Points of the picture from its left end to its right, in the text's pixels: each must show
# its stroke's colour, to within a pixel.
PICTURE = [((5, 283), GREEN, "ground, left end"), ((300, 283), GREEN, "ground, middle"),
           ((630, 283), GREEN, "ground, right end"), ((80, 260), WHITE, "front wall"),
           ((300, 2), BLUE, "top band"), ((540, 225), PALE_RED, "car roof"),
           ((605, 257), PALE_RED, "car, right end")]

# Output from beside the program for `seconds`, as fast as the shell writes it, then the screen
# cleared; the file `done` made last.
FLOOD = ("(sleep 0.5; end=$(($(date +%s) + {seconds})); i=0; while [ $(date +%s) -lt $end ]; "
         "do echo \"output line $i\"; i=$((i+1)); done; printf '\\033[H\\033[2J'; "
         "touch {done}) & ")


# A gdb script: holds the program at the first look for X events after the last of the repairs
# that follow some damage (the one after a pause of more than 0.6 s between repairs), until the
# test says go; then detaches.
HOLD_AT_LAST_REPAIR = """
import os, time
import gdb
state = {"last": None, "armed": False}

class Forget(gdb.Breakpoint):
    def stop(self):
        now = time.monotonic()
        if state["last"] is not None and now - state["last"] > 0.6:
            state["armed"] = True
        state["last"] = now
        return False

class Look(gdb.Breakpoint):
    def stop(self):
        if not state["armed"]:
            return False
        open(%(held)s, "w").close()
        deadline = time.monotonic() + 20
        while not os.path.exists(%(go)s) and time.monotonic() < deadline:
            time.sleep(0.02)
        return True

Forget("XDamageSubtract")
Look("XPending")
open(%(ready)s, "w").close()
gdb.execute("continue")
gdb.execute("delete")
gdb.execute("detach")
"""


def near(pic, x, y, colour, reach=1):
    return any(0 <= x + dx < pic.width and 0 <= y + dy < pic.height and
               pic.at(x + dx, y + dy) == colour
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))


def missing_parts(pic):
    if pic is None:
        return ["all (no screenshot)"]
    return [what for (x, y), colour, what in PICTURE if not near(pic, x, y, colour)]


@unittest.skipIf(missing(*TOOLS), "needs %s" % ", ".join(missing(*TOOLS)))
class KeptPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = XServer(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def start(self, cols=120, flood=0):
        """conpaint in a fresh xterm of cols x 36 without an internal border (the text at the
        window's corner); with `flood`, that many seconds of output from beside it, then a clear."""
        self.tmp = tempfile.mkdtemp(prefix="conpaint-kept-")
        self.done = os.path.join(self.tmp, "done")
        self.status_file = os.path.join(self.tmp, "status")
        before = FLOOD.format(seconds=flood, done=shlex.quote(self.done)) if flood else ""
        command = "%s%s; echo $? > %s" % (before, shlex.quote(CONPAINT),
                                          shlex.quote(self.status_file))
        term = Xterm(self.server, ["sh", "-c", command], cols=cols, rows=36,
                     options=["-b", "0", "+j", "-hold", "-bg", "black", "-fg", "gray"])
        self.addCleanup(term.close)
        return term

    def conpaint_pid(self, term):
        """The conpaint process under this test's xterm."""
        target = os.path.realpath(CONPAINT)

        def find():
            todo = [term.proc.pid]
            while todo:
                pid = todo.pop()
                try:
                    if os.path.realpath("/proc/%d/exe" % pid) == target:
                        return pid
                except OSError:
                    pass
                todo += children(pid)
            return None
        return until(find, 10, "conpaint to start")

    def wait_whole(self, term, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            pic = term.screenshot()
            lacking = missing_parts(pic)
            if not lacking:
                return pic
            if time.monotonic() > deadline:
                self.fail("%s: the picture lacks %s" % (what, ", ".join(lacking)))
            time.sleep(0.1)

    def end(self, term):
        term.type("", enter=True)
        until(lambda: os.path.exists(self.status_file), 10, "conpaint to end")

    def test_picture_back_after_long_output_and_a_clear(self):
        term = self.start(flood=10)
        self.wait_whole(term, 10, "at the start")
        until(lambda: os.path.exists(self.done), 30, "the output and the clear")
        pic = self.wait_whole(term, 5, "after 10 s of output and a clear")
        # The clear took the output away: only the picture is on the black screen.
        self.assertEqual(pic.at(300, 100), BACKGROUND)
        self.end(term)

    def test_stopped_it_holds_up_no_other_client_and_repairs_once_run_again(self):
        term = self.start(flood=6)
        pid = self.conpaint_pid(term)
        self.wait_whole(term, 10, "at the start")
        # Stopped again and again while the output keeps the repairs coming: each time another
        # client of the display must get its answers.
        stops = 0
        try:
            while not os.path.exists(self.done) and stops < 40:
                os.kill(pid, signal.SIGSTOP)
                stops += 1
                time.sleep(0.02 * (stops % 5))
                try:
                    answered = self.server.run(["xdpyinfo"], timeout=3).returncode == 0
                except subprocess.TimeoutExpired:
                    answered = False
                self.assertTrue(answered, "xdpyinfo got no answer while conpaint was stopped "
                                "(stop %d)" % stops)
                os.kill(pid, signal.SIGCONT)
                time.sleep(0.05)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertGreater(stops, 10)
        until(lambda: os.path.exists(self.done), 30, "the output and the clear")
        self.wait_whole(term, 5, "run again after the stops and a clear")
        self.end(term)

    @unittest.skipIf(missing("gdb"), "needs gdb")
    def test_held_in_a_debugger_inside_a_repair_it_holds_up_no_other_client(self):
        # Held where every repair forgets the damage it answered, after its strokes have gone
        # to the server: the display must go on answering everybody else meanwhile.
        term = self.start(flood=6)
        pid = self.conpaint_pid(term)
        self.wait_whole(term, 10, "at the start")
        answer = os.path.join(self.tmp, "answer")
        check = "timeout 5 xdpyinfo > /dev/null 2>&1; echo $? > %s" % shlex.quote(answer)
        held = subprocess.run(
            ["gdb", "-q", "-nx", "-batch", "-p", str(pid), "-ex", "break XDamageSubtract",
             "-ex", "continue", "-ex", "shell " + check, "-ex", "delete", "-ex", "detach"],
            env=self.server.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertTrue(os.path.exists(answer), "never held inside a repair: %s" %
                        held.stdout.decode(errors="replace")[-800:])
        with open(answer) as f:
            self.assertEqual(f.read().strip(), "0", "xdpyinfo got no answer while conpaint was "
                             "held inside a repair")
        until(lambda: os.path.exists(self.done), 30, "the output and the clear")
        self.wait_whole(term, 5, "run again after the hold and a clear")
        self.end(term)

    @unittest.skipIf(missing("gdb"), "needs gdb")
    def test_damage_reported_as_the_last_repair_ends_is_answered_too(self):
        # Held by a debugger as its last repair after some output ends (the one a second on),
        # between forgetting the damage and reading the reports that came meanwhile; the screen
        # is cleared then. That report must still be answered, though no repair is due after.
        term = self.start()
        pid = self.conpaint_pid(term)
        self.wait_whole(term, 10, "at the start")
        time.sleep(2)  # the repairs after the first drawing are over
        files = {n: os.path.join(self.tmp, n) for n in ("ready", "held", "go", "script.py")}
        with open(files["script.py"], "w") as f:
            f.write(HOLD_AT_LAST_REPAIR % {k: repr(v) for k, v in files.items() if "." not in k})
        gdb = subprocess.Popen(["gdb", "-q", "-nx", "-batch", "-p", str(pid), "-x",
                                files["script.py"]], env=self.server.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            until(lambda: os.path.exists(files["ready"]) or gdb.poll() is not None, 30,
                  "gdb to attach")
            if gdb.poll() is not None:
                self.fail("gdb ended: " + gdb.stdout.read().decode(errors="replace")[-800:])
            tty = os.open("/proc/%d/fd/1" % pid, os.O_WRONLY | os.O_NOCTTY)
            try:
                os.write(tty, b"some output\r\n")
                until(lambda: os.path.exists(files["held"]), 10, "the last repair to be held")
                os.write(tty, b"\x1b[H\x1b[2J")
                time.sleep(0.5)  # xterm has cleared its screen, the picture with it
            finally:
                os.close(tty)
            open(files["go"], "w").close()
            out, _ = gdb.communicate(timeout=30)
        finally:
            if gdb.poll() is None:
                gdb.kill()
                gdb.wait()
        self.assertEqual(gdb.returncode, 0, out.decode(errors="replace")[-800:])
        self.wait_whole(term, 5, "after the clear while the last repair was held")
        self.end(term)

    def test_picture_whole_after_the_window_grows(self):
        # 80 columns of 6 pixels: the picture is cut at 480 until the window grows.
        term = self.start(cols=80)
        deadline = time.monotonic() + 10
        while True:
            pic = term.screenshot()
            if pic is not None and near(pic, 300, 283, GREEN) and near(pic, 80, 260, WHITE):
                break
            if time.monotonic() > deadline:
                self.fail("the picture never appeared in the narrow window")
            time.sleep(0.1)
        self.assertFalse(near(pic, 470, 283, GREEN, reach=0) and pic.width > 480)
        self.server.xdotool("windowsize", term.window, 120 * 6, 36 * 13)
        pic = self.wait_whole(term, 10, "after the window grew")
        self.assertEqual(pic.width, 720)
        self.end(term)


if __name__ == "__main__":
    unittest.main(verbosity=2)
