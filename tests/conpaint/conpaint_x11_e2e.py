"""conpaint as a user runs it: in xterm on an X server, the picture painted over the terminal.

The terminal's window is screenshot after the strokes and its pixels are checked where the
scene puts each part, in window coordinates; the title must be the terminal's own again.
"""
import math
import os
import shlex
import tempfile
import time
import unittest

from ptychild import until
from ptysession import PtySession, binary
from terminals import Xterm
from xserver import WindowManager, XServer, missing

CONPAINT = binary("conpaint")

GREEN = (0, 255, 0)
BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
RED = (255, 0, 0)
YELLOW_GREEN = (200, 255, 0)
BROWN = (150, 100, 0)
GREY = (100, 100, 100)
PALE_RED = (200, 100, 100)
BACKGROUND = (0, 0, 0)  # the terminal runs with a black background
MARK = (205, 0, 0)  # xterm's red background


def near(pic, x, y, colour, reach=1):
    """Whether the colour is at (x, y) or within `reach` pixels of it."""
    return any(pic.at(x + dx, y + dy) == colour
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))


def on_segment(x1, y1, x2, y2, parts=6):
    """Points along a segment, its ends left out (where other strokes join it)."""
    for i in range(1, parts):
        t = i / parts
        yield round(x1 + (x2 - x1) * t), round(y1 + (y2 - y1) * t)


def on_circle(cx, cy, r, parts=16):
    for i in range(parts):
        a = 2 * math.pi * i / parts
        yield round(cx + r * math.cos(a)), round(cy + r * math.sin(a))


TOOLS = ("Xvfb", "xterm", "xdotool", "import", "xprop", "xwininfo")


def xterm(server, command, title, options=(), cols=120, rows=36):
    """An xterm of 120 by 36 (unless told), grey on black, running a shell command line; it
    stays open after the command. Without an internal border unless the options give one, so
    that the text begins at the window's corner and window coordinates are the picture's."""
    return Xterm(server, ["sh", "-c", command], cols=cols, rows=rows, title=title,
                 options=["-b", "0"] + list(options) + ["-hold", "-bg", "black", "-fg", "gray"])


@unittest.skipIf(missing(*TOOLS), "needs %s" % ", ".join(missing(*TOOLS)))
class ConPaintInXterm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = XServer(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def start(self, stdin=None, stdout=None, env="", options=(), first="", size=(120, 36),
              before_go=None):
        """conpaint in a fresh xterm; its exit status goes to a file that the test reads."""
        self.tmp = tempfile.mkdtemp(prefix="conpaint-x11-")
        self.status_file = os.path.join(self.tmp, "status")
        self.go_file = os.path.join(self.tmp, "go")
        redirect = " < " + shlex.quote(stdin) if stdin else ""
        redirect += " > " + shlex.quote(stdout) if stdout else ""
        # The program starts once the test has seen the terminal's own title (at most 10 s).
        command = ("%si=0; while [ ! -e %s ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); "
                   "done; %s%s%s; echo $? > %s" % (first, shlex.quote(self.go_file), env,
                                                 shlex.quote(CONPAINT), redirect,
                                                 shlex.quote(self.status_file)))
        self.title = "conpaint under test %d" % os.getpid()
        term = xterm(self.server, command, self.title, options=options, cols=size[0],
                     rows=size[1])
        self.addCleanup(term.close)
        self.before = self.wait_title(term)
        if first:
            self.ready = self.wait_first(term)
        if before_go:
            before_go(term)
        open(self.go_file, "w").close()
        return term

    def wait_first(self, term, timeout=10):
        """The screenshot once what the command wrote first is on the screen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pic = term.screenshot()
            if pic is not None and self.marks(pic):
                return pic
            time.sleep(0.05)
        self.fail("the terminal did not show the mark")

    @staticmethod
    def marks(pic):
        """The pixels of the red mark cell in the screen's top-left corner area."""
        return [(x, y) for y in range(0, 60) for x in range(0, 60) if pic.at(x, y) == MARK]

    def wait_title(self, term, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            t = term.title()
            if t:
                return t
            time.sleep(0.05)
        self.fail("the terminal shows no title")

    def status(self):
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
            return int(text) if text else None
        except FileNotFoundError:
            return None

    def wait_status(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.status()
            if s is not None:
                return s
            time.sleep(0.05)
        self.fail("conpaint did not end")

    def wait_picture(self, term, timeout=10):
        """The screenshot once the last stroke (the car's right end) is on the screen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pic = term.screenshot()
            if pic is not None and near(pic, 605, 257, PALE_RED) and near(pic, 300, 284, GREEN):
                return pic
            time.sleep(0.1)
        self.fail("the picture did not appear")

    def test_picture_lands_where_the_scene_puts_it(self):
        term = self.start()
        pic = self.wait_picture(term)
        self.assertEqual(self.before, self.title)

        # Ground: six rows right across, and nothing past its right end.
        for y in (282, 283, 284, 285):
            row = [x for x in range(0, 636) if pic.at(x, y) != GREEN]
            self.assertEqual(row, [], "ground row %d not green at %s" % (y, row[:10]))
        self.assertNotEqual(pic.at(645, 283), GREEN)
        self.assertNotEqual(pic.at(300, 290), GREEN)
        # The band along the top edge.
        for y in (1, 2):
            row = [x for x in range(0, 636) if pic.at(x, y) != BLUE]
            self.assertEqual(row, [], "top row %d not blue at %s" % (y, row[:10]))
        self.assertNotEqual(pic.at(300, 8), BLUE)

        # The scene's parts: each stroke's own colour along it.
        strokes = [
            ("front wall, left", WHITE, (80, 200, 80, 280)),
            ("front wall, right", WHITE, (170, 200, 170, 280)),
            ("side wall corner", WHITE, (250, 183, 250, 260)),
            ("side wall foot", WHITE, (170, 280, 250, 260)),
            ("roof base", RED, (180, 200, 70, 200)),
            ("gable right", RED, (180, 200, 125, 140)),
            ("gable left", RED, (70, 200, 125, 140)),
            ("ridge", RED, (200, 120, 125, 140)),
            ("eaves", RED, (180, 200, 255, 180)),
            ("roof far edge", RED, (255, 180, 200, 120)),
            ("window lower", BLUE, (160, 240, 90, 240)),
            ("window upper", BLUE, (160, 220, 90, 220)),
            ("window bar", BLUE, (125, 240, 125, 220)),
            ("door near", BROWN, (200, 271, 200, 220)),
            ("door top", BROWN, (200, 220, 225, 214)),
            ("trunk left", BROWN, (365, 280, 365, 210)),
            ("trunk right", BROWN, (385, 280, 385, 210)),
            ("car bottom", PALE_RED, (490, 270, 570, 270)),
            ("car cabin slant", PALE_RED, (505, 225, 500, 245)),
            ("car roof", PALE_RED, (505, 225, 575, 225)),
            ("car right end", PALE_RED, (605, 270, 605, 245)),
        ]
        for what, colour, (x1, y1, x2, y2) in strokes:
            with self.subTest(stroke=what):
                missing = [(x, y) for x, y in on_segment(x1, y1, x2, y2)
                           if not near(pic, x, y, colour)]
                self.assertEqual(missing, [])
        # Later strokes over earlier ones: the front wall's white foot lies on the ground line.
        self.assertEqual(pic.at(125, 280), WHITE)
        self.assertEqual(pic.at(40, 280), GREEN)

        circles = [("sun", YELLOW_GREEN, 55, 55, 40), ("crown", GREEN, 375, 160, 50),
                   ("left wheel", GREY, 480, 270, 10), ("right wheel", GREY, 580, 270, 10)]
        for what, colour, cx, cy, r in circles:
            with self.subTest(circle=what):
                missing = [(x, y) for x, y in on_circle(cx, cy, r)
                           if not near(pic, x, y, colour)]
                self.assertEqual(missing, [])
                # Outline only: the inside shows the terminal as it was.
                inside = [(x, y) for x in range(cx - r, cx + r + 1)
                          for y in range(cy - r, cy + r + 1)
                          if math.hypot(x - cx, y - cy) < r - 3 and pic.at(x, y) != BACKGROUND]
                self.assertEqual(inside[:5], [])

        # Exactly where the table says: the walls are 2 pixels wide, with the terminal between.
        for x in (83, 86, 167, 164):
            self.assertEqual(pic.at(x, 260), BACKGROUND, "x=%d beside the walls" % x)
        self.assertEqual(pic.at(80, 260), WHITE)
        self.assertEqual(pic.at(170, 260), WHITE)
        # A pen 2 wide covers the pixels whose centres lie within 1 of the ideal line: the one
        # on each side of a wall's centre line, and not the next.
        exact = [
            ("left wall", (78, 260), BACKGROUND), ("left wall", (79, 260), WHITE),
            ("left wall", (81, 260), BACKGROUND),
            ("right wall", (168, 250), BACKGROUND), ("right wall", (169, 250), WHITE),
            ("right wall", (171, 250), BACKGROUND),
            ("roof base", (110, 198), BACKGROUND), ("roof base", (110, 199), RED),
            ("roof base", (110, 200), RED), ("roof base", (110, 201), BACKGROUND),
        ]
        for what, (x, y), colour in exact:
            with self.subTest(beside=what, x=x, y=y):
                self.assertEqual(pic.at(x, y), colour)

        # Still waiting for its line, with the terminal's own title back.
        self.assertIsNone(self.status())
        self.assertEqual(term.title(), self.title)
        term.type("", enter=True)
        self.assertEqual(self.wait_status(), 0)
        self.assertEqual(term.title(), self.title)

    def test_any_ended_line_ends_it_with_status_zero(self):
        for line in ["", "?", "some other text"]:
            with self.subTest(line=line):
                term = self.start()
                self.wait_picture(term)
                if line:
                    term.type(line[:1], enter=False)
                    time.sleep(0.3)
                    self.assertIsNone(self.status(), "ended before the line was ended")
                term.type(line[1:], enter=True)
                self.assertEqual(self.wait_status(), 0)
                self.assertEqual(term.title(), self.title)
                term.close()

    def test_end_of_input_ends_it_at_once_after_the_picture(self):
        term = self.start(stdin="/dev/null")
        self.assertEqual(self.wait_status(), 0)
        pic = self.wait_picture(term)
        self.assertTrue(near(pic, 300, 284, GREEN))
        self.assertTrue(near(pic, 605, 257, PALE_RED))
        self.assertEqual(term.title(), self.title)

    def test_output_redirected_still_paints_its_terminal_and_prints_nothing(self):
        out = os.path.join(tempfile.mkdtemp(prefix="conpaint-out-"), "out")
        term = self.start(stdin="/dev/null", stdout=out)
        self.assertEqual(self.wait_status(), 0)
        pic = self.wait_picture(term)
        self.assertEqual(pic.at(80, 260), WHITE)
        self.assertEqual(term.title(), self.title)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"")

    def test_the_picture_starts_where_the_text_begins(self):
        # A red cell written first, at the text's first row and column, shows where the text
        # begins: past xterm's internal border and its scroll bar.
        for options in [[], ["-b", "2"], ["-b", "8"], ["-sb"], ["-sb", "-b", "8"]]:
            with self.subTest(options=options):
                term = self.start(options=options, first="printf '\\033[41m \\033[0m'; ")
                marks = self.marks(self.ready)
                ox, oy = min(x for x, _ in marks), min(y for _, y in marks)
                pic = self.wait_picture_at(term, ox, oy)
                exact = [((79, 260), WHITE), ((80, 260), WHITE), ((78, 260), BACKGROUND),
                         ((81, 260), BACKGROUND), ((300, 0), BLUE), ((300, 3), BLUE),
                         ((300, 4), BACKGROUND), ((125, 199), RED), ((125, 201), BACKGROUND)]
                for (x, y), colour in exact:
                    self.assertEqual(pic.at(ox + x, oy + y), colour, (x, y, ox, oy))
                # Nothing before the text: the ground's round ends are cut at its edge.
                if ox > 0:
                    self.assertNotEqual(pic.at(ox - 1, oy + 282), GREEN)
                if oy > 0:
                    self.assertNotEqual(pic.at(ox + 300, oy - 1), BLUE)
                term.type("", enter=True)
                self.assertEqual(self.wait_status(), 0)
                term.close()

    def test_the_picture_starts_at_the_text_at_every_geometry_and_border(self):
        # The window is the text and twice the border, whatever its size: the cell is what
        # xterm tells (6 by 13 here), never the window's height divided by its rows. The
        # picture is cut at the text's right and bottom edges; its top band and the sun's
        # left side are inside every one of these.
        # Made a few pixels larger than whole cells (as a window manager may), the window
        # leaves them over on the right and at the bottom: the border stays what it is.
        def grow(dw, dh):
            def resize(term):
                _, _, w, h = term.geometry()
                self.server.xdotool("windowsize", term.window, w + dw, h + dh)
                until(lambda: term.geometry()[2:] == (w + dw, h + dh), 5, "the resize")
                self.ready = self.wait_first(term)
            return resize
        for cols, rows, options, extra in [
                (60, 15, ["-b", "8"], None), (80, 24, ["-b", "12"], None),
                (61, 17, ["-b", "5"], None), (100, 30, ["-b", "1"], None),
                (72, 20, ["-sb", "-b", "12"], None), (120, 36, ["-b", "0"], None),
                (60, 15, ["-b", "8"], (3, 5)), (72, 20, ["-sb", "-b", "12"], (5, 11))]:
            with self.subTest(geometry="%dx%d" % (cols, rows), options=options, grown=extra):
                term = self.start(options=options, first="printf '\\033[41m \\033[0m'; ",
                                  size=(cols, rows), before_go=grow(*extra) if extra else None)
                marks = self.marks(self.ready)
                ox, oy = min(x for x, _ in marks), min(y for _, y in marks)
                deadline = time.monotonic() + 10
                while True:
                    pic = term.screenshot()
                    if pic is not None and near(pic, ox + 300, oy + 2, BLUE) and \
                            near(pic, ox + 15, oy + 55, YELLOW_GREEN):
                        break
                    if time.monotonic() > deadline:
                        self.fail("no picture from (%d, %d)" % (ox, oy))
                    time.sleep(0.1)
                exact = [((300, 0), BLUE), ((300, 3), BLUE), ((300, 4), BACKGROUND),
                         ((1, 2), BLUE), ((14, 55), YELLOW_GREEN), ((12, 55), BACKGROUND),
                         ((55, 14), YELLOW_GREEN), ((55, 12), BACKGROUND)]
                for (x, y), colour in exact:
                    self.assertEqual(pic.at(ox + x, oy + y), colour, (x, y, ox, oy))
                if oy > 0:
                    self.assertNotEqual(pic.at(ox + 300, oy - 1), BLUE, "over the border")
                if ox > 0:
                    self.assertNotEqual(pic.at(ox - 1, oy + 2), BLUE, "over the border")
                # Cut at the text's right edge, not painted on the border beyond it.
                right = ox + cols * 6
                if right < 636 + ox and right < pic.width:
                    self.assertNotEqual(pic.at(right, oy + 2), BLUE, "past the text's right")
                # The pointer over this small window gives it the keyboard.
                self.server.xdotool("mousemove", "--window", term.window, 20, 20)
                self.server.xdotool("key", "Return")
                self.assertEqual(self.wait_status(), 0)
                term.close()

    def test_sixel_at_the_text_at_every_border(self):
        # No display: xterm as a VT340 shows the picture as sixel images, placed by the cell
        # size it tells (its device's pixels are the whole window, borders and all). The
        # picture is taller than these terminals: cut above the last row, it never scrolls
        # the screen, so the top band stays on the first row.
        for cols, rows, options in [(60, 15, ["-b", "8"]), (80, 24, ["-b", "12"])]:
            with self.subTest(geometry="%dx%d" % (cols, rows), options=options):
                term = self.start(env="env -u DISPLAY -u WINDOWID ",
                                  options=["-ti", "vt340"] + options,
                                  first="printf '\\033[41m \\033[0m'; ", size=(cols, rows))
                marks = self.marks(self.ready)
                ox, oy = min(x for x, _ in marks), min(y for _, y in marks)

                def close(x, y, colour, slack=3):
                    return all(abs(a - b) <= slack for a, b in zip(pic.at(ox + x, oy + y),
                                                                   colour))
                deadline = time.monotonic() + 10
                while True:
                    pic = term.screenshot()
                    if pic is not None and close(300, 2, BLUE) and close(14, 55, YELLOW_GREEN):
                        break
                    if time.monotonic() > deadline:
                        self.fail("no sixel picture from (%d, %d)" % (ox, oy))
                    time.sleep(0.1)
                time.sleep(0.5)  # any scroll the image would cause has happened
                pic = term.screenshot()
                for x, y in [(300, 0), (300, 3), (1, 2)]:
                    self.assertTrue(close(x, y, BLUE), (x, y, pic.at(ox + x, oy + y)))
                self.assertFalse(close(300, 4, BLUE))
                self.assertTrue(close(14, 55, YELLOW_GREEN))
                # Nothing on the last row, where an image would scroll the screen.
                last = oy + (rows - 1) * 13
                self.assertEqual([x for x in range(ox, ox + 360)
                                  if pic.at(x, last + 6) not in (BACKGROUND, MARK)], [])
                self.server.xdotool("mousemove", "--window", term.window, 20, 20)
                self.server.xdotool("key", "Return")
                self.assertEqual(self.wait_status(), 0)
                term.close()

    def wait_picture_at(self, term, ox, oy, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pic = term.screenshot()
            if (pic is not None and near(pic, ox + 605, oy + 257, PALE_RED) and
                    near(pic, ox + 300, oy + 284, GREEN)):
                return pic
            time.sleep(0.1)
        self.fail("the picture did not appear from (%d, %d)" % (ox, oy))

    def test_a_terminal_that_hides_the_title_still_gets_the_picture(self):
        # The title never reaches the window; the window is known by $WINDOWID, or without it
        # as the window of the terminal's process (_NET_WM_PID).
        for env in ["", "env -u WINDOWID "]:
            with self.subTest(env=env or "WINDOWID set"):
                term = self.start(env=env, options=["-xrm", "XTerm*allowTitleOps: false"])
                pic = self.wait_picture(term)
                self.assertEqual(pic.at(80, 260), WHITE)
                self.assertEqual(pic.at(83, 260), BACKGROUND)
                self.assertTrue(near(pic, 375, 110, GREEN))
                self.assertEqual(term.title(), self.title, "the title was never shown")
                term.type("", enter=True)
                self.assertEqual(self.wait_status(), 0)
                term.close()

    def test_without_an_x_window_sixel_paints_over_the_text(self):
        # The program sees no display: the raster canvas goes out as sixel images, which this
        # xterm (a VT340) draws in its text area.
        term = self.start(env="env -u DISPLAY -u WINDOWID ", options=["-ti", "vt340", "-b", "0"])

        # The text area's corner, as far as the window's borders let us know it (to a pixel).
        def close(x, y, colour, slack=3, reach=1):
            return any(all(abs(a - b) <= slack
                           for a, b in zip(pic.at(ox + x + dx, oy + y + dy), colour))
                       for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))

        deadline = time.monotonic() + 10
        while True:
            # Asked again each time: a window manager may frame the terminal meanwhile.
            ox, oy = term.text_origin()
            pic = term.screenshot()
            if pic is not None and close(605, 257, PALE_RED) and close(300, 284, GREEN):
                break
            if time.monotonic() > deadline:
                shot = os.path.join(self.tmp, "sixel.png")
                self.server.run(["import", "-window", str(term.window), shot])
                self.fail("the sixel picture did not appear (origin %d,%d; screenshot %s)"
                          % (ox, oy, shot))
            time.sleep(0.1)
        for y in (283, 284):
            bad = [x for x in range(2, 634) if not close(x, y, GREEN)]
            self.assertEqual(bad, [], "ground row %d" % y)
        for what, colour, (x1, y1, x2, y2) in [
                ("front wall", WHITE, (80, 200, 80, 280)), ("roof base", RED, (180, 200, 70, 200)),
                ("gable", RED, (180, 200, 125, 140)), ("car roof", PALE_RED, (505, 225, 575, 225)),
                ("trunk", BROWN, (365, 280, 365, 210))]:
            missing = [(x, y) for x, y in on_segment(x1, y1, x2, y2) if not close(x, y, colour)]
            self.assertEqual(missing, [], what)
        for cx, cy, r, colour in [(55, 55, 40, YELLOW_GREEN), (480, 270, 10, GREY)]:
            missing = [(x, y) for x, y in on_circle(cx, cy, r) if not close(x, y, colour, reach=2)]
            self.assertEqual(missing, [])
        inside = [(x, y) for x in range(35, 76) for y in range(35, 76)
                  if pic.at(ox + x, oy + y) != BACKGROUND]
        self.assertEqual(inside[:5], [], "the sun's inside must stay as it was")
        self.assertFalse(close(300, 100, GREEN, reach=3))
        self.assertFalse(close(700, 283, GREEN, reach=3))
        term.type("", enter=True)
        self.assertEqual(self.wait_status(), 0)
        self.assertEqual(term.title(), self.title)


@unittest.skipIf(missing("Xvfb", "import"), "needs Xvfb and import")
class ConPaintWithADisplayButNoXTerminal(unittest.TestCase):
    """DISPLAY reaches an X server, but the terminal is no window on it (ssh -X from a console,
    a Wayland terminal with Xwayland's display): nothing may be painted on that screen."""

    def test_nothing_is_painted_on_the_screen(self):
        server = XServer(800, 600)
        self.addCleanup(server.close)
        # Somebody else's window where the picture would go.
        other = Xterm(server, ["sleep", "60"], cols=120, rows=36,
                      options=["-bg", "black", "-fg", "gray"])
        self.addCleanup(other.close)
        for extra in [{}, {"WAYLAND_DISPLAY": "wayland-hwtools-test"}]:
            with self.subTest(env=extra):
                env = dict(server.env, **extra)
                s = PtySession([CONPAINT], cols=100, rows=30, env=env)
                try:
                    # The lookup and the 44 strokes are over well within this.
                    time.sleep(1.5)
                    self.assertTrue(s.running(), "it waits for its line")
                    s.send(b"\r")
                    self.assertEqual(s.wait_exit(), 0)
                finally:
                    s.close()
                pic = server.screenshot()
                painted = [(x, y, c) for (x, y, c) in
                           [(300, 284, GREEN), (605, 257, PALE_RED), (80, 260, WHITE),
                            (125, 200, RED), (375, 110, GREEN)] if near(pic, x, y, c, reach=2)]
                self.assertEqual(painted, [])


@unittest.skipIf(missing(*TOOLS, "twm"), "needs twm")
class ConPaintInXtermUnderAWindowManager(ConPaintInXterm):
    """The same, with the terminal reparented into a window manager's frame."""

    @classmethod
    def setUpClass(cls):
        cls.server = XServer(800, 600)
        try:
            cls.wm = WindowManager(cls.server)
        except Exception:
            cls.server.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wm.close()
        cls.server.close()

    def test_terminal_sits_in_a_frame(self):
        term = self.start()
        self.wait_picture(term)
        # By the time the picture is there, the window manager has framed the terminal.
        deadline = time.monotonic() + 10
        while True:
            tree = self.server.run(["xwininfo", "-tree", "-id", str(term.window)]).stdout
            parent = [l for l in tree.decode().splitlines() if "Parent window id" in l]
            if parent and "root window" not in parent[0]:
                break
            if time.monotonic() > deadline:
                self.fail("the terminal was never framed: %s" % parent)
            time.sleep(0.05)
        term.type("", enter=True)
        self.assertEqual(self.wait_status(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
