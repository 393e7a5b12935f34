"""The console host in xterm on a private Xvfb: colours checked by the pixels xterm paints, and
mouse and keys made by the X server (xdotool) arriving as console input records."""
import os
import tempfile
import time
import unittest
from collections import Counter

from ptysession import binary
from terminals import Xterm
from xserver import XServer, missing

PROBE = binary("console_probe")
BORDER = 2  # xterm's internal border, in pixels

# xterm's default palette, by colour number.
PALETTE = {"black": (0, 0, 0), "blue": (0, 0, 238), "green": (0, 205, 0),
           "grey": (127, 127, 127), "bright red": (255, 0, 0), "yellow": (255, 255, 0),
           "white": (255, 255, 255)}


class XSession:
    """A private Xvfb and one xterm on it."""

    def __init__(self, command):
        lacking = missing("Xvfb", "xterm", "xdotool", "import")
        if lacking:
            raise unittest.SkipTest("not installed: " + " ".join(lacking))
        self.server = XServer(800, 600)
        self.xterm = None
        try:
            self.xterm = Xterm(self.server, command, 80, 24,
                               options=["-w", "0", "-b", str(BORDER), "+sb", "-fn", "fixed",
                                        "-fg", "black", "-bg", "white",
                                        "-xrm", "XTerm*cursorBlink: false"])
            _, _, width, height = self.xterm.geometry()
            self.cw = (width - 2 * BORDER) // 80
            self.ch = (height - 2 * BORDER) // 24
        except BaseException:
            self.close()
            raise

    def cell_centre(self, col, row):
        return BORDER + col * self.cw + self.cw // 2, BORDER + row * self.ch + self.ch // 2

    def screenshot(self):
        """The screen as rows of (r, g, b)."""
        return self.server.screenshot().rows()

    def colours_of(self, pic, col, row, cells):
        """Background and foreground of `cells` cells from (col, row): the commonest colour
        and the next."""
        counts = Counter()
        for y in range(BORDER + row * self.ch, BORDER + (row + 1) * self.ch):
            for x in range(BORDER + col * self.cw, BORDER + (col + cells) * self.cw):
                counts[pic[y][x]] += 1
        common = [c for c, _ in counts.most_common(2)]
        return common[0], common[1] if len(common) > 1 else None

    def close(self):
        if self.xterm is not None:
            self.xterm.close()
        self.server.close()


class InXterm(unittest.TestCase):
    def test_attributes_show_in_xterms_colours(self):
        x = XSession([PROBE, "colours-hold"])
        try:
            expect = [  # text, background, foreground
                ("07", "white", "black"),  # the terminal's own colours (-bg white -fg black)
                ("1F", "blue", "white"),
                ("0C", "black", "bright red"),
                ("18", "blue", "grey"),
                ("08", "black", "grey"),
                ("0F", "black", "white"),
                ("2E", "green", "yellow"),
            ]
            deadline = time.monotonic() + 10
            while True:
                pic = x.screenshot()
                if x.colours_of(pic, 2, 0, 2)[0] == PALETTE["blue"] or \
                        time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            for i, (text, bg, fg) in enumerate(expect):
                with self.subTest(text):
                    self.assertEqual(x.colours_of(pic, 2 * i, 0, 2), (PALETTE[bg], PALETTE[fg]))
            # The text placed with the cursor: black on the default white at column 10, row 5.
            self.assertEqual(x.colours_of(pic, 10, 5, 4), (PALETTE["white"], PALETTE["black"]))
            self.assertEqual(x.colours_of(pic, 0, 5, 10)[1], None, "nothing before column 10")
        finally:
            x.close()

    def test_mouse_and_keys_from_the_x_server(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "records")
            x = XSession([PROBE, "records", log])
            try:
                deadline = time.monotonic() + 10
                while not os.path.exists(log) and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.5)  # the probe is in its first read, reports turned on
                cx, cy = x.cell_centre(10, 5)
                steps = [
                    ["mousemove", str(cx), str(cy)],
                    ["click", "1"],
                    ["click", "3"],
                    ["click", "4"],
                    ["key", "F1"],
                    ["key", "ctrl+Right"],
                    ["type", "aB"],
                ]
                for step in steps:
                    x.server.xdotool(*step)
                    time.sleep(0.15)
                x.server.xdotool("key", "Escape")
                x.xterm.proc.wait(timeout=10)
                with open(log) as f:
                    got = [l.strip() for l in f if not l.startswith("K 0")]
            finally:
                x.close()
        motion = [l for l in got if l.startswith("M") and l.endswith("f=1 st=0000")]
        self.assertTrue(motion and motion[-1] == "M 10,5 b=00000000 f=1 st=0000", got)
        rest = [l for l in got if l not in motion]
        self.assertEqual(rest, [
            "M 10,5 b=00000001 f=0 st=0000", "M 10,5 b=00000000 f=0 st=0000",
            "M 10,5 b=00000002 f=0 st=0000", "M 10,5 b=00000000 f=0 st=0000",
            "M 10,5 b=00780000 f=4 st=0000",
            "K 1 vk=70 ch=00 st=0000",
            # Ctrl and Shift pressed alone are records of their own, from the X server: the
            # probe never asks for key state, and gets them as a program that asks does.
            "K 1 vk=11 ch=00 st=0008",
            "K 1 vk=27 ch=00 st=0108",
            "K 1 vk=41 ch=61 st=0000",
            "K 1 vk=10 ch=00 st=0010",
            "K 1 vk=42 ch=42 st=0010",
            "K 1 vk=1B ch=1B st=0000",
        ])


if __name__ == "__main__":
    unittest.main(verbosity=2)
