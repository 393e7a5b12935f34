"""inputwatch at a pseudo-terminal, fed the bytes a terminal sends for the mouse and the keys.

The screen is read as a terminal would render it. No X display is handed to the program, so
its key state comes from the console's own input: the kitty keyboard protocol's press and
release events when the "terminal" (this test) speaks it, otherwise the newest record's
modifier bits and Escape's byte.
"""
import os
import re
import signal
import time
import unittest

from ptysession import PtySession, binary

BUTTON = "lave tlacitko na mysi"
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
ENV["TERM"] = "xterm-256color"

# Terminal modes the program turns on while it reads records, each with the sequence that must
# turn it off again: (what, turned on, turned off).
MODES = [
    ("any-motion mouse tracking", b"\x1b[?1003h", b"\x1b[?1003l"),
    ("SGR mouse coordinates", b"\x1b[?1006h", b"\x1b[?1006l"),
    ("focus reporting", b"\x1b[?1004h", b"\x1b[?1004l"),
]
KITTY_PUSH = re.compile(rb"\x1b\[>\d*u")
KITTY_POP = re.compile(rb"\x1b\[<\d*u")


def home_row(s):
    """Row 2 from column 2: the key columns and the coordinate text."""
    return s.lines()[2][2:]


def button_row(s):
    return s.lines()[3]


def wait_display(s, row2, row3=None, timeout=5.0):
    def shown(sess):
        ok = home_row(sess).startswith(row2)
        return ok and (row3 is None or button_row(sess).startswith(row3) or
                       (row3 == "" and button_row(sess).strip() == ""))
    s.wait_for(shown, timeout, "row 2 %r, row 3 %r" % (row2, row3))


def check_modes_off(test, raw):
    for what, on, off in MODES:
        with test.subTest(mode=what):
            test.assertIn(on, raw)
            test.assertGreater(raw.rfind(off), raw.rfind(on), "%s left on" % what)
    pushes = [m.end() for m in KITTY_PUSH.finditer(raw)]
    pops = [m.end() for m in KITTY_POP.finditer(raw)]
    test.assertTrue(pushes, "kitty keyboard flags never asked for")
    test.assertEqual(len(pops), len(pushes), "kitty keyboard flags pushed and popped")
    test.assertGreater(max(pops), max(pushes))


class Display(unittest.TestCase):
    """Records decoded from terminal bytes, shown as the program shows them."""

    def setUp(self):
        self.s = PtySession([binary("inputwatch")], cols=80, rows=24, env=ENV)
        self.addCleanup(self.s.close)
        wait_display(self.s, " S:  C:  A:   X:0 Y:0", "")

    def test_mouse_records(self):
        # (bytes from the terminal, row 2 expected from column 2, row 3 expected)
        cases = [
            ("move, no button", b"\x1b[<35;11;6M", " S:  C:  A:   X:10 Y:5", ""),
            ("left press", b"\x1b[<0;31;11M", " S:  C:  A:   X:30 Y:10", BUTTON),
            ("drag with left", b"\x1b[<32;41;12M", " S:  C:  A:   X:40 Y:11", BUTTON),
            ("wheel while left held", b"\x1b[<64;41;12M", " S:  C:  A:   X:40 Y:11", ""),
            ("drag again", b"\x1b[<32;42;12M", " S:  C:  A:   X:41 Y:11", BUTTON),
            ("right too", b"\x1b[<2;42;12M", " S:  C:  A:   X:41 Y:11", ""),
            ("right released, left alone", b"\x1b[<2;42;12m", " S:  C:  A:   X:41 Y:11",
             BUTTON),
            ("left released", b"\x1b[<0;42;12m", " S:  C:  A:   X:41 Y:11", ""),
            ("right alone", b"\x1b[<2;1;1M", " S:  C:  A:   X:0 Y:0", ""),
            ("right released", b"\x1b[<2;1;1m", " S:  C:  A:   X:0 Y:0", ""),
            ("wheel down", b"\x1b[<65;80;24M", " S:  C:  A:   X:79 Y:23", ""),
            ("double click, second press", b"\x1b[<0;7;3M\x1b[<0;7;3m\x1b[<0;7;3M",
             " S:  C:  A:   X:6 Y:2", BUTTON),
            ("double click released", b"\x1b[<0;7;3m", " S:  C:  A:   X:6 Y:2", ""),
        ]
        for what, data, row2, row3 in cases:
            with self.subTest(what):
                self.s.send(data)
                wait_display(self.s, row2, row3)

    def test_key_press_shows_one_then_release_zero(self):
        self.s.send(b"\x1b[<35;11;6M")
        wait_display(self.s, " S:  C:  A:   X:10 Y:5")
        mark = len(self.s.raw)
        self.s.send(b"q")
        wait_display(self.s, " S:  C:  A:   X:0 Y:0", "")
        # The press passed through the display on its way: X:1 Y:0, the button line blank.
        self.assertIn(b"X:1 Y:0", bytes(self.s.raw[mark:]))
        self.assertNotIn(BUTTON.encode(), bytes(self.s.raw[mark:]))

    def test_modifier_of_the_newest_record(self):
        cases = [
            ("Ctrl+A", b"\x01", " S:  C:* A:  "),
            ("Alt+b", b"\x1bb", " S:  C:  A:*"),
            ("plain key", b"c", " S:  C:  A:  "),
            ("mouse with Ctrl", b"\x1b[<51;3;3M", " S:  C:* A:  "),
            ("mouse with Alt", b"\x1b[<43;3;3M", " S:  C:  A:*"),
            ("mouse, no modifier", b"\x1b[<35;3;3M", " S:  C:  A:  "),
        ]
        for what, data, row2 in cases:
            with self.subTest(what):
                self.s.send(data)
                wait_display(self.s, row2)

    def test_resize_shows_the_new_size(self):
        for cols, rows in [(100, 30), (60, 20), (132, 43)]:
            with self.subTest(size=(cols, rows)):
                self.s.resize(cols, rows)
                wait_display(self.s, " S:  C:  A:   X:%d Y:%d" % (cols, rows))

    def test_narrower_row_is_wiped(self):
        self.s.send(b"\x1b[<35;223;223M")
        wait_display(self.s, " S:  C:  A:   X:222 Y:222")
        self.s.send(b"\x1b[<35;1;1M")
        wait_display(self.s, " S:  C:  A:   X:0 Y:0")
        self.assertEqual(self.s.lines()[2], "   S:  C:  A:   X:0 Y:0")

    def test_escape_ends_with_status_zero(self):
        # Values wide enough that the closing message covers only the start of their text.
        self.s.send(b"\x1b[<0;12346;12346M")
        wait_display(self.s, " S:  C:  A:   X:12345 Y:12345", BUTTON)
        self.s.send(b"\x1b")
        self.assertEqual(self.s.wait_exit(5), 0)
        self.assertEqual(home_row(self.s), " S:  C:  A: Escape!!        5")
        check_modes_off(self, bytes(self.s.raw))


class KittyTerminal(unittest.TestCase):
    """The test answers like a terminal that speaks the kitty keyboard protocol, so F1, Ctrl
    and Alt held alone show, and their releases clear them."""

    def setUp(self):
        self.s = PtySession([binary("inputwatch")], cols=80, rows=24, env=ENV)
        self.addCleanup(self.s.close)
        self.s.wait_for(lambda s: b"\x1b[c" in s.raw, 5, "the terminal query")
        self.s.send(b"\x1b[?11u\x1b[?62;22c")
        wait_display(self.s, " S:  C:  A:   X:0 Y:0", "")
        # A first tap, press and release, shows that releases are reported.
        self.s.send(b"\x1b[97;1:1u\x1b[97;1:3u")
        wait_display(self.s, " S:  C:  A:   X:0 Y:0")

    def test_held_keys(self):
        cases = [
            ("F1 pressed", b"\x1b[1;1:1P", " S:ahoj C:  A:   X:1 Y:0"),
            ("mouse while F1 held", b"\x1b[<35;5;5M", " S:ahoj C:  A:   X:4 Y:4"),
            ("F1 released", b"\x1b[1;1:3P", " S:  C:  A:   X:0 Y:0"),
            ("left Ctrl pressed", b"\x1b[57442;5:1u", " S:  C:* A:   X:1 Y:0"),
            ("mouse while Ctrl held", b"\x1b[<35;6;5M", " S:  C:* A:   X:5 Y:4"),
            ("right Alt pressed too", b"\x1b[57449;7:1u", " S:  C:* A:*  X:1 Y:0"),
            ("left Ctrl released", b"\x1b[57442;3:3u", " S:  C:  A:*  X:0 Y:0"),
            ("right Alt released", b"\x1b[57449;1:3u", " S:  C:  A:   X:0 Y:0"),
            ("right Ctrl", b"\x1b[57448;5:1u", " S:  C:* A:   X:1 Y:0"),
            ("right Ctrl released", b"\x1b[57448;1:3u", " S:  C:  A:   X:0 Y:0"),
        ]
        for what, data, row2 in cases:
            with self.subTest(what):
                self.s.send(data)
                wait_display(self.s, row2)

    def test_escape_tap_released_before_the_pass_does_not_end(self):
        # Press and release arrive together: by the pass after the press, Escape is up again.
        self.s.send(b"\x1b[27;1:1u\x1b[27;1:3u\x1b[<35;9;9M")
        wait_display(self.s, " S:  C:  A:   X:8 Y:8")
        self.assertTrue(self.s.running())
        self.s.send(b"\x1b[27;1:1u")
        self.assertEqual(self.s.wait_exit(5), 0)
        check_modes_off(self, bytes(self.s.raw))


class WaysOut(unittest.TestCase):
    """However the program ends, the terminal is left as it was found: the same settings
    (stty -g) and mouse, focus and keyboard reporting off."""

    SCRIPT = ('trap "echo trapped" INT; stty -g > "$1"; echo pid=$$; "$2"; echo status=$?; '
              'stty -g > "$3"; echo done')

    def run_and_end(self, how):
        tmp = os.environ.get("TMPDIR", "/tmp")
        before = os.path.join(tmp, "inputwatch-stty-before-%d" % os.getpid())
        after = os.path.join(tmp, "inputwatch-stty-after-%d" % os.getpid())
        self.addCleanup(lambda: [os.unlink(p) for p in (before, after) if os.path.exists(p)])
        s = PtySession(["/bin/sh", "-c", self.SCRIPT, "sh", before, binary("inputwatch"),
                        after], env=ENV)
        self.addCleanup(s.close)
        wait_display(s, " S:  C:  A:   X:0 Y:0", "")
        shell = int(re.search(rb"pid=(\d+)", bytes(s.raw)).group(1))
        if how == "escape":
            s.send(b"\x1b")
        elif how == "ctrl-c":
            s.send(b"\x03")
        elif how == "sigterm":
            with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                child = int(f.read().split()[0])
            os.kill(child, signal.SIGTERM)
        s.wait_text("done", 5)
        raw = bytes(s.raw)
        status = int(re.search(rb"status=(\d+)", raw).group(1))
        with open(before) as f, open(after) as g:
            self.assertEqual(f.read(), g.read(), "terminal settings changed")
        check_modes_off(self, raw)
        return status, raw

    def test_each_way_out_restores_the_terminal(self):
        # (how it ends, the status the shell sees, whether the closing message is written)
        cases = [("escape", 0, True), ("ctrl-c", 128 + signal.SIGINT, False),
                 ("sigterm", 128 + signal.SIGTERM, False)]
        for how, expected_status, closing in cases:
            with self.subTest(how):
                status, raw = self.run_and_end(how)
                self.assertEqual(status, expected_status)
                self.assertEqual(b"Escape!!" in raw, closing)


if __name__ == "__main__":
    unittest.main()
