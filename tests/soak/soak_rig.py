"""Pieces of the soak runs: a program at a pseudo-terminal whose output is scanned as it comes
(kept bounded, not rendered), sizes from the environment, and memory figures from /proc."""
import os
import select
import time

from ptychild import PtyChild, resident_kib, spawn
from ptysession import binary  # noqa: F401


def size(var, default):
    try:
        n = int(os.environ.get(var, ""))
        return n if n > 0 else default
    except ValueError:
        return default


def figures(pid):
    """(open descriptors, resident set in kB) of a running process."""
    return len(os.listdir("/proc/%d/fd" % pid)), resident_kib(pid)


def sanitized(pid):
    """Whether the process runs with AddressSanitizer, whose quarantine holds freed memory."""
    try:
        with open("/proc/%d/maps" % pid) as f:
            return "libasan" in f.read()
    except OSError:
        return False


class Flat:
    """Figures at the first tenth and at the end, checked flat and printed."""

    def __init__(self, what, pid):
        self.what, self.pid = what, pid
        self.tenth = None
        self.end = None

    def at_tenth(self):
        self.tenth = figures(self.pid)

    def at_end(self):
        self.end = figures(self.pid)
        print("%s: open fds %d at a tenth, %d at the end; resident %d kB at a tenth, %d kB at "
              "the end" % (self.what, self.tenth[0], self.end[0], self.tenth[1], self.end[1]),
              flush=True)

    def check(self, test):
        test.assertIsNotNone(self.tenth)
        test.assertEqual(self.end[0], self.tenth[0], "%s: descriptors grew" % self.what)
        # A few pages may move as buffers settle; a leak per item grows far more over a run.
        slack = 64 * 1024 if sanitized(self.pid) else 1024
        test.assertLessEqual(self.end[1] - self.tenth[1], slack, "%s: memory grew" % self.what)


class Pty(PtyChild):
    """A program at its own pseudo-terminal. Output is handed to `sink(bytes)` as it arrives
    and not kept; input is queued and written as the terminal takes it."""

    def __init__(self, argv, sink, env=None, cols=100, rows=40):
        self.pid, self.fd = spawn(argv, env=env, size=(cols, rows))
        self.sink = sink
        self.queued = bytearray()
        self.status = None
        os.set_blocking(self.fd, False)

    def send(self, data):
        self.queued += data

    def pump(self, timeout):
        """One round of reading and writing; False once the program's side has closed."""
        want_write = [self.fd] if self.queued else []
        r, w, _ = select.select([self.fd], want_write, [], timeout)
        if w:
            try:
                n = os.write(self.fd, self.queued[:4096])
                del self.queued[:n]
            except BlockingIOError:
                pass
        if r:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return True
            except OSError:
                return False
            if not data:
                return False
            self.sink(data)
        return True

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.02)
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(st)
                return self.status
        raise AssertionError("the program did not end")
