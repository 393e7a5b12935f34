"""Run a real program at a pseudo-terminal and read its screen as a terminal shows it.

The screen is rendered by pyte (a VT100/xterm emulator), so tests see what a user sees:
colours, cursor moves, erased text. For long runs the output can go to a sink of the test's
instead, as it arrives, neither kept nor rendered. Every wait is bounded; a session kills its
child on close.
"""
import os
import select
import sys
import time
import unittest

import pyte

# The child at a pseudo-terminal, without the screen: also for scripts that have no pyte.
from ptychild import PtyChild, set_window_size, spawn, stop_process  # noqa: F401

BIN = os.environ.get("HWTOOLS_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))


def binary(name):
    return os.path.join(BIN, name)


def machine_vendor():
    """The processor's vendor string as /proc/cpuinfo names it; skips the test without one."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("vendor_id"):
                return line.split(":", 1)[1].strip()
    raise unittest.SkipTest("no vendor_id in /proc/cpuinfo")


class PtySession(PtyChild):
    def __init__(self, argv, cols=80, rows=24, env=None, cwd=None, stdin_fd=None, pixels=(0, 0),
                 controlling=True, sink=None):
        self.cols, self.rows = cols, rows
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.sink = sink
        self.queued = bytearray()  # input waiting until the terminal takes it
        self.answered = 0  # bytes of output already looked at for queries
        self.status = None
        self.spawned = (argv, dict(env=env, cwd=cwd, stdin_fd=stdin_fd,
                                   size=(cols, rows) + tuple(pixels), controlling=controlling))
        self.relaunched = False
        self.pid, self.fd = spawn(argv, **self.spawned[1])

    def relaunch_after_wine_failed(self):
        """Wine's launcher now and then fails to start a program on a busy machine, before the
        program runs at all, and says so ("ShellExecuteEx failed"): such a start is made once
        more, as a user would. True when it was; a second failure stands."""
        argv = self.spawned[0]
        if (self.relaunched or os.path.basename(argv[0]) not in ("wine", "wine64")
                or b"ShellExecuteEx failed" not in self.raw):
            return False
        sys.stderr.write("note: Wine's launcher could not start %s; starting it again\n"
                         % argv[-1])
        self.close()
        self.screen.reset()
        self.raw = bytearray()
        self.queued = bytearray()
        self.answered = 0
        self.status = None
        self.relaunched = True
        self.pid, self.fd = spawn(argv, **self.spawned[1])
        return True

    def resize(self, cols, rows):
        self.cols, self.rows = cols, rows
        self.screen.resize(rows, cols)
        set_window_size(self.fd, cols, rows)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.fd, data)

    def queue(self, data):
        """Input written as the terminal takes it, while pumping: the test never blocks on a
        program that is busy writing rather than reading."""
        self.queued += data

    def pump(self, timeout=0.05):
        """Reads what the program wrote within `timeout` seconds, and writes what is queued as
        far as the terminal takes it; False once the program is gone."""
        r, w, _ = select.select([self.fd], [self.fd] if self.queued else [], [], timeout)
        if w:
            blocking = os.get_blocking(self.fd)
            os.set_blocking(self.fd, False)
            try:
                del self.queued[:os.write(self.fd, self.queued[:4096])]
            except BlockingIOError:
                pass
            finally:
                os.set_blocking(self.fd, blocking)
        if not r:
            return True
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return True
        except OSError:
            return False
        if not data:
            return False
        if self.sink is not None:
            self.sink(data)
            return True
        self.raw += data
        self.stream.feed(data)
        return True

    def requests(self):
        """The program's queries written since the last call, as a terminal takes them: one
        batch for each Primary Device Attributes query (CSI c) that ends one, without it."""
        raw = bytes(self.raw)
        while True:
            at = raw.find(b"\x1b[c", self.answered)
            if at < 0:
                return
            request = raw[self.answered:at]
            self.answered = at + 3
            yield request

    def lines(self):
        return [line.rstrip() for line in self.screen.display]

    def text(self):
        return "\n".join(self.lines())

    def wait_for(self, predicate, timeout=5.0, what="condition"):
        """Pumps output until predicate(self) holds; raises with the screen if it never does."""
        deadline = time.monotonic() + timeout
        while True:
            if predicate(self):
                return
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.text()))
            if not self.pump(0.02):
                if predicate(self):
                    return
                if self.relaunch_after_wine_failed():
                    continue
                raise AssertionError("program ended while waiting for %s; screen:\n%s"
                                     % (what, self.text()))

    def wait_text(self, needle, timeout=5.0):
        self.wait_for(lambda s: needle in s.text(), timeout, repr(needle))

    def settle(self, quiet=0.2, timeout=5.0):
        """Pumps until nothing new arrives for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = len(self.raw)
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            if not self.pump(0.02):
                return
            if len(self.raw) != last:
                last = len(self.raw)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return

    def wait_exit(self, timeout=5.0):
        """Returns the exit status (or -signal); raises if the program is still running."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.02)
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while self.pump(0.01):
                    if not select.select([self.fd], [], [], 0)[0]:
                        break
                self.status = os.waitstatus_to_exitcode(st)
                return self.status
        raise AssertionError("program did not end; screen:\n" + self.text())

    def running(self):
        if self.status is not None:
            return False
        pid, st = os.waitpid(self.pid, os.WNOHANG)
        if pid == self.pid:
            self.status = os.waitstatus_to_exitcode(st)
            return False
        return True
