"""conpaint in the terminals people use, on a private X server with the program seeing it: the
picture must be there where the terminal's text begins and still be there seconds later, while
the terminal repaints its window; Enter ends it with status 0.

Where the terminal answers that it has a graphics protocol (kitty graphics in kitty, sixel in
mlterm and in xterm as a VT340) the picture is the terminal's own image; where only X drawing
reaches the window (Alacritty repaints all of it) it is drawn again whenever the X server
reports the damage.
"""
import math
import os
import shlex
import shutil
import tempfile
import time
import unittest

from ptysession import binary
from terminals import X_TERMINALS, XTerminal
from wayland import Foot, Sway
from xserver import XServer, missing

CONPAINT = binary("conpaint")
BATCHES_PROBE = binary("conpaint_batches_probe")

GREEN = (0, 255, 0)
BLUE = (0, 0, 255)
RED = (255, 0, 0)
YELLOW_GREEN = (200, 255, 0)
BROWN = (150, 100, 0)
GREY = (100, 100, 100)
PALE_RED = (200, 100, 100)

# Points on strokes of the scene, away from where strokes cross, in client-area pixels.
SCENE = [
    ("ground", GREEN, (300, 283)), ("ground left", GREEN, (20, 284)),
    ("top band", BLUE, (320, 2)), ("roof base", RED, (110, 200)),
    ("gable", RED, (152, 170)), ("ridge", RED, (162, 130)),
    ("window", BLUE, (140, 240)), ("door", BROWN, (200, 245)),
    ("trunk", BROWN, (365, 250)), ("crown", GREEN, (375, 110)),
    ("sun", YELLOW_GREEN, (55, 15)), ("wheel", GREY, (480, 280)),
    ("car roof", PALE_RED, (540, 225)), ("car end", PALE_RED, (605, 257)),
]


def alike(got, want, slack=4):
    """Sixel carries colours in percent: each channel may come back a few steps off."""
    return all(abs(a - b) <= slack for a, b in zip(got, want))


WHITE = (255, 255, 255)
# The 44 strokes, as the scene is drawn: ("l", x1, y1, x2, y2) or ("c", cx, cy, r), colour.
STROKES = ([(("l", 635, y, 0, y), GREEN) for y in range(280, 286)] +
           [(("l", 635, y, 0, y), BLUE) for y in (1, 2, 3)] + [
    (("l", 80, 200, 80, 280), WHITE), (("l", 170, 200, 170, 280), WHITE),
    (("l", 180, 200, 70, 200), RED), (("l", 180, 200, 125, 140), RED),
    (("l", 70, 200, 125, 140), RED), (("l", 200, 120, 125, 140), RED),
    (("l", 180, 200, 255, 180), RED), (("l", 255, 180, 200, 120), RED),
    (("l", 250, 183, 250, 260), WHITE), (("l", 170, 280, 250, 260), WHITE),
    (("l", 170, 280, 80, 280), WHITE), (("l", 160, 240, 90, 240), BLUE),
    (("l", 160, 220, 90, 220), BLUE), (("l", 160, 220, 160, 240), BLUE),
    (("l", 90, 240, 90, 220), BLUE), (("l", 125, 240, 125, 220), BLUE),
    (("c", 55, 55, 40), YELLOW_GREEN), (("l", 200, 271, 200, 220), BROWN),
    (("l", 225, 265, 225, 214), BROWN), (("l", 200, 220, 225, 214), BROWN),
    (("l", 365, 280, 365, 210), BROWN), (("l", 385, 280, 385, 210), BROWN),
    (("c", 375, 160, 50), GREEN), (("c", 480, 270, 10), GREY), (("c", 580, 270, 10), GREY),
    (("l", 490, 270, 570, 270), PALE_RED), (("l", 470, 270, 455, 270), PALE_RED),
    (("l", 590, 270, 605, 270), PALE_RED), (("l", 455, 250, 455, 270), PALE_RED),
    (("l", 455, 250, 500, 245), PALE_RED), (("l", 505, 225, 500, 245), PALE_RED),
    (("l", 505, 225, 575, 225), PALE_RED), (("l", 575, 245, 575, 225), PALE_RED),
    (("l", 575, 245, 605, 245), PALE_RED), (("l", 605, 270, 605, 245), PALE_RED)])


def distance(shape, x, y):
    if shape[0] == "c":
        _, cx, cy, r = shape
        return abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r)
    _, x1, y1, x2, y2 = shape
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / float(dx * dx + dy * dy or 1)))
    return ((x - x1 - t * dx) ** 2 + (y - y1 - t * dy) ** 2) ** 0.5


def samples():
    """Points every few pixels along every stroke, with the colour that must be there: those
    within reach of a stroke of another colour (where strokes meet) are left out."""
    points = []
    for shape, colour in STROKES:
        if shape[0] == "c":
            _, cx, cy, r = shape
            pts = [(round(cx + r * math.cos(a / 32.0 * 2 * math.pi)),
                    round(cy + r * math.sin(a / 32.0 * 2 * math.pi))) for a in range(32)]
        else:
            _, x1, y1, x2, y2 = shape
            n = max(1, int(max(abs(x2 - x1), abs(y2 - y1)) / 4))
            pts = [(round(x1 + (x2 - x1) * i / n), round(y1 + (y2 - y1) * i / n))
                   for i in range(n + 1)]
        for x, y in pts:
            if all(c == colour or distance(other, x, y) > 4 for other, c in STROKES):
                points.append((x, y, colour))
    return points


SAMPLES = samples()


def whole_picture_missing(pic):
    """The sample points of the whole scene that do not show their stroke's colour."""
    at = origin(pic)
    if at is None:
        return ["the top band"]
    ox, oy = at
    return [(x, y) for x, y, colour in SAMPLES if not near(pic, ox + x, oy + y, colour)]


def near(pic, x, y, colour, reach=2):
    return any(0 <= x + dx < pic.width and 0 <= y + dy < pic.height and
               alike(pic.at(x + dx, y + dy), colour)
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))


def origin(pic):
    """Where the picture's client area begins on the screen, found from the top band: its
    first row is the picture's first, and its right end lies at x = 635 and a pen's half
    (its left end may lie under the terminal's cursor)."""
    for y in range(min(pic.height, 200)):
        run = 0
        for x in range(min(pic.width, 900)):
            run = run + 1 if alike(pic.at(x, y), BLUE) else 0
            if run >= 600 and not alike(pic.at(x + 1, y), BLUE):
                return x - 636, y
    return None


def missing_points(pic):
    at = origin(pic)
    if at is None:
        return ["the top band"]
    ox, oy = at
    return [what for what, colour, (x, y) in SCENE if not near(pic, ox + x, oy + y, colour)]


# The batches probe: a solid block, then (after a pause of work) two short lines over it.
BLOCK = (20, 200, 620, 260)
LATE_LINES = [("l", 100, 230, 140, 230), ("l", 300, 236, 340, 236)]


def block_missing(pic):
    """The points inside the probe's block, away from the late lines, that are not green."""
    at = origin(pic)
    if at is None:
        return ["the top band"]
    ox, oy = at
    left, top, right, bottom = BLOCK
    return [(x, y) for y in range(top + 2, bottom - 1, 2) for x in range(left + 2, right - 1, 3)
            if all(distance(line, x, y) > 4 for line in LATE_LINES) and
            not alike(pic.at(ox + x, oy + y), GREEN)]


def late_lines_missing(pic):
    at = origin(pic)
    if at is None:
        return ["the top band"]
    ox, oy = at
    return [(x, y) for _, x1, y, x2, _ in LATE_LINES for x in range(x1, x2 + 1, 4)
            if not near(pic, ox + x, oy + y, RED, reach=1)]


def keep_picture(pic, name):
    """The screenshot left in a file, for a look; its path."""
    if pic is None:
        return "none taken"
    path = os.path.join(tempfile.mkdtemp(prefix="conpaint-term-shot-"), name + ".ppm")
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (pic.width, pic.height) + pic.rgb)
    return path


def check_batches_kept(test, name, screenshot, kept):
    """The batches probe's late lines appear, and a second later its block is whole."""
    deadline = time.monotonic() + 15
    while True:
        pic = screenshot()
        lines_missing = late_lines_missing(pic) if pic is not None else ["a screenshot"]
        if not lines_missing:
            break
        if time.monotonic() > deadline:
            test.fail("%s: the late lines did not appear (missing %s; screenshot %s)"
                      % (name, lines_missing[:6], kept()))
        time.sleep(0.1)
    time.sleep(1.0)  # whatever the terminal does after the late image
    lost = block_missing(screenshot())
    test.assertEqual(lost, [], "%s: %d points of the block lost (from %s; screenshot %s)"
                     % (name, len(lost), lost[:6], kept()))


# The size each terminal is started at, in cells: the picture (636 by 286 pixels) fits.
SIZES = {"kitty": (100, 28), "mlterm": (100, 30), "xterm-vt340": (120, 36),
         "alacritty": (100, 30)}


class ConPaintInTerminals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if missing("Xvfb", "xdotool", "import"):
            raise unittest.SkipTest("needs %s" % ", ".join(missing("Xvfb", "xdotool", "import")))
        cls.server = XServer(1024, 768)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def start(self, name, program=CONPAINT, rows=None):
        """The terminal running the program once told to go, `rows` high if given."""
        needs = X_TERMINALS[name][1]
        if missing(*needs):
            self.skipTest("%s is not installed" % name)
        tmp = tempfile.mkdtemp(prefix="conpaint-term-")
        self.status_file = os.path.join(tmp, "status")
        go = os.path.join(tmp, "go")
        command = ("i=0; while [ ! -e %s ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done; "
                   "%s; echo $? > %s; exec sleep 60"  # the terminal stays, to show its title
                   % (shlex.quote(go), shlex.quote(program), shlex.quote(self.status_file)))
        cols, default_rows = SIZES[name]
        try:
            term = XTerminal(self.server, name, ["sh", "-c", command], cols,
                             rows or default_rows, timeout=20)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(term.close)
        window = term.window
        time.sleep(1.0)  # the terminal has drawn its first frame
        self.title_before = self.title(window)
        open(go, "w").close()
        return term, window

    def keep_screenshot(self, name):
        shot = os.path.join(tempfile.mkdtemp(prefix="conpaint-term-shot-"), name + ".png")
        self.server.run(["import", "-window", "root", shot])
        return shot

    def status(self):
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
            return int(text) if text else None
        except FileNotFoundError:
            return None

    def title(self, window):
        return self.server.xdotool("getwindowname", window, check=False).strip()

    def check_terminal(self, name):
        term, window = self.start(name)
        deadline = time.monotonic() + 15
        while True:
            pic = self.server.screenshot()
            lost = missing_points(pic)
            if not lost:
                break
            if time.monotonic() > deadline:
                self.fail("%s: the picture did not appear (missing %s; origin %s; screenshot %s)"
                          % (name, lost, origin(pic), self.keep_screenshot(name)))
            time.sleep(0.1)
        missing = whole_picture_missing(pic)
        self.assertEqual(missing, [], "%s: %d of %d points of the strokes missing"
                         % (name, len(missing), len(SAMPLES)))
        # The terminal repaints meanwhile (its cursor blinks): the picture stays.
        shown = time.monotonic()
        for later in (1.0, 3.0, 5.0):
            time.sleep(max(0.0, shown + later - time.monotonic()))
            lost = missing_points(self.server.screenshot())
            if lost:
                self.fail("%s: gone after %.0f s (missing %s; screenshot %s)"
                          % (name, later, lost, self.keep_screenshot(name)))
        self.assertIsNone(self.status(), "ended before its line")
        self.end_with_enter(window)
        self.assertEqual(self.title(window), self.title_before, "%s: title not back" % name)

    def end_with_enter(self, window):
        self.server.xdotool("mousemove", "100", "100", check=False)  # inside every window
        self.server.xdotool("key", "--window", str(window), "Return", check=False)
        deadline = time.monotonic() + 10
        while self.status() is None and time.monotonic() < deadline:
            self.server.xdotool("key", "Return", check=False)
            time.sleep(0.3)
        self.assertEqual(self.status(), 0)

    def test_a_picture_shown_in_two_batches_keeps_the_first_where_the_second_lands(self):
        # The late lines' image covers cells of the block only in part: a terminal that keeps
        # images per cell (mlterm) blanks the rest of such a cell unless the image carries it.
        for name in ("mlterm", "kitty", "xterm-vt340", "alacritty"):
            with self.subTest(name):
                term, window = self.start(name, BATCHES_PROBE)
                try:
                    check_batches_kept(self, name, self.server.screenshot,
                                       lambda: self.keep_screenshot(name))
                    self.end_with_enter(window)
                finally:
                    term.close()

    def test_a_terminal_shorter_than_the_picture_does_not_scroll(self):
        # The picture reaches below the last row: the terminal must not scroll its screen (and
        # the picture with it) to show the image's end.
        for name, rows in (("mlterm", 14), ("xterm-vt340", 20)):
            with self.subTest(name):
                term, window = self.start(name, rows=rows)
                try:
                    deadline = time.monotonic() + 15
                    while True:
                        pic = self.server.screenshot()
                        lost = [what for what in missing_points(pic)
                                if what == "the top band" or
                                dict((w, p) for w, _, p in SCENE)[what][1] < 200]
                        if not lost:
                            break
                        if time.monotonic() > deadline:
                            self.fail("%s with %d rows: the picture's upper part is not there "
                                      "(missing %s; origin %s; screenshot %s)"
                                      % (name, rows, lost, origin(pic),
                                         self.keep_screenshot(name)))
                        time.sleep(0.1)
                    at = origin(pic)
                    self.assertLess(at[1], 24, "%s with %d rows: the picture begins at %s, not "
                                    "in the first row" % (name, rows, at))
                    self.end_with_enter(window)
                finally:
                    term.close()

    def test_tilix_has_it_at_its_text_below_its_header_bar(self):
        # tilix draws its header bar, its terminal's title bar and a frame in the one window
        # that holds the text: the picture's first stroke must be at the first text cell, and
        # nothing painted on the bars.
        if missing(*X_TERMINALS["tilix"][1]):
            self.skipTest("tilix is not installed")
        tmp = tempfile.mkdtemp(prefix="conpaint-tilix-")
        self.status_file = os.path.join(tmp, "status")
        go = os.path.join(tmp, "go")
        command = ("i=0; while [ ! -e %s ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done; "
                   "printf '\\033[41m \\033[0m'; sleep 1.5; %s; echo $? > %s; exec sleep 60"
                   % (shlex.quote(go), shlex.quote(CONPAINT), shlex.quote(self.status_file)))
        try:
            term = XTerminal(self.server, "tilix", ["sh", "-c", command], 80, 24, timeout=20)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(term.close)
        window = term.window
        time.sleep(1.5)  # its first frame drawn
        before = self.server.screenshot(window)
        open(go, "w").close()
        # The mark cell, written first, shows where the text begins.
        deadline = time.monotonic() + 5
        while True:
            marked = self.server.screenshot(window)
            changed = [(x, y) for y in range(min(marked.height, 300))
                       for x in range(min(marked.width, 300))
                       if marked.at(x, y) != before.at(x, y)]
            if changed:
                break
            if time.monotonic() > deadline:
                self.fail("tilix never showed the mark")
            time.sleep(0.05)
        tx, ty = min(x for x, _ in changed), min(y for _, y in changed)
        self.assertGreater(ty, 40, "the text begins below the bars")
        deadline = time.monotonic() + 15
        while True:
            pic = self.server.screenshot(window)
            at = origin(pic)
            if at is not None and not missing_points(pic):
                break
            if time.monotonic() > deadline:
                self.fail("tilix: no whole picture (origin %s, the text at %s; screenshot %s)"
                          % (at, (tx, ty), keep_picture(pic, "tilix")))
            time.sleep(0.1)
        self.assertLessEqual(abs(at[0] - tx), 1, (at, (tx, ty)))
        self.assertLessEqual(abs(at[1] - ty), 1, (at, (tx, ty)))
        time.sleep(0.5)  # the title back on the header bar
        pic = self.server.screenshot(window)
        bars = [(x, y) for y in range(0, ty - 1) for x in range(0, 120)
                if pic.at(x, y) != marked.at(x, y)]
        self.assertEqual(bars[:5], [], "painted on the bars above the text")
        self.end_with_enter(window)

    def test_kitty_shows_it_with_its_graphics_protocol(self):
        self.check_terminal("kitty")

    def test_mlterm_shows_it_as_one_sixel_image(self):
        self.check_terminal("mlterm")

    def test_xterm_as_a_vt340_shows_it_with_sixel(self):
        self.check_terminal("xterm-vt340")

    def test_alacritty_keeps_the_x_drawing_through_its_repaints(self):
        self.check_terminal("alacritty")


class FootSession(unittest.TestCase):
    """foot under sway's headless back-end running `program`, with no X display unless
    `xwayland`. sway refuses root: the rig runs the compositor and everything in it as an
    unprivileged user."""
    xwayland = False
    program = CONPAINT

    def setUp(self):
        lacking = missing("sway", "foot", "grim", "wtype")
        if lacking:
            self.skipTest("needs %s" % ", ".join(lacking))
        try:
            self.sway = Sway(1024, 768, xwayland=self.xwayland)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(self.sway.close)
        tmp = tempfile.mkdtemp(prefix="conpaint-wayland-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.sway.give(tmp)
        self.status_file = os.path.join(tmp, "status")
        script = os.path.join(tmp, "run.sh")
        with open(script, "w") as f:
            display = "DISPLAY=%s " % self.sway.x_display if self.sway.x_display else ""
            f.write("sleep 1\n%s%s\necho $? > %s\n" % (
                display, shlex.quote(self.sway.reachable(self.program)),
                shlex.quote(self.status_file)))
        try:
            self.foot = Foot(self.sway, ["sh", script], 100, 30)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(self.foot.close)

    def screenshot(self):
        return self.sway.screenshot()

    def status(self):
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
            return int(text) if text else None
        except FileNotFoundError:
            return None

    def end_with_enter(self):
        deadline = time.monotonic() + 10
        while self.status() is None and time.monotonic() < deadline:
            self.sway.keys("Return")
            time.sleep(0.3)
        self.assertEqual(self.status(), 0)


class ConPaintInFootOnWayland(FootSession):
    """The picture program with no X display: sixel, which foot garbles where images overlap,
    so the picture must come as one image."""

    def test_foot_shows_the_whole_picture_as_one_sixel_image(self):
        deadline = time.monotonic() + 20
        while True:
            pic = self.screenshot()
            lost = missing_points(pic) if pic is not None else ["a screenshot"]
            if not lost:
                break
            if time.monotonic() > deadline:
                self.fail("foot: the picture did not appear (missing %s)" % lost)
            time.sleep(0.2)
        # Every stroke whole, not only a point of each part: overlapping images garble some.
        missing = whole_picture_missing(pic)
        self.assertEqual(missing, [], "foot: %d of %d points of the strokes missing"
                         % (len(missing), len(SAMPLES)))
        shown = time.monotonic()
        for later in (1.0, 5.0):
            time.sleep(max(0.0, shown + later - time.monotonic()))
            self.assertEqual(missing_points(self.screenshot()), [],
                             "foot: gone after %.0f s" % later)
        self.assertIsNone(self.status(), "ended before its line")
        self.end_with_enter()


class BatchesInFoot(FootSession):
    """A picture shown in two batches: foot keeps the first where the second lands."""
    program = BATCHES_PROBE

    def test_a_picture_shown_in_two_batches_keeps_the_first_where_the_second_lands(self):
        check_batches_kept(self, "foot", self.screenshot,
                           lambda: keep_picture(self.screenshot(), "foot"))
        self.end_with_enter()


class ConPaintInFootWithXwaylandsDisplay(ConPaintInFootOnWayland):
    """The same foot with DISPLAY naming the compositor's Xwayland: foot is no X window there,
    so the picture must still come through foot's sixel, not go on Xwayland's root where
    nobody sees it."""
    xwayland = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
