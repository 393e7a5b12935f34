"""conpaint in a console window on a private X server: the picture where the strokes put it.

The console is xterm for the native build and `wineconsole` under Wine (see xconsole.py).
Wine holds the program's drawing until it flushes its X connection; the test has that done
from outside the program (console_flush.dll). The window's pixels are read from a screenshot
of the X server.
"""
import re
import time
import unittest

import scenario
import xconsole
from scene import PAINTED, UNPAINTED

xserver = None


def setUpModule():
    global xserver
    xserver = xconsole.start_module_server()


def tearDownModule():
    xconsole.stop_module_server()


def near(shot, point, colour):
    """Whether the colour is at the point or next to it (how wide a 2-unit pen paints either
    side of the ideal line is the drawing platform's affair)."""
    x, y = point
    return any(shot[y + dy][x + dx] == colour for dx in (-1, 0, 1) for dy in (-1, 0, 1))


class ConpaintWindow(unittest.TestCase):
    def setUp(self):
        self.console = xconsole.console(scenario.runner(), xserver, "conpaint")
        self.addCleanup(self.console.close)
        # The strokes follow the lookup's pause; until the last one is out, flush again. Each
        # flush is a Wine process of its own, seconds each on a busy machine, and refused while
        # the program is still starting: the wait is long enough for several of them.
        deadline = time.monotonic() + 60
        while True:
            flushed = self.console.flush()
            self.shot = self.picture_pixels()
            if flushed and near(self.shot, *PAINTED[-1][:2]):
                break
            if time.monotonic() > deadline:
                self.assertTrue(flushed, "the program's drawing could not be flushed")
                break
            time.sleep(0.2)
        self.background = self.shot[150][300]

    def picture_pixels(self):
        """Where the strokes land: the console window's client area; on the Windows 95 road,
        which looks for the console's "ttyGrab" child that Wine's console window does not
        have, no window is found and the strokes go to the whole screen, from its corner."""
        if scenario.windows_95_family():
            c = self.console
            return c.x.area(0, 0, c.width, c.height)
        return self.console.screen_pixels()

    def test_the_picture_is_where_the_strokes_put_it(self):
        for point, colour, what in PAINTED:
            with self.subTest(what, point=point):
                x, y = point
                self.assertTrue(near(self.shot, point, colour),
                                "%s: %r around %r" % (what, self.shot[y][x], point))
        for point, what in UNPAINTED:
            with self.subTest(what, point=point):
                x, y = point
                self.assertEqual(self.shot[y][x], self.background)
        self.assertNotIn(self.background, [c for _, c, _ in PAINTED])
        if scenario.windows_95_family():
            return  # the strokes were not in the window: its own view has no picture
        # The program's own view of its window agrees with the screen.
        points = [p for p, _, _ in PAINTED] + [p for p, _ in UNPAINTED]
        for point, colour in self.console.pixels(points).items():
            self.assertEqual(colour, self.shot[point[1]][point[0]], point)

    def test_the_console_keeps_its_title_and_shows_no_text(self):
        _, _, title, rows = self.console.screen()
        self.assertEqual(title, self.console.initial_title)
        # The X window bears the console's title again, and none bears a temporary one.
        self.assertTrue(xserver.xdotool("search", "--name", "^%s$" % re.escape(title)).split())
        self.assertEqual(xserver.xdotool("search", "--name", r"^[0-9]+ - [0-9]+$").split(), [])
        self.assertEqual([r for r in rows if r.strip()], [])

    def test_an_ended_line_ends_it_with_status_0(self):
        self.assertTrue(self.console.running())
        xserver.xdotool("mousemove", *self.console.cell_centre(5, 5))
        xserver.xdotool("type", "--delay", "30", "any text")
        time.sleep(0.5)
        self.assertTrue(self.console.running(), "ended before the line was ended")
        xserver.xdotool("key", "Return")
        self.assertEqual(self.console.wait_exit(15), 0)


if __name__ == "__main__":
    scenario.main()
