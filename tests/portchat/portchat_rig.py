"""Shared pieces of portchat's end-to-end tests: a virtual null-modem and portchat terminals.

Each terminal is a real portchat process at its own pseudo-terminal, its screen rendered by
pyte. Only null-modem ends are ever used as ports; COM names only inside a private mount
namespace where they are bound to the null-modem (tools/nullmodem-ns).
"""
import os
import select
import subprocess
import time

from ptysession import PtySession, binary, stop_process

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
NULLMODEM = os.path.join(SOURCE, "tools", "nullmodem")
NULLMODEM_NS = os.path.join(SOURCE, "tools", "nullmodem-ns")
PORTCHAT = binary("portchat")

# The console's chat attributes as pyte renders them: (foreground, background, bold).
ATTRIBUTES = {
    0x18: ("black", "blue", True),    # peer label: dark grey on blue
    0x08: ("black", "black", True),   # received text: dark grey on black
    0x1F: ("white", "blue", True),    # own label: bright white on blue
    0x0F: ("white", "black", True),   # typed text: bright white on black
    0x07: ("default", "default", False),
}

STARTUP = [
    "Port has been succesfully opened.",
    "Timeouts set.",
    "",
    "--------------KVL 1.01--------------",
    "-------(KestrelVectorLinkage)-------",
    "",
    "Select :",
    "1 - Current settings of the COM port",
    "2 - Send char 'A'",
    "3 - Start chat",
    "4 - Set communication port",
    "0 - EXIT",
]


class NullModem:
    """tools/nullmodem, started and stopped by its pid; `a` and `b` are its two devices."""

    def __init__(self):
        self.proc = subprocess.Popen([NULLMODEM], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        lines = []
        deadline = time.monotonic() + 10
        buf = b""
        while len(lines) < 2:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                self.stop()
                raise AssertionError("the null-modem did not name its ends")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                self.stop()
                raise AssertionError("the null-modem ended at start")
            buf += chunk
            lines = buf.decode().splitlines()
        self.a = lines[0].split()[1]
        self.b = lines[1].split()[1]

    def far_end(self, device):
        """Opens a null-modem end directly, as a peer that is not portchat would."""
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        return fd

    def stop(self):
        stop_process(self.proc)
        if self.proc.stdout:
            self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def port_name(device):
    """The name a user types for a device: pts/N."""
    assert device.startswith("/dev/")
    return device[len("/dev/"):]


class Terminal(PtySession):
    """portchat at its own terminal; `ns` = (device_a, device_b) runs it where COM1 and COM2
    are those devices."""

    def __init__(self, ns=None, cols=100, rows=40, stdin_fd=None):
        argv = [PORTCHAT]
        if ns is not None:
            argv = [NULLMODEM_NS, ns[0], ns[1], "--", PORTCHAT]
        super().__init__(argv, cols=cols, rows=rows, stdin_fd=stdin_fd)

    def open(self, name):
        self.wait_text("Type name of the port:")
        # Typing begins after the prompt has settled, as a person's would.
        self.settle(0.1)
        self.send(name + "\r")
        self.wait_text("0 - EXIT", timeout=10)

    def choose(self, answer):
        self.send(answer + "\r")

    def start_chat(self):
        """Choice 3; returns once the chat's receive phase is surely running."""
        before = self.text().count("Select :")
        self.choose("3")
        self.wait_for(lambda s: s.text().count("Select :") >= before and s._echoed("3"),
                      timeout=5, what="choice 3 echoed")
        # The purge and the first read follow at once; give the process its turn, with room
        # for a machine busy with other tests.
        self.settle(0.5)

    def end_chat(self):
        """Types x to leave the chat; returns once the menu stands and has settled."""
        self.type_line("x")
        self.wait_text("Select :")
        self.settle(0.2)

    def _echoed(self, answer):
        return any(line.endswith(answer) or line == answer for line in self.lines())

    def type_line(self, text):
        self.send(text + "\r")

    def cells(self, row):
        line = self.screen.buffer[row]
        return [line[x] for x in range(self.cols)]

    def find(self, text, last=True):
        """(row, column) where `text` stands on the screen (its last occurrence by default)."""
        rows = range(self.rows - 1, -1, -1) if last else range(self.rows)
        for y in rows:
            x = self.lines()[y].find(text)
            if x >= 0:
                return y, x
        raise AssertionError("%r not on the screen:\n%s" % (text, self.text()))

    def attribute_at(self, row, col):
        c = self.screen.buffer[row][col]
        return (c.fg, c.bg, c.bold)

    def count(self, text):
        return self.text().count(text)

    def received_lines(self, peer):
        """The texts shown after the peer's label, in order (a text ends at the line's end or
        at the next label)."""
        out = []
        label = peer + ":"
        for line in self.lines():
            pieces = line.split(label)
            out.extend(pieces[1:])
        return out
