"""The four programs in each terminal emulator that is installed, as a user runs them.

Each X terminal runs on a private Xvfb with a window manager, one terminal per program. The
terminal runs a small shell script that notes the terminal's modes before and after the
program, runs the program under strace (which records what the program writes to the terminal,
rendered here with pyte, without coming between the two), writes its exit status, and then
reads the terminal with cat, so a test sees what the terminal sends once the program is gone.
(LeakSanitizer cannot run under strace: a sanitizer build's leaks are the other tests' to find.)
Keys and the mouse come from the X server (xdotool); pixels from screenshots.

A cell is ok, skipped with the reason (the terminal is not installed, or cannot start here), or
failed. Cells known to be broken stand in KNOWN_BROKEN with what is wrong: they show as "not
yet" whether they fail or pass (some pass now and then) until they are taken off the table,
and a pass is said; the same for what a terminal itself cannot do (TERMINAL_LIMITS, shown as
"partial").
The README carries the matrix between its markers: the test fails when the README differs from
what it measured (HWTOOLS_UPDATE_README=1 writes it).
"""
import fcntl
import glob
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback
import unittest

import pyte

from nullmodem import NullModem, Wire, port_name
from portchat_driver import BANNER, MENU
from ptychild import until
from ptysession import binary, machine_vendor
from scene import BLUE, PAINTED, SUN, UNPAINTED
from strace_writes import written_to
from ptychild import stop_process
from terminals import MULTIPLEXER_ENDS, X_TERMINALS, XTerminal
from wayland import Foot, Sway
from wayland_pointer import NoVirtualPointer
from xserver import WindowManager, XServer, missing

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
README = os.path.join(SOURCE, "README.md")
BEGIN, END = "<!-- terminal matrix: begin -->", "<!-- terminal matrix: end -->"
PROGRAMS = ["portchat", "conpaint", "inputwatch", "cpuvendor"]
# Wide enough for the picture (636 by 286 pixels) in the narrowest font (xterm's, 6 by 13).
COLS, ROWS = 110, 30

# (terminal, program): what is wrong there today, in the program or the layer. Such a cell
# shows as "not yet" until it is fixed and taken off this table.
KNOWN_BROKEN = {}
# A pane gets what the multiplexer passes on from the outer terminal, which sends nothing for a
# modifier key held alone.
PANE_KEYS = ("a modifier key held alone never reaches a pane: the outer terminal sends "
             "nothing for it")
# (terminal, program): what the terminal itself cannot do. Such a cell shows as "partial".
TERMINAL_LIMITS = {
    ("tmux-xterm", "inputwatch"): PANE_KEYS,
    ("tmux-kitty", "inputwatch"): PANE_KEYS,
    ("screen-xterm", "inputwatch"): "GNU screen passes no pointer reports on to its windows; "
                                    "and " + PANE_KEYS,
    ("xfce4-terminal", "inputwatch"): "xfce4-terminal keeps F1 for its help, a dialog that "
                                      "takes the keys and the pointer from the terminal",
}
# Terminals that keep Ctrl with the pointer for themselves and report no pointer move while
# Ctrl is held: there the Ctrl step is the key's own records.
CTRL_POINTER_KEPT = {"mlterm": "mlterm keeps Ctrl with the pointer for its own menus"}

SCRIPT = r'''
d=$1; shift
# mlterm may start its child before it gives the terminal its size: "0 0" until then.
i=0; while [ "$(stty size)" = "0 0" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
stty size > "$d/size"; tty > "$d/tty"
printf '\033[?25l\033[2J\033[H'
: > "$d/ready"
i=0; while [ ! -e "$d/mark" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
printf '\033[45m  \033[0m'
: > "$d/marked"
i=0; while [ ! -e "$d/go" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
# Only the marker's row is erased: a whole-screen clear scrolls the marker into the scrollback
# of some terminals (VTE's), and a terminal with a scrollback shows its overlay scroll bar over
# the text area on each pointer move and each scroll, which is no text of the program's.
printf '\033[H\033[2K\033[?25h'
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; export ASAN_OPTIONS
stty -g > "$d/before"
: > "$d/started"
strace -f -qq -y -xx -s 1000000 -e trace=write,writev -e signal=none -o "$d/trace" "$@"
echo $? > "$d/status"
stty -g > "$d/after"
cat -v > "$d/leftover"
'''


class CellFailed(AssertionError):
    pass


def check(ok, what):
    if not ok:
        raise CellFailed(what)


class XDesk:
    """A private X server with a window manager; the terminal's keys and pointer through it."""

    pointer = True

    def __init__(self, terminal):
        self.terminal = terminal
        self.server = XServer(1280, 800)
        try:
            self.wm = WindowManager(self.server, WINDOW_MANAGERS.get(terminal, "twm"))
        except BaseException:
            self.server.close()
            raise

    def launch(self, argv):
        return XTerminal(self.server, LAUNCHERS.get(self.terminal, self.terminal), argv, COLS,
                         ROWS)

    def give(self, path):
        pass

    def screen(self):
        return self.server.screenshot()

    def move(self, x, y):
        self.server.xdotool("mousemove", x, y)

    def button(self, how):
        self.server.xdotool("mousedown" if how == "press" else "mouseup", 1)

    def keys(self, *names):
        self.server.xdotool("key", "--delay", "30", *names)

    def type_line(self, text):
        self.server.xdotool("type", "--delay", "30", text)
        self.server.xdotool("key", "Return")

    def holding(self, keys, action):
        """Runs action() with the keys held."""
        self.server.xdotool("keydown", *keys)
        try:
            return action()
        finally:
            self.server.xdotool("keyup", *keys)

    def close(self):
        self.wm.close()
        self.server.close()


class SwayDesk:
    """A private sway with its headless back-end, foot on it; the pointer a virtual one, made
    before foot starts so that foot finds it on the seat."""

    # A modifier held as a keyboard holds it: its key pressed, and the modifier's state set.
    MODIFIERS = {"ctrl": ("ctrl", "Control_L"), "alt": ("alt", "Alt_L")}

    def __init__(self, terminal):
        self.sway = Sway(1280, 800)
        self.pointer = True
        try:
            self.sway.pointer()
        except NoVirtualPointer as e:
            self.pointer = False
            self.no_pointer = "sway's headless seat has none, and %s" % e
        except BaseException:
            self.sway.close()
            raise

    def move(self, x, y):
        self.sway.move(x, y)

    def button(self, how):
        self.sway.button(how == "press")

    def launch(self, argv):
        return Foot(self.sway, argv, COLS, ROWS)

    def give(self, path):
        self.sway.give(path)

    def screen(self):
        return self.sway.screenshot()

    def keys(self, *names):
        self.sway.keys(*names)

    def type_line(self, text):
        self.sway.type_line(text)

    def holding(self, keys, action):
        # A key is held only for one run of wtype: it holds them while the action runs.
        press, release = [], []
        for k in keys:
            if k in self.MODIFIERS:
                modifier, key = self.MODIFIERS[k]
                press += ["-M", modifier, "-P", key]
                release += ["-p", key, "-m", modifier]
            else:
                press += ["-P", k]
                release += ["-p", k]
        typist = self.sway.wtype(*(press + ["-s", "6000"] + release))
        try:
            time.sleep(0.5)
            return action()
        finally:
            try:
                typist.wait(10)
            except subprocess.TimeoutExpired:
                pass
            stop_process(typist)

    def close(self):
        self.sway.close()


# The matrix's rows, in the README's order: the terminal (one of the rig's launchers) and the
# window manager its X server runs.
MATRIX_ROWS = [("xterm", "twm"), ("kitty", "twm"), ("mlterm", "twm"), ("alacritty", "twm"),
         ("konsole", "twm"), ("gnome-terminal", "twm"), ("foot", None),
         ("rxvt-unicode", "twm"), ("st", "twm"), ("xfce4-terminal", "twm"), ("tilix", "twm"),
         ("mate-terminal", "twm"), ("tmux-xterm", "twm"), ("tmux-kitty", "twm"),
         ("screen-xterm", "twm"), ("xterm-openbox", "openbox")]
# A row's launcher where its name is not one.
LAUNCHERS = {"xterm-openbox": "xterm"}
WINDOW_MANAGERS = {name: wm for name, wm in MATRIX_ROWS if wm is not None}
# name: how its screen is made
DESKS = {name: (XDesk if wm is not None else SwayDesk) for name, wm in MATRIX_ROWS}
NEEDS = dict({name: X_TERMINALS[LAUNCHERS.get(name, name)][1] +
              ["Xvfb", wm, "xdotool", "import", "xwininfo", "xprop"]
              for name, wm in MATRIX_ROWS if wm is not None},
             foot=["foot", "sway", "wtype", "grim", "swaymsg"])
# Rows whose programs run in a multiplexer's pane: no picture there (a pane is no window, and
# its place in the outer terminal is the multiplexer's).
PANES = {name for name in DESKS if LAUNCHERS.get(name, name) in MULTIPLEXER_ENDS}


class Run:
    """One program in one terminal, through SCRIPT."""

    def __init__(self, desk, argv):
        self.desk = desk
        self.dir = tempfile.mkdtemp(prefix="hwtools-matrix-")
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            f.write(SCRIPT)
        desk.give(self.dir)
        self.term = desk.launch(["/bin/sh", script, self.dir] + list(argv))
        try:
            until(lambda: self.exists("ready") and self.exists("tty"), 30, "the script to start")
            with open(self.path("tty"), "rb") as f:
                self.tty = f.read().strip()
            with open(self.path("size")) as f:
                rows, cols = (int(v) for v in f.read().split())
            if not rows or not cols:
                raise CellFailed("the terminal gave its program no size")
            self.screen = pyte.Screen(cols, rows)
            self.cols, self.rows = cols, rows
            self.find_text_area()
        except BaseException:
            self.close()
            raise

    def path(self, name):
        return os.path.join(self.dir, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def find_text_area(self):
        """Where the text begins in the window, and a cell's size: a two-cell block printed at
        the top-left corner, told by what it changed."""
        time.sleep(0.5)  # the cleared screen shown
        before = self.blank = until(self.term.screenshot, 10, "a screenshot")
        with open(self.path("mark"), "w"):
            pass
        until(lambda: self.exists("marked"), 10, "the marker")
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.3)
            after = self.term.screenshot()
            if after is not None and (after.width, after.height) == (before.width,
                                                                      before.height):
                xs, ys = [], []
                for y in range(0, min(after.height, 200)):
                    row_b = before.rgb[y * before.width * 3:(y + 1) * before.width * 3]
                    row_a = after.rgb[y * after.width * 3:(y + 1) * after.width * 3]
                    if row_a == row_b:
                        continue
                    for x in range(0, min(after.width, 200)):
                        if row_a[x * 3:x * 3 + 3] != row_b[x * 3:x * 3 + 3]:
                            xs.append(x)
                            ys.append(y)
                if xs:
                    self.origin = (min(xs), min(ys))
                    self.cell = ((max(xs) - min(xs) + 1) / 2, max(ys) - min(ys) + 1)
                    return
            if time.monotonic() > deadline:
                raise CellFailed("the marker block never showed: text area unknown")

    def start(self):
        # The pointer in the window first: the terminal has its focus before the program starts
        # (a focus record is a record of its own, which inputwatch shows too).
        self.point_at(self.cols // 2, self.rows // 2)
        time.sleep(0.3)
        self.title_before = self.term.title()
        self.names_before = self.term.names() if hasattr(self.term, "names") else None
        self.pane_title_before = (self.term.pane_title() if hasattr(self.term, "pane_title")
                                  else None)
        with open(self.path("go"), "w"):
            pass

    def output(self):
        return written_to(self.path("trace"), self.tty)

    def lines(self):
        screen = pyte.Screen(self.cols, self.rows)
        # The terminal's line discipline turns each line feed into CR LF on its way (onlcr).
        pyte.ByteStream(screen).feed(self.output().replace(b"\n", b"\r\n"))
        self.screen = screen
        return [line.rstrip() for line in screen.display]

    def wait_text(self, needle, timeout=15):
        try:
            until(lambda: needle in "\n".join(self.lines()), timeout, repr(needle))
        except AssertionError as e:
            raise CellFailed("%s; %s" % (e, self.state())) from None

    def state(self):
        """Where the run stands, for a failure's reason: how far the script got, and the
        newest lines of the program's trace and of its screen."""
        steps = [s for s in ("go", "started", "status") if self.exists(s)]
        try:
            with open(self.path("trace"), errors="replace") as f:
                trace = [line[:300] for line in f.read().splitlines()[-3:]]
        except FileNotFoundError:
            trace = None
        shown = [line for line in self.lines() if line][-3:]
        return "steps %s, status %r, trace's last lines %r, screen's last lines %r" % (
            steps, self.status(), trace, shown)

    def status(self):
        try:
            with open(self.path("status")) as f:
                text = f.read().strip()
            return int(text) if text else None
        except FileNotFoundError:
            return None

    def wait_status(self, timeout=15):
        return until(lambda: self.status() is not None and (self.status(),), timeout,
                     "the program to end")[0]

    def modes_kept(self):
        def written_whole():
            try:
                with open(self.path("after")) as f:
                    return f.read().endswith("\n")
            except FileNotFoundError:
                return False
        until(written_whole, 10, "the modes after the program")
        with open(self.path("before")) as f, open(self.path("after")) as g:
            before, after = f.read().strip(), g.read().strip()
        check(before == after, "the terminal's modes changed: %s, then %s" % (before, after))

    def usable_after(self):
        """After the program: pointer moves and a click send nothing; a typed line arrives."""
        self.modes_kept()
        if self.desk.pointer:
            for col, row in [(3, 3), (20, 8), (50, 18)]:
                self.point_at(col, row)
            self.desk.button("press")
            self.desk.button("release")
        self.desk.type_line("ok")
        until(lambda: self.exists("leftover") and os.path.getsize(self.path("leftover")) > 0,
              10, "the typed line after the program")
        time.sleep(0.3)
        with open(self.path("leftover")) as f:
            got = f.read()
        check(got == "ok\n", "after the program the terminal sent %r, not just the line" % got)

    def point_at(self, col, row):
        if not self.desk.pointer:
            return  # the keyboard goes to the one window there
        x, y = self.term.position()
        self.desk.move(int(x + self.origin[0] + (col + 0.5) * self.cell[0]),
                       int(y + self.origin[1] + (row + 0.5) * self.cell[1]))

    def keys(self, *names):
        self.desk.keys(*names)

    def type_line(self, text):
        self.desk.type_line(text)

    def close(self):
        # Kept for a look should the cell have failed.
        self.desk.last = (self.term.screenshot(), self.lines() if hasattr(self, "cols") else [])
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# --- the four programs ----------------------------------------------------------------------

def cell_portchat(desk, terminal):
    with NullModem() as modem, Wire(modem.b) as far:
        desk.give(modem.a)
        run = Run(desk, [binary("portchat")])
        try:
            run.start()
            run.point_at(5, 5)
            run.wait_text("Type name of the port:")
            time.sleep(0.3)
            run.type_line(port_name(modem.a))
            run.wait_text("0 - EXIT")
            lines = run.lines()
            for line in BANNER + MENU:
                check(line in lines, "%r not shown; screen %r" % (line, lines))
            time.sleep(0.3)
            run.type_line("3")
            time.sleep(1.0)
            far.write(b"hello \x1b[2J there\0")
            run.wait_text("COM1:hello ")
            time.sleep(0.5)
            lines = run.lines()
            row = [i for i, line in enumerate(lines) if "COM1:hello " in line][-1]
            col = lines[row].index("COM1:hello ")
            shown = lines[row][col + len("COM1:hello "):][:4]
            check(shown in ("\u2190[2J", "?[2J"), "the peer's ESC shows as %r" % shown)
            check("Type name of the port:" in lines, "the peer's bytes cleared the screen")
            # The peer's label in the terminal's blue: judged by the label's pixels.
            pic = run.term.screenshot()
            blue = 0
            for i in range(4):
                x = int(run.origin[0] + (col + i + 0.5) * run.cell[0])
                for dy in range(int(run.cell[1])):
                    r, g, b = pic.at(x, int(run.origin[1] + row * run.cell[1] + dy))
                    blue += b > g and b - r >= 40  # each terminal has a blue of its own
            if blue < 4:
                keep(pic, terminal, "portchat")
                raise CellFailed("the peer's label is not shown on blue")
            run.type_line("x")
            time.sleep(0.5)
            run.type_line("0")
            check(run.wait_status() == 1, "choice 0 ended with status %s" % run.status())
            run.usable_after()
        finally:
            run.close()


def keep(pic, terminal, program, lines=()):
    """Leaves a failed cell's screenshot and text in the working directory, for a look."""
    if pic is not None:
        with open("matrix-%s-%s.ppm" % (terminal, program), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (pic.width, pic.height) + pic.rgb)
    if lines:
        with open("matrix-%s-%s.txt" % (terminal, program), "w") as f:
            f.write("\n".join(lines) + "\n")


def near(pic, x, y, colour, slack=3, reach=1):
    for dx in range(-reach, reach + 1):
        for dy in range(-reach, reach + 1):
            px, py = x + dx, y + dy
            if 0 <= px < pic.width and 0 <= py < pic.height and \
                    all(abs(a - b) <= slack for a, b in zip(pic.at(px, py), colour)):
                return True
    return False


def picture_misses(run, pic, origin=None):
    ox, oy = origin or run.origin
    return [what for (x, y), colour, what in PAINTED if not near(pic, ox + x, oy + y, colour)]


def picture_offset(run, pic):
    """Where the whole picture stands instead, relative to the text's start (within 40 px)."""
    for dy in range(-40, 41):
        for dx in range(-40, 41):
            origin = (run.origin[0] + dx, run.origin[1] + dy)
            if not picture_misses(run, pic, origin):
                return dx, dy
    return None


def stray_text(run, pic):
    """Points where the terminal shows something that is neither its blank screen nor the
    picture: on the first row beside the cursor, where only the top band and the sun reach
    (a query shown as text lands there), and in the rows below the picture (the last row
    aside: a multiplexer's status line)."""
    ox, oy = run.origin
    cw, ch = run.cell
    found = []
    for y in range(oy + 5, oy + int(ch) - 1):
        for x in range(int(ox + 2 * cw), min(ox + 600, pic.width)):
            got = pic.at(x, y)
            if got != run.blank.at(x, y) and not any(
                    all(abs(a - b) <= 3 for a, b in zip(got, c)) for c in (BLUE, SUN)):
                found.append((x - ox, y - oy))
    top = oy + 300
    bottom = int(oy + (run.rows - 1) * ch)
    for y in range(top, min(bottom, pic.height), 2):
        for x in range(ox, min(int(ox + run.cols * cw), pic.width), 2):
            if pic.at(x, y) != run.blank.at(x, y):
                found.append((x - ox, y - oy))
    return found


def pane_painted(run, pic):
    """The points of the picture that show its colour where the blank screen did not."""
    ox, oy = run.origin
    return [what for (x, y), colour, what in PAINTED
            if near(pic, ox + x, oy + y, colour) and not near(run.blank, ox + x, oy + y, colour)]


def cell_conpaint(desk, terminal):
    run = Run(desk, [binary("conpaint")])
    pane = terminal in PANES
    try:
        root_before = desk.screen()
        run.start()
        (wx, wy), (ww, wh) = run.term.position(), run.term.size()
        deadline = time.monotonic() + (3 if pane else 15)
        while True:
            time.sleep(0.2)
            pic = run.term.screenshot()
            missing_parts = picture_misses(run, pic) if pic is not None else ["all"]
            if pane:
                painted = pane_painted(run, pic) if pic is not None else []
                check(not painted, "painted in a pane: %s" % ", ".join(painted[:6]))
                if time.monotonic() > deadline:
                    break
                continue
            if not missing_parts:
                break
            if time.monotonic() > deadline:
                keep(pic, terminal, "conpaint")
                offset = picture_offset(run, pic) if pic is not None else None
                raise CellFailed("the picture is not there: %s missing%s" % (
                    ", ".join(missing_parts[:6]),
                    "" if offset is None else "; it stands %+d,%+d px off where the text "
                    "begins" % offset))
        ox, oy = run.origin
        for (x, y), what in UNPAINTED:
            check(pic.at(ox + x, oy + y) == run.blank.at(ox + x, oy + y),
                  "painted where nothing is drawn: " + what)
        stray = stray_text(run, pic)
        if stray:
            keep(pic, terminal, "conpaint")
        check(not stray, "%d points show what the program did not write, first at %s"
              % (len(stray), stray[:4]))
        time.sleep(5)
        later = run.term.screenshot()
        if pane:
            painted = pane_painted(run, later)
            check(not painted, "painted in a pane later: %s" % ", ".join(painted[:6]))
        else:
            lost = picture_misses(run, later)
            check(not lost, "5 s later the picture lacks %s" % ", ".join(lost[:6]))
        # Nothing painted outside the terminal's window.
        root = desk.screen()
        outside = 0
        for y in range(0, root.height, 4):
            for x in range(0, root.width, 4):
                if wx - 8 <= x < wx + ww + 8 and wy - 30 <= y < wy + wh + 8:
                    continue  # the window and its frame
                outside += root.at(x, y) != root_before.at(x, y)
        check(outside == 0, "%d points changed outside the terminal's window" % outside)
        check(run.term.title() == run.title_before, "the title is %r, not %r again"
              % (run.term.title(), run.title_before))
        check(run.status() is None, "ended before Enter")
        run.point_at(5, 5)
        run.keys("Return")
        check(run.wait_status() == 0, "Enter ended it with status %s" % run.status())
        check(run.term.title() == run.title_before, "the title is not back after the end")
        if run.names_before is not None:
            time.sleep(0.7)  # the terminal's own renaming, should it rename late
            names = run.term.names()
            check(names == run.names_before, "the window's names are %r, not %r again"
                  % (names, run.names_before))
        if run.pane_title_before is not None:
            check(run.term.pane_title() == run.pane_title_before, "the pane's title is %r, not "
                  "%r again" % (run.term.pane_title(), run.pane_title_before))
    finally:
        run.close()


def cell_inputwatch(desk, terminal):
    run = Run(desk, [binary("inputwatch")])

    def row2(expected, row3=None, timeout=8):
        def shown():
            lines = run.lines()
            ok = lines[2][2:].startswith(expected)
            return ok and (row3 is None or lines[3].rstrip() == row3)
        try:
            until(shown, timeout, "row 2 %r" % expected)
        except AssertionError:
            raise CellFailed("row 2 shows %r, not %r" % (run.lines()[2:4], expected))

    def move(col, row, expected):
        """A pointer move, shown; once more should a record of the terminal's own (its focus
        coming and going) have come after it."""
        run.point_at(col, row)
        try:
            row2(expected, timeout=4)
        except CellFailed:
            run.point_at(col, row + 1)
            run.point_at(col, row)
            row2(expected)

    try:
        if not desk.pointer:
            raise unittest.SkipTest("no pointer to move here (" + desk.no_pointer + ")")
        run.start()
        run.point_at(0, ROWS - 1)
        row2(" S:  C:  A:   X:")
        move(10, 12, " S:  C:  A:   X:10 Y:12")
        for keys, shown in [(["F1"], " S:ahoj C:  A:   X:"), (["ctrl"], " S:  C:* A:   X:"),
                            (["alt"], " S:  C:  A:*  X:")]:
            def held(keys=keys, shown=shown):
                if keys == ["ctrl"]:
                    # The press alone is a record (X:1 Y:0, a key pressed), though the terminal
                    # sends nothing for it: the pass it makes shows Ctrl held.
                    row2(shown + "1 Y:0")
                    if terminal in CTRL_POINTER_KEPT:
                        return
                move(11, 12, shown + "11 Y:12")
            desk.holding(keys, held)
            if keys == ["ctrl"]:
                row2(" S:  C:  A:   X:0 Y:0")  # the release alone: a record too
            move(10, 12, " S:  C:  A:   X:10 Y:12")
        move(30, 10, " S:  C:  A:   X:30 Y:10")
        # The press shows (a terminal may add a focus record after it, which shows too).
        mark = len(run.output())
        desk.button("press")
        until(lambda: b"lave tlacitko na mysi" in run.output()[mark:], 8, "the left button")
        desk.button("release")
        row2(" S:  C:  A:   X:30 Y:10", "")
        status = desk.holding(["Escape"], lambda: run.wait_status(5))
        check(status == 0, "Escape ended it with status %s" % status)
        check(run.lines()[2].startswith("   S:  C:  A: Escape!!"), "no Escape!! shown")
        run.usable_after()
    finally:
        run.close()


def cell_cpuvendor(desk, terminal):
    vendor = machine_vendor()
    run = Run(desk, [binary("cpuvendor")])
    try:
        run.start()
        run.wait_text(vendor)
        check(run.status() is None, "ended before Enter")
        run.point_at(5, 5)
        run.keys("Return")
        check(run.wait_status() == 0, "Enter ended it with status %s" % run.status())
        run.modes_kept()
    finally:
        run.close()


CELLS = {"portchat": cell_portchat, "conpaint": cell_conpaint, "inputwatch": cell_inputwatch,
         "cpuvendor": cell_cpuvendor}


def run_terminal(terminal, results):
    """Every program in one terminal, on a screen of its own: results[(terminal, program)] =
    (state, reason)."""
    lacking = missing(*NEEDS[terminal])
    if lacking:
        for p in PROGRAMS:
            results[(terminal, p)] = ("skipped", "not installed: " + " ".join(lacking))
        return
    try:
        desk = DESKS[terminal](terminal)
    except Exception as e:
        for p in PROGRAMS:
            results[(terminal, p)] = ("skipped", "no screen for it here: %s" % e)
        return
    try:
        for p in PROGRAMS:
            try:
                CELLS[p](desk, terminal)
                results[(terminal, p)] = ("ok", "")
            except RuntimeError as e:  # the terminal did not start
                results[(terminal, p)] = ("skipped", "cannot start: %s" % e)
            except unittest.SkipTest as e:
                results[(terminal, p)] = ("skipped", str(e))
            except AssertionError as e:
                results[(terminal, p)] = ("FAILED", str(e))
            except Exception:
                results[(terminal, p)] = ("FAILED", traceback.format_exc(limit=3))
            if results[(terminal, p)][0] == "FAILED" and getattr(desk, "last", None):
                keep(desk.last[0], terminal, p, desk.last[1])
    finally:
        desk.close()


def matrix_block(cells, terminals):
    """The README's table of `cells` ((terminal, program): state), a row per terminal."""
    lines = [BEGIN, "| terminal | " + " | ".join(PROGRAMS) + " |",
             "|---|" + "---|" * len(PROGRAMS)]
    for t in terminals:
        lines.append("| %s | %s |" % (t, " | ".join(cells.get((t, p), "") for p in PROGRAMS)))
    lines.append(END)
    return "\n".join(lines)


def block_cells(block):
    """The cells of a table matrix_block wrote, and its terminals in order."""
    cells, terminals = {}, []
    for line in block.splitlines()[3:-1]:
        cols = [c.strip() for c in line.strip("|").split("|")]
        terminals.append(cols[0])
        for p, state in zip(PROGRAMS, cols[1:]):
            cells[(cols[0], p)] = state
    return cells, terminals


def readme_block():
    with open(README) as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        return text, None
    start = text.index(BEGIN)
    return text, text[start:text.index(END) + len(END)]


class ScriptStart(unittest.TestCase):
    def test_the_size_noted_is_the_one_the_terminal_gives_once_it_gives_one(self):
        # As mlterm does now and then: the child runs on a terminal of no size, which gets its
        # size a little later.
        d = tempfile.mkdtemp(prefix="hwtools-matrix-")
        script = os.path.join(d, "run.sh")
        with open(script, "w") as f:
            f.write(SCRIPT)
        pid, fd = pty.fork()
        if pid == 0:
            os.execv("/bin/sh", ["/bin/sh", script, d, "true"])
        try:
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
            time.sleep(0.4)
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 110, 0, 0))
            until(lambda: os.path.exists(os.path.join(d, "ready")), 10, "the script's start")
            with open(os.path.join(d, "size")) as f:
                self.assertEqual(f.read().split(), ["30", "110"])
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)
            shutil.rmtree(d, ignore_errors=True)


class TerminalMatrix(unittest.TestCase):
    def test_each_program_in_each_terminal(self):
        if missing("strace"):
            self.skipTest("needs strace")
        if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                          capture_output=True, timeout=20).returncode != 0:
            self.skipTest("strace cannot trace here")
        terminals = [t for t in os.environ.get("HWTOOLS_TERMINALS", "").split() if t] or \
            list(DESKS)
        for old in glob.glob("matrix-*.ppm") + glob.glob("matrix-*.txt"):
            os.unlink(old)  # a previous run's
        results = {}
        threads = [threading.Thread(target=run_terminal, args=(t, results)) for t in terminals]
        for th in threads:
            th.start()
        for th in threads:
            th.join()

        # Known-broken cells and the terminals' limits show as "not yet" or "partial" whether
        # they fail or pass (some pass now and then); one that passed is said, for a look.
        for key, (state, reason) in sorted(results.items()):
            for table, shown in ((KNOWN_BROKEN, "not yet"), (TERMINAL_LIMITS, "partial")):
                if key in table and state in ("FAILED", "ok"):
                    results[key] = (shown, table[key] + (
                        " (" + reason + ")" if state == "FAILED" else
                        " (passed this time: take it off the table once it always does)"))
        print(flush=True)
        for (t, p), (state, reason) in sorted(results.items()):
            print("%-15s %-10s %-8s %s" % (t, p, state, reason.replace("\n", " | ")[:1500]),
                  flush=True)

        text, shown = readme_block()
        failed = [k for k, (state, _) in results.items() if state == "FAILED"]
        ran = {k for k, (state, _) in results.items() if state != "skipped"}
        self.assertEqual(failed, [], "cells failed")
        self.assertIsNotNone(shown, "README has no matrix between %s and %s" % (BEGIN, END))
        # Only the cells that ran here are compared, and written: a terminal missing here, or
        # left out of this run, says nothing about its row.
        readme_cells, readme_terminals = block_cells(shown)
        cells = dict(readme_cells)
        cells.update({k: results[k][0] for k in results
                      if k in ran or k not in readme_cells})
        rows = [t for t in DESKS if t in readme_terminals or t in terminals] + \
            [t for t in readme_terminals if t not in DESKS]
        block = matrix_block(cells, rows)
        if os.environ.get("HWTOOLS_UPDATE_README") == "1":
            with open(README, "w") as f:
                f.write(text.replace(shown, block))
            readme_cells = cells
        differ = {k: (readme_cells.get(k), results[k][0]) for k in ran
                  if readme_cells.get(k) != results[k][0]}
        self.assertEqual(differ, {}, "the README's matrix differs from this run "
                         "(README, measured); HWTOOLS_UPDATE_README=1 writes it:\n" + block)
        if not ran:
            self.skipTest("no terminal could run here")


def main():
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and len(result.skipped) >= result.testsRun else 0)


if __name__ == "__main__":
    main()
