"""portchat at a pseudo-terminal, driven as a user drives it, and its screen read back.

Shared by the portchat scenarios and the Linux-to-Windows chat. A user types only once the
program's text has stopped coming (Wine's console at a terminal redraws the typed text where
it believes the cursor is, so typing into the middle of an output burst is not what a user
does and not what is tested).
"""
import os
import select
import time

from ptysession import PtySession

BANNER = ["--------------KVL 1.01--------------", "-------(KestrelVectorLinkage)-------"]
MENU = ["1 - Current settings of the COM port", "2 - Send char 'A'", "3 - Start chat",
        "4 - Set communication port", "0 - EXIT"]

# pyte's colour names, in the order of the terminal's eight colours (red is bit 0 there).
ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
# The console's standard palette, for a terminal that is sent exact colours.
PALETTE = ["000000", "000080", "008000", "008080", "800000", "800080", "808000", "c0c0c0",
           "808080", "0000ff", "00ff00", "00ffff", "ff0000", "ff00ff", "ffff00", "ffffff"]


def console_colour(name, bright):
    """The console's colour number (blue bit 0, green 1, red 2, intensity 3) of a pyte colour."""
    if name.startswith("bright") and name[6:] in ANSI_NAMES:
        name, bright = name[6:], True
    if name in ANSI_NAMES:
        i = ANSI_NAMES.index(name)
        return ((i & 1) << 2 | (i & 2) | (i & 4) >> 2) + (8 if bright else 0)
    if name.lower() in PALETTE:
        return PALETTE.index(name.lower())
    raise AssertionError("a colour outside the console's palette: %r" % name)


def attribute(char):
    """The console text attribute that a pyte screen cell shows (foreground low, background high).

    A bold cell in one of the eight colours counts as the intense colour, as terminals show it."""
    fg = 7 if char.fg == "default" else console_colour(char.fg, char.bold)
    if fg == 7 and char.bold and char.fg == "default":
        fg = 15
    bg = 0 if char.bg == "default" else console_colour(char.bg, False)
    return fg | bg << 4


def peer_label(port_name):
    """The label under which a terminal on `port_name` shows what its peer sent."""
    return "COM2" if len(port_name) >= 4 and port_name[3] == "1" else "COM1"


class Terminal(PtySession):
    def __init__(self, argv, env, port_name=None, cwd=None):
        super().__init__(argv, cols=100, rows=60, env=env, cwd=cwd)
        self.port_name = port_name
        if port_name is not None:
            try:
                self.wait_text("Type name of the port:", timeout=30)
            except AssertionError as e:
                self.running()
                raise AssertionError("%s\nstatus %s, output %r" % (e, self.status, self.raw))
            self.type(port_name + "\r")
            self.wait_text("0 - EXIT", timeout=30)
            self.settle(0.3)

    def type(self, text):
        self.settle(0.3)
        self.send(text)

    def choose(self, choice):
        self.type(choice + "\r")

    def shown(self):
        """The non-empty lines of the screen, top to bottom."""
        return [line for line in self.lines() if line]

    def count(self, needle):
        return self.text().count(needle)

    def wait_count(self, needle, n, timeout=10.0):
        self.wait_for(lambda s: s.count(needle) >= n, timeout, "%d times %r" % (n, needle))

    def cells(self, row, start, length):
        line = self.screen.buffer[row]
        return [line[x] for x in range(start, start + length)]

    def find(self, text, last=True):
        """(row, column) of the last (or first) place the screen shows `text`."""
        rows = range(self.rows - 1, -1, -1) if last else range(self.rows)
        for y in rows:
            line = "".join(self.screen.buffer[y][x].data for x in range(self.cols))
            x = line.rfind(text) if last else line.find(text)
            if x >= 0:
                return y, x
        raise AssertionError("%r is not on the screen:\n%s" % (text, self.text()))

    def attributes_of(self, text, last=True):
        """The attributes of the cells of the last place that shows `text`, one per cell."""
        y, x = self.find(text, last)
        return [attribute(c) for c in self.cells(y, x, len(text))]


class Wire:
    """The far end of a null-modem, read and written directly by the test as a peer would."""

    def __init__(self, device):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def read_for(self, seconds):
        data = bytearray()
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return bytes(data)
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass

    def drain(self):
        self.read_for(0.2)

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
