"""inputwatch in xterm under a private Xvfb, driven with xdotool as a user would drive it.

The key state comes from the X server's keymap, as it does for a user at an X terminal; the
mouse from xterm's reports. xterm's own screen is read as text through its print action (bound
here to the Menu key, a key of one level whatever modifiers are held, which xterm keeps for
itself), so the checks see exactly the cells xterm shows; screenshots of its window, checked by their
pixels, show what it painted.
"""
import os
import shutil
import tempfile
import time
import unittest

from ptychild import until
from ptysession import binary
from terminals import Xterm
from xserver import XServer
BUTTON = "lave tlacitko na mysi"
COLS, ROWS = 80, 24

SCRIPT = 'stty -g > "$1/before"; "$2"; echo $? > "$1/status"; stty -g > "$1/after"; ' \
         'cat -v > "$1/leftover"; sleep 60'


class XtermSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="inputwatch-xterm-")
        cls.x = XServer()
        cls.xterm = None
        try:
            cls.xterm = Xterm(cls.x, ["/bin/sh", "-c", SCRIPT, "sh", cls.tmp,
                                      binary("inputwatch")], COLS, ROWS, printable=True)
            cls.window = cls.xterm.window
            x, y, width, height = cls.xterm.geometry()
            cls.origin = (x, y)
            cls.border = 2  # xterm's internal border, by default
            cls.cell = ((width - 2 * cls.border) / COLS, (height - 2 * cls.border) / ROWS)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.xterm is not None:
            cls.xterm.close()
        cls.x.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- driving and reading -------------------------------------------------------------

    def point_at(self, col, row):
        """Moves the pointer to the middle of a cell of xterm's screen."""
        x = self.origin[0] + self.border + int((col + 0.5) * self.cell[0])
        y = self.origin[1] + self.border + int((row + 0.5) * self.cell[1])
        self.x.xdotool("mousemove", x, y)

    def screen(self):
        """xterm's screen as text, one string per row."""
        return self.xterm.screen()

    def ink_in_cells(self, row, first_col, last_col):
        """Pixels of a screenshot of xterm's window, within those cells of a row, that are not
        the background colour (taken from the window's corner, in the inner border)."""
        shot = self.xterm.screenshot()
        self.assertIsNotNone(shot, "the window cannot be read")
        width, height, at = shot.width, shot.height, shot.at
        background = at(0, 0)
        ink = 0
        y0 = self.border + int(row * self.cell[1])
        y1 = self.border + int((row + 1) * self.cell[1])
        x0 = self.border + int(first_col * self.cell[0])
        x1 = self.border + int((last_col + 1) * self.cell[0])
        for py in range(y0, min(y1, height)):
            for px in range(x0, min(x1, width)):
                ink += at(px, py) != background
        return ink

    def wait_display(self, row2, row3=None, timeout=5.0):
        """Waits until row 2 from column 2 starts with row2 and row 3 (stripped) is row3."""
        seen = []

        def shown():
            rows = self.screen()
            seen[:] = rows[2:4]
            ok = rows[2][2:].startswith(row2)
            return ok and (row3 is None or rows[3].rstrip() == row3)
        try:
            until(shown, timeout, "row 2 %r row 3 %r" % (row2, row3))
        except AssertionError:
            raise AssertionError("display never became %r / %r; last seen %r"
                                 % (row2, row3, seen))

    def assert_stays(self, row2, quiet=0.3):
        """Row 2 still starts with row2 after a while with no input: no record came after."""
        time.sleep(quiet)
        self.assertTrue(self.screen()[2][2:].startswith(row2), self.screen()[2])

    def nudge(self, col, row):
        """A pointer movement: a record, so the program makes a pass."""
        self.point_at(col, row)

    # --- the scenario ----------------------------------------------------------------------
    # One program run, in steps that build on each other; unittest runs them in name order.

    def test_1_first_display(self):
        # Keys go to the window under the pointer (there is no window manager). Movements
        # before the program turned mouse reporting on send nothing.
        self.point_at(0, ROWS - 1)
        self.wait_display(" S:  C:  A:   X:", "")
        self.point_at(11, 12)
        self.point_at(10, 12)
        self.wait_display(" S:  C:  A:   X:10 Y:12", "")
        self.assertEqual(self.screen()[2][:2], "  ")  # the first two cells are never written
        self.assertEqual(self.ink_in_cells(2, 0, 1), 0)
        self.assertGreater(self.ink_in_cells(2, 2, 12), 0)

    def test_2_pointer_and_left_button(self):
        # (what xdotool does, row 2 from column 2, row 3)
        steps = [
            (("move", 30, 10), " S:  C:  A:   X:30 Y:10", ""),
            (("mousedown", 1), " S:  C:  A:   X:30 Y:10", BUTTON),
            (("move", 35, 11), " S:  C:  A:   X:35 Y:11", BUTTON),
            (("click", 4), " S:  C:  A:   X:35 Y:11", ""),  # wheel while left held
            (("move", 36, 11), " S:  C:  A:   X:36 Y:11", BUTTON),
            (("mouseup", 1), " S:  C:  A:   X:36 Y:11", ""),
            (("move", 5, 20), " S:  C:  A:   X:5 Y:20", ""),
        ]
        for action, row2, row3 in steps:
            with self.subTest(action=action):
                if action[0] == "move":
                    self.point_at(action[1], action[2])
                else:
                    self.x.xdotool(*action)
                self.wait_display(row2, row3)
                # What xterm painted: the message's 21 cells carry ink, or none at all.
                ink = self.ink_in_cells(3, 0, 20)
                if row3:
                    self.assertGreater(ink, 21, "the button message is not painted")
                else:
                    self.assertEqual(ink, 0, "the blank line left ink behind")

    def test_3_held_keys(self):
        # (keys held with xdotool, row 2 once a pointer movement makes a pass)
        cases = [
            (["F1"], " S:ahoj C:  A:   X:"),
            (["ctrl"], " S:  C:* A:   X:"),
            (["Control_R"], " S:  C:* A:   X:"),
            (["alt"], " S:  C:  A:*  X:"),
            (["ctrl", "alt"], " S:  C:* A:*  X:"),
            (["F1", "ctrl", "alt"], " S:ahoj C:* A:*  X:"),
        ]
        col = 40
        for keys, row2 in cases:
            with self.subTest(keys=keys):
                self.x.xdotool("keydown", *keys)
                try:
                    col += 1
                    self.nudge(col, 15)
                    self.wait_display(row2 + "%d Y:15" % col)
                finally:
                    self.x.xdotool("keyup", *keys)
                col += 1
                self.nudge(col, 15)
                self.wait_display(" S:  C:  A:   X:%d Y:15" % col)

    def test_3b_keys_alone(self):
        # Each press is a record (X:1 Y:0) and each release another (X:0 Y:0), with no pointer
        # move. xterm sends nothing for a modifier pressed alone and nothing for any release:
        # those records come from the X server's key events; F1 and a letter send bytes for
        # their press, which gives the press record, and nothing more until the release.
        # (keys held with xdotool, row 2 once they are all down)
        cases = [
            (["F1"], " S:ahoj C:  A:   X:1 Y:0"),
            (["a"], " S:  C:  A:   X:1 Y:0"),
            (["ctrl"], " S:  C:* A:   X:1 Y:0"),
            (["Control_R"], " S:  C:* A:   X:1 Y:0"),
            (["alt"], " S:  C:  A:*  X:1 Y:0"),
            (["shift"], " S:  C:  A:   X:1 Y:0"),
            (["super"], " S:  C:  A:   X:1 Y:0"),
            (["ctrl", "alt"], " S:  C:* A:*  X:1 Y:0"),
        ]
        col = 20
        for keys, row2 in cases:
            with self.subTest(keys=keys):
                col += 1
                self.nudge(col, 16)
                self.wait_display(" S:  C:  A:   X:%d Y:16" % col)
                self.x.xdotool("keydown", *keys)
                try:
                    self.wait_display(row2)
                    self.assert_stays(row2)
                finally:
                    self.x.xdotool("keyup", *keys)
                self.wait_display(" S:  C:  A:   X:0 Y:0")
                self.assert_stays(" S:  C:  A:   X:0 Y:0")

    def test_4_narrower_row_is_wiped(self):
        self.x.xdotool("keydown", "F1")
        try:
            self.nudge(79, 23)
            self.wait_display(" S:ahoj C:  A:   X:79 Y:23")
        finally:
            self.x.xdotool("keyup", "F1")
        self.nudge(1, 1)
        self.wait_display(" S:  C:  A:   X:1 Y:1")
        self.assertEqual(self.screen()[2].rstrip(), "   S:  C:  A:   X:1 Y:1")

    def test_5_escape_ends_and_leaves_the_terminal_as_it_was(self):
        status = os.path.join(self.tmp, "status")
        self.x.xdotool("keydown", "Escape")
        try:
            until(lambda: os.path.exists(status), 5, "the program to end")
        finally:
            self.x.xdotool("keyup", "Escape")
        with open(status) as f:
            self.assertEqual(f.read().strip(), "0")
        rows = self.screen()
        self.assertTrue(rows[2].startswith("   S:  C:  A: Escape!!"), rows[2])
        until(lambda: os.path.exists(os.path.join(self.tmp, "after")), 5, "stty after")
        with open(os.path.join(self.tmp, "before")) as f, \
                open(os.path.join(self.tmp, "after")) as g:
            self.assertEqual(f.read(), g.read(), "terminal settings changed")
        # Mouse and focus reporting are off: pointer movements and clicks now send nothing.
        for col, row in [(3, 3), (20, 8), (50, 18)]:
            self.point_at(col, row)
        self.x.xdotool("click", 1)
        self.x.xdotool("type", "ok")
        self.x.xdotool("key", "Return")
        leftover = os.path.join(self.tmp, "leftover")
        until(lambda: os.path.exists(leftover) and os.path.getsize(leftover) > 0, 5,
              "the typed line")
        with open(leftover) as f:
            self.assertEqual(f.read(), "ok\n")


if __name__ == "__main__":
    unittest.main()
