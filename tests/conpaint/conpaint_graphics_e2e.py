"""conpaint at a terminal with no X window: the strokes shown with the terminal's graphics.

The test plays the terminal: it answers the program's queries as a kitty-graphics terminal,
a sixel terminal or a plain one would, decodes the images that come back, lays them where
the program placed them, and checks the pixels where the scene puts each stroke. Two more
play terminals that do not parse control strings they do not know: one prints them as text,
one takes them as its title; neither may ever see one.
"""
import base64
import os
import re
import shutil
import subprocess
import unittest

import pyte

from ptysession import PtySession, binary

CONPAINT = binary("conpaint")
COLS, ROWS, CELL_W, CELL_H = 100, 30, 8, 16
WIDTH, HEIGHT = COLS * CELL_W, ROWS * CELL_H

GREEN = (0, 255, 0)
BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
PALE_RED = (200, 100, 100)
YELLOW_GREEN = (200, 255, 0)


class Terminal(PtySession):
    """A pty whose far end answers like a terminal with the given features."""

    def __init__(self, graphics, title_report=None, stdin_fd=None, program=CONPAINT, args=()):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINDOWID")}
        env["TERM"] = "xterm-256color"
        super().__init__([program] + list(args), cols=COLS, rows=ROWS, env=env, stdin_fd=stdin_fd,
                         pixels=(WIDTH, HEIGHT))
        self.graphics, self.title_report = graphics, title_report

    def pump(self, timeout=0.05):
        alive = super().pump(timeout)
        for request in self.requests():
            if self.graphics != "silent":
                self.send(self.answer(request) + b"\x1b[?62;22c")
        return alive

    def answer(self, request):
        out = b""
        for query, kinds, reply in ANSWERS:
            if query in request and self.graphics in kinds:
                out += reply
        if b"\x1b[21t" in request and self.title_report is not None:
            out += b"\x1b]l" + self.title_report.encode() + b"\x1b\\"
        return out


# What each kind of terminal answers: (the query, the kinds that answer it, the answer). The
# kitty terminal names itself in XTVERSION, a DCS string; "strings shown" answers as a terminal
# that prints the control strings it does not know (the secondary attributes, its title report
# ended by the 8-bit ST); "strings as title" as a multiplexer that takes them as its title.
ANSWERS = [
    (b"\x1b[>0q", ("kitty",), b"\x1bP>|graphics(1.0)\x1b\\"),
    (b"\x1b[>0q", ("strings as title",), b"\x1bP>|tmux 3.3a\x1b\\"),
    (b"\x1b_Gi=31,", ("kitty",), b"\x1b_Gi=31;OK\x1b\\"),
    (b"\x1b[?1;1;0S", ("sixel",), b"\x1b[?1;0;1024S"),
    (b"\x1b[>c", ("strings shown",), b"\x1b[>85;95;0c"),
    (b"\x1b[>c", ("strings as title",), b"\x1b[>84;0;0c"),
    (b"\x1b[21t", ("strings shown",), b"\x1b]l\x9c"),
]
# Control strings: APC, DCS, PM and OSC, up to ST or BEL.
STRINGS = re.compile(rb"\x1b([_P^\]])(.*?)(?:\x1b\\|\x07)", re.S)


def strings_shown(raw):
    """What a terminal that prints the control strings it does not know (all but the title's
    OSC 0, 1 and 2) shows of them."""
    return [m.group(0) for m in STRINGS.finditer(raw)
            if not (m.group(1) == b"]" and re.match(rb"[012];", m.group(2)))]


def title_taking_strings(raw, title):
    """The title of a terminal that takes every APC string as its title, as the titles' OSC."""
    for m in STRINGS.finditer(raw):
        if m.group(1) == b"_":
            title = m.group(2)
        elif m.group(1) == b"]" and re.match(rb"[02];", m.group(2)):
            title = m.group(2)[2:]
    return title


def shown(raw):
    """The screen text and cursor of a terminal that, like xterm, skips APC and DCS strings it
    does not draw (pyte would print them)."""
    screen = pyte.Screen(COLS, ROWS)
    stream = pyte.ByteStream(screen)
    stream.feed(re.sub(rb"\x1b[_P].*?\x1b\\", b"", raw, flags=re.S))
    text = "\n".join(line.rstrip() for line in screen.display)
    return text, (screen.cursor.x, screen.cursor.y)


def png_pixels(data):
    """RGBA bytes of a PNG, decoded by ImageMagick, with its size."""
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=data,
                          capture_output=True, timeout=20, check=True).stdout.split()
    rgba = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=data,
                          capture_output=True, timeout=20, check=True).stdout
    return int(size[0]), int(size[1]), rgba


class Canvas:
    """What the terminal shows of the images, RGBA, transparent where none painted."""

    def __init__(self):
        self.px = {}

    def put(self, x, y, rgba):
        if rgba[3]:
            self.px[(x, y)] = tuple(rgba[:3])

    def at(self, x, y):
        return self.px.get((x, y))


def cursor_moves(raw, end):
    """The cell of the last cursor placement (CSI row ; col H) before `end`."""
    moves = list(re.finditer(rb"\x1b\[(\d+);(\d+)H", raw[:end]))
    if not moves:
        return 1, 1
    return int(moves[-1].group(1)), int(moves[-1].group(2))


def kitty_images(raw, canvas):
    count = 0
    pending = None
    for m in re.finditer(rb"\x1b_G([^;\x1b]*);([^\x1b]*)\x1b\\", raw):
        keys = dict(kv.split(b"=", 1) for kv in m.group(1).split(b",") if b"=" in kv)
        if pending is None and keys.get(b"a") == b"q":
            continue  # the program's question whether the terminal speaks the protocol
        if pending is None:
            pending = {"keys": keys, "data": b"", "at": m.start()}
        pending["data"] += m.group(2)
        if keys.get(b"m", b"0") == b"1":
            continue
        k = pending["keys"]
        assert k.get(b"a") == b"T" and k.get(b"f") == b"100", k
        assert k.get(b"q") == b"2", "answers would land in the program's input"
        row, col = cursor_moves(raw, pending["at"])
        x0 = (col - 1) * CELL_W + int(k.get(b"X", b"0"))
        y0 = (row - 1) * CELL_H + int(k.get(b"Y", b"0"))
        w, h, rgba = png_pixels(base64.b64decode(pending["data"]))
        for y in range(h):
            for x in range(w):
                i = (y * w + x) * 4
                canvas.put(x0 + x, y0 + y, rgba[i:i + 4])
        pending = None
        count += 1
    return count


def sixel_images(raw, canvas):
    count = 0
    for m in re.finditer(rb"\x1bP([0-9;]*)q(.*?)\x1b\\", raw, re.S):
        params = m.group(1).split(b";")
        assert len(params) >= 2 and params[1] == b"1", "must keep unpainted pixels transparent"
        row, col = cursor_moves(raw, m.start())
        x0, y0 = (col - 1) * CELL_W, (row - 1) * CELL_H
        body = m.group(2)
        colours, current, x, band = {}, None, 0, 0
        i = 0
        while i < len(body):
            c = body[i:i + 1]
            if c == b'"':
                n = re.match(rb'"[0-9;]*', body[i:])
                i += n.end()
                continue
            if c == b"#":
                n = re.match(rb"#(\d+)(?:;2;(\d+);(\d+);(\d+))?", body[i:])
                reg = int(n.group(1))
                if n.group(2) is not None:
                    colours[reg] = tuple(round(int(n.group(g)) * 255 / 100) for g in (2, 3, 4))
                current = reg
                i += n.end()
                continue
            if c == b"$":
                x = 0
            elif c == b"-":
                x, band = 0, band + 1
            elif c == b"!":
                n = re.match(rb"!(\d+)(.)", body[i:], re.S)
                for _ in range(int(n.group(1))):
                    bits = n.group(2)[0] - 63
                    for b in range(6):
                        if bits >> b & 1:
                            canvas.put(x0 + x, y0 + band * 6 + b, colours[current] + (255,))
                    x += 1
                i += n.end()
                continue
            elif 63 <= body[i] <= 126:
                bits = body[i] - 63
                for b in range(6):
                    if bits >> b & 1:
                        canvas.put(x0 + x, y0 + band * 6 + b, colours[current] + (255,))
                x += 1
            i += 1
        count += 1
    return count


def close_to(got, want, slack):
    return got is not None and all(abs(a - b) <= slack for a, b in zip(got, want))


@unittest.skipIf(shutil.which("convert") is None, "needs ImageMagick")
class ConPaintTerminalGraphics(unittest.TestCase):
    def run_picture(self, graphics, title_report=None):
        with Terminal(graphics, title_report) as t:
            t.settle(0.5, timeout=10)
            self.assertTrue(t.running(), "ended before its line")
            t.send("\r")
            self.assertEqual(t.wait_exit(10), 0)
            # Nothing readable was printed (the Enter's echo aside), and the cursor is back.
            text, cursor = shown(bytes(t.raw))
            self.assertEqual(text.strip(), "")
            self.assertEqual(cursor, (0, 1))
            return bytes(t.raw)

    def check_scene(self, canvas, slack):
        for y in (282, 283, 284, 285):
            bad = [x for x in range(0, 636) if not close_to(canvas.at(x, y), GREEN, slack)]
            self.assertEqual(bad, [], "ground row %d" % y)
        for y in (1, 2):
            bad = [x for x in range(0, 636) if not close_to(canvas.at(x, y), BLUE, slack)]
            self.assertEqual(bad, [], "top row %d" % y)
        self.assertTrue(close_to(canvas.at(80, 240), WHITE, slack))
        self.assertTrue(close_to(canvas.at(530, 270), PALE_RED, slack))
        self.assertTrue(close_to(canvas.at(55, 15), YELLOW_GREEN, slack) or
                        close_to(canvas.at(55, 14), YELLOW_GREEN, slack))
        # Transparent outside the strokes: inside the sun, and beside the walls.
        inside = [(x, y) for x in range(30, 80) for y in range(30, 80) if canvas.at(x, y)]
        self.assertEqual(inside, [])
        self.assertIsNone(canvas.at(84, 240))
        self.assertIsNone(canvas.at(300, 100))
        self.assertIsNone(canvas.at(700, 283))

    # The 44 strokes come as one image, sent when the program waits for its line: terminals
    # that blank the cells under an image (mlterm) or mangle overlapping ones (foot) show the
    # whole picture only so.
    def test_kitty_terminal_shows_each_stroke_where_the_scene_puts_it(self):
        raw = self.run_picture("kitty")
        canvas = Canvas()
        self.assertEqual(kitty_images(raw, canvas), 1)
        self.check_scene(canvas, 0)

    def test_sixel_terminal_shows_the_strokes_in_their_colours(self):
        raw = self.run_picture("sixel")
        canvas = Canvas()
        self.assertEqual(sixel_images(raw, canvas), 1)
        self.check_scene(canvas, 3)

    def test_terminal_without_graphics_gets_no_image_and_no_text(self):
        raw = self.run_picture(None)
        self.assertNotIn(b"\x1b_G", raw.replace(b"\x1b_Gi=31,s=1,v=1,a=q", b""))
        self.assertNotIn(b"\x1bP", raw)

    def test_no_control_string_reaches_a_terminal_that_does_not_parse_them(self):
        # Its answers show no DCS of its own, or show a multiplexer: the graphics query, an
        # APC string, is never sent, nor is any other string but the title's.
        for kind in ("strings shown", "strings as title"):
            with self.subTest(kind):
                raw = self.run_picture(kind)
                self.assertEqual(strings_shown(raw), [], "shown as text")
                if kind == "strings as title":
                    self.assertEqual(title_taking_strings(raw, b"pane"), b"pane",
                                     "the title at the end")

    def test_a_terminal_that_answers_nothing_is_asked_once(self):
        # No device attributes come back: one batch waits its time, and nothing more is asked.
        raw = self.run_picture("silent")
        self.assertEqual(raw.count(b"\x1b[c"), 1, "queries fenced: %r" % re.findall(
            rb"\x1b\[[0-9;?>]*[a-zA-Z]", raw))

    def test_title_is_set_and_put_back(self):
        pop = b"\x1b[23;0t"
        cases = [
            # What the terminal tells of its title; what must come after the temporary one:
            # the title as far as the code page carries it, then the pop that brings back
            # the terminal's own exactly.
            (None, pop),  # unknown: only the stack keeps it
            ("My shell", b"\x1b]2;My shell\x07" + pop),
            ("Café ☺ 日本", "\x1b]2;Café ☺ ??\x07".encode() + pop),
        ]
        for report, back in cases:
            with self.subTest(report=report):
                raw = self.run_picture(None, title_report=report)
                temp = re.search(rb"\x1b\]2;(\d+) - (\d+)\x07", raw)
                self.assertIsNotNone(temp, "no temporary title")
                self.assertIn(back, raw[temp.end():])
                # Pushed once, before the title first changed.
                self.assertEqual(raw.count(b"\x1b[22;0t"), 1)
                self.assertIn(b"\x1b[22;0t", raw[:temp.start()])
                self.assertEqual(raw.count(pop), 1)

    def test_strokes_held_back_are_shown_when_the_program_pauses(self):
        with Terminal("kitty", program=binary("conpaint_pause_probe")) as t:
            t.settle(0.8, timeout=10)
            self.assertTrue(t.running(), "the probe pauses 1.5 s after its stroke")
            canvas = Canvas()
            self.assertEqual(kitty_images(bytes(t.raw), canvas), 1, "not shown in the pause")
            self.assertEqual(canvas.at(100, 20), GREEN)
            self.assertEqual(t.wait_exit(10), 0)

    def test_strokes_held_back_are_shown_when_the_program_ends(self):
        for graphics in ("kitty", "sixel"):
            with self.subTest(graphics), Terminal(graphics, program=binary("conpaint_pause_probe"),
                                                   args=["end"]) as t:
                self.assertEqual(t.wait_exit(10), 0)
                canvas = Canvas()
                raw = bytes(t.raw)
                count = kitty_images(raw, canvas) if graphics == "kitty" else \
                    sixel_images(raw, canvas)
                self.assertEqual(count, 1, "the stroke was not shown before the end")
                self.assertEqual(canvas.at(100, 20), GREEN)

    def test_end_of_input_ends_it_at_once(self):
        with open(os.devnull, "rb") as null:
            with Terminal("kitty", stdin_fd=null.fileno()) as t:
                self.assertEqual(t.wait_exit(10), 0)
                self.assertEqual(shown(bytes(t.raw))[0].strip(), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
