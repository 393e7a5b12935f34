"""Shared pieces of the fault scenarios: portchat's own rig (null-modem, terminals) and a shell
that records the terminal's modes before and after the program under it."""
import os
import re
import subprocess
import time

from nullmodem import NULLMODEM_NS, NullModem, port_name  # noqa: F401
from portchat_driver import Portchat as Terminal
from ptychild import children
from ptysession import PtySession, binary  # noqa: F401

CSI = re.compile(rb"\x1b\[[0-9;:<=>?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>]")


def plain(raw):
    """The program's bytes without escape sequences, decoded as the terminal shows them."""
    return CSI.sub(b"", bytes(raw)).decode("utf-8", "replace")


def namespaces_permitted(a, b):
    r = subprocess.run([NULLMODEM_NS, a, b, "--", "true"], capture_output=True, timeout=20)
    return r.returncode == 0, r.stderr.decode().strip()


def line_with_far_end(test):
    """A null-modem, its far end opened here as a peer that is not portchat, and portchat at a
    terminal with the near end open; all closed when the test ends. (modem, far fd, terminal)"""
    modem = NullModem()
    test.addCleanup(modem.stop)
    far = modem.far_end(modem.b)
    test.addCleanup(os.close, far)
    t = Terminal()
    test.addCleanup(t.close)
    t.open(port_name(modem.a))
    return modem, far, t


def wait_child(pid, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        kids = children(pid)
        if kids:
            return kids[0]
        time.sleep(0.02)
    raise AssertionError("no child of %d appeared" % pid)


class ShellRun(PtySession):
    """`argv` run in the foreground of sh at a pseudo-terminal; sh writes `stty -g` to files
    before and after it and shows its status, so a test sees the modes the next program gets."""

    def __init__(self, argv, tmp, **kw):
        self.before = os.path.join(tmp, "before")
        self.after = os.path.join(tmp, "after")
        script = ('trap ":" INT QUIT HUP; stty -g > "$1"; shift; "$@"; echo "status $?"; '
                  'stty -g > "$0.after"; echo "saved"')
        base = os.path.join(tmp, "modes")
        self.before, self.after = base + ".before", base + ".after"
        super().__init__(["/bin/sh", "-c", script, base, self.before] + list(argv), **kw)

    def program_pid(self):
        """The program's own pid: sh's child, or past a wrapper that execs it."""
        return wait_child(self.pid)

    def modes(self):
        with open(self.before) as f:
            before = f.read().strip()
        with open(self.after) as f:
            after = f.read().strip()
        return before, after
