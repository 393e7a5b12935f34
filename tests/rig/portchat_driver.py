"""portchat at a pseudo-terminal, driven as a user drives it, and its screen read back.

The screen is rendered by pyte. Only null-modem ends are ever used as ports; COM names only
inside a private mount namespace where they are bound to the null-modem (tools/nullmodem-ns),
or in a Wine prefix whose COM names lead there. With a `pace` a user types only once the
program's text has stopped coming for that long (Wine's console at a terminal redraws the typed
text where it believes the cursor is, so typing into the middle of an output burst is not what
a user does there).
"""
from nullmodem import NULLMODEM_NS
from ptysession import PtySession, binary

PORTCHAT = binary("portchat")

BANNER = ["--------------KVL 1.01--------------", "-------(KestrelVectorLinkage)-------"]
MENU = ["1 - Current settings of the COM port", "2 - Send char 'A'", "3 - Start chat",
        "4 - Set communication port", "0 - EXIT"]
# The lines from a successful open to the first menu.
STARTUP = (["Port has been succesfully opened.", "Timeouts set.", ""] + BANNER +
           ["", "Select :"] + MENU)

# The console's chat attributes as pyte renders them: (foreground, background, bold).
ATTRIBUTES = {
    0x18: ("black", "blue", True),    # peer label: dark grey on blue
    0x08: ("black", "black", True),   # received text: dark grey on black
    0x1F: ("white", "blue", True),    # own label: bright white on blue
    0x0F: ("white", "black", True),   # typed text: bright white on black
    0x07: ("default", "default", False),
}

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


class Portchat(PtySession):
    """portchat (or `argv`) at its own terminal; `ns` = (device_a, device_b) runs it where COM1
    and COM2 are those devices; with `port_name` it is opened at once (see open)."""

    def __init__(self, argv=None, env=None, port_name=None, ns=None, cols=100, rows=40,
                 pace=0.0, timeout=10, cwd=None, stdin_fd=None):
        argv = list(argv or [PORTCHAT])
        if ns is not None:
            argv = [NULLMODEM_NS, ns[0], ns[1], "--"] + argv
        super().__init__(argv, cols=cols, rows=rows, env=env, cwd=cwd, stdin_fd=stdin_fd)
        self.pace, self.timeout = pace, timeout
        self.port_name = port_name
        if port_name is not None:
            self.open(port_name)

    def open(self, name):
        """Types the port's name at the first prompt; returns once the menu stands."""
        try:
            self.wait_text("Type name of the port:", timeout=self.timeout)
        except AssertionError as e:
            self.running()
            raise AssertionError("%s\nstatus %s, output %r" % (e, self.status, self.raw))
        # Typing begins after the prompt has settled, as a person's would.
        self.settle(max(self.pace, 0.1))
        self.send(name + "\r")
        self.wait_text("0 - EXIT", timeout=self.timeout)
        if self.pace:
            self.settle(self.pace)

    def type(self, text):
        if self.pace:
            self.settle(self.pace)
        self.send(text)

    def type_line(self, text):
        self.type(text + "\r")

    def choose(self, answer):
        self.type_line(answer)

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

    def shown(self):
        """The non-empty lines of the screen, top to bottom."""
        return [line for line in self.lines() if line]

    def count(self, text):
        return self.text().count(text)

    def wait_count(self, needle, n, timeout=10.0):
        self.wait_for(lambda s: s.count(needle) >= n, timeout, "%d times %r" % (n, needle))

    def cells(self, row, start=0, length=None):
        line = self.screen.buffer[row]
        length = self.cols - start if length is None else length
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

    def attribute_at(self, row, col):
        """A cell's colours as pyte shows them: (foreground, background, bold)."""
        c = self.screen.buffer[row][col]
        return (c.fg, c.bg, c.bold)

    def attributes_of(self, text, last=True):
        """The console attributes of the cells of the last place that shows `text`."""
        y, x = self.find(text, last)
        return [attribute(c) for c in self.cells(y, x, len(text))]

    def received_lines(self, peer):
        """The texts shown after the peer's label, in order (a text ends at the line's end or
        at the next label)."""
        out = []
        label = peer + ":"
        for line in self.lines():
            pieces = line.split(label)
            out.extend(pieces[1:])
        return out
