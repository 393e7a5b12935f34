"""Pieces of the soak runs: sizes from the environment and memory figures from /proc. The
programs run in the rig's PtySession, their output handed to the test as it comes (not kept,
not rendered), their input queued."""
import os

from ptychild import resident_kib
from ptysession import PtySession, binary  # noqa: F401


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
