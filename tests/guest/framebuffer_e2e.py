"""conpaint on the guest's first virtual console: the picture in the framebuffer's pixels.

With a framebuffer (the VESA modes 0x318, 24 bits per pixel, and 0x317, 16; the bochs DRM
driver's, 32) the console's screen is that framebuffer: QEMU's screen dump shows the scene at
the console's top-left, each stroke in its colour where tests/conpaint/expected_scene.h puts
it. With the VGA text console, or for a user who may not open the framebuffer, nothing is
drawn and nothing is printed. conpaint ends with status 0 on Enter in every case.
"""
import math
import os
import re
import time

import guest

SCENE = os.path.join(guest.SOURCE, "tests", "conpaint", "expected_scene.h")
BLACK = (0, 0, 0)


def scene_strokes():
    """The 44 strokes of the scene as the test header writes them down: (kind, numbers,
    colour), kind "line" (x1, y1, x2, y2) or "circle" (cx, cy, r)."""
    with open(SCENE) as f:
        text = f.read()
    colours = {name: tuple(int(v) for v in rgb) for name, *rgb in
               re.findall(r"(\w+)\{(\d+), (\d+), (\d+)\}", text)}

    def colour(word):
        m = re.match(r"\{(\d+), (\d+), (\d+)\}", word)
        return tuple(int(v) for v in m.groups()) if m else colours[word]
    strokes = []
    body = text[text.index("std::vector<Stroke> s;"):]
    pattern = re.compile(r"for \(int y = (\d+); y <= (\d+); \+\+y\)\s*line\((\d+), y, (\d+), y, "
                         r"(\w+)\);|line\((\d+), (\d+), (\d+), (\d+), (\w+|\{[^}]*\})\);|"
                         r"circle\((\d+), (\d+), (\d+), (\w+|\{[^}]*\})\);")
    for m in pattern.finditer(body):
        g = m.groups()
        if g[0] is not None:
            for y in range(int(g[0]), int(g[1]) + 1):
                strokes.append(("line", (int(g[2]), y, int(g[3]), y), colour(g[4])))
        elif g[5] is not None:
            strokes.append(("line", tuple(int(v) for v in g[5:9]), colour(g[9])))
        else:
            strokes.append(("circle", tuple(int(v) for v in g[10:13]), colour(g[13])))
    return strokes


def distance(point, stroke):
    """How far a point lies from a stroke's ideal line or outline."""
    (px, py), (kind, n, _) = point, stroke
    if kind == "circle":
        return abs(math.hypot(px - n[0], py - n[1]) - n[2])
    x1, y1, x2, y2 = n
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - x1 - t * dx, py - y1 - t * dy)


def probes(strokes):
    """Points along each stroke that no later stroke comes near, each with its colour."""
    out = []
    for i, (kind, n, colour) in enumerate(strokes):
        if kind == "circle":
            points = [(round(n[0] + n[2] * math.cos(a * math.pi / 8)),
                       round(n[1] + n[2] * math.sin(a * math.pi / 8))) for a in range(16)]
        else:
            points = [(round(n[0] + (n[2] - n[0]) * k / 6), round(n[1] + (n[3] - n[1]) * k / 6))
                      for k in range(1, 6)]
        for p in points:
            if all(distance(p, later) > 4 for later in strokes[i + 1:]):
                out.append((p, colour))
    return out


class Framebuffer:
    """One guest per display; the cases that the class's display passes."""

    programs = ("conpaint",)
    depth = None  # bits per pixel the framebuffer has; None: no framebuffer
    size = (1024, 768)  # the screen's pixels

    @classmethod
    def guest_ready(cls):
        if cls.depth:
            cls.vm.wait_path("/dev/fb0")

    def matches(self, got, want):
        # 16 bits per pixel keep 5 or 6 bits of each channel.
        slack = 8 if self.depth == 16 else 0
        return all(abs(g - w) <= slack for g, w in zip(got, want))

    def near(self, image, x, y, colour):
        return any(self.matches(image.at(x + dx, y + dy), colour)
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    def paint(self, command="conpaint", picture=True):
        """Runs conpaint on tty1 and returns the screen dump once it has painted (or, where no
        picture is to come, after it has had the time to)."""
        self.vm.run_on_vt(command)
        self.vm.console.shell_ok("sleep 1")
        first = probes(scene_strokes())[0]
        deadline = time.monotonic() + 10
        while True:
            image = self.vm.screendump()
            if not (picture and self.depth) or self.near(image, *first[0], first[1]):
                break
            if time.monotonic() > deadline:
                self.fail("no picture on the screen dump")
            time.sleep(0.2)
        self.vm.console.shell_ok("sleep 0.5")
        return self.vm.screendump()

    def finish(self):
        self.assertEqual([r for r in self.vm.vt_rows() if r.strip()], [], "conpaint printed")
        self.vm.tap("ret")
        self.assertEqual(self.vm.vt_status(), 0)

    def assert_nothing_drawn(self, image):
        drawn = [(p, image.at(*p)) for p, _ in probes(scene_strokes())
                 if image.at(*p) != BLACK]
        self.assertEqual(drawn, [])

    def test_the_picture_on_the_console(self):
        if self.depth:
            fb = self.vm.console.shell_ok("cat /sys/class/graphics/fb0/bits_per_pixel")
            self.assertEqual(int(fb), self.depth)
        image = self.paint()
        if not self.depth:
            self.assert_nothing_drawn(image)
            self.finish()
            return
        self.assertEqual((image.width, image.height), self.size)
        points = probes(scene_strokes())
        self.assertGreater(len(points), 150)
        missing = [(p, colour, image.at(*p)) for p, colour in points
                   if not self.near(image, p[0], p[1], colour)]
        self.assertEqual(missing, [])
        # Exactly where the scene says: walls two pixels wide with the console between, the
        # sun an outline, and nothing beyond the scene's right end.
        exact = [((78, 260), BLACK), ((79, 260), (255, 255, 255)), ((80, 260), (255, 255, 255)),
                 ((81, 260), BLACK), ((110, 198), BLACK), ((110, 199), (255, 0, 0)),
                 ((110, 201), BLACK), ((55, 55), BLACK), ((700, 283), BLACK), ((300, 300), BLACK)]
        for (x, y), colour in exact:
            with self.subTest(x=x, y=y):
                self.assertTrue(self.matches(image.at(x, y), colour), image.at(x, y))
        self.finish()

    def test_the_picture_back_when_its_console_is_shown_again(self):
        if not self.depth:
            self.skipTest("no framebuffer here")
        points = probes(scene_strokes())
        image = self.paint()

        def lacking(image):
            return [(p, colour) for p, colour in points if not self.near(image, p[0], p[1], colour)]
        self.assertEqual(lacking(image), [])
        # Another console in front: its own screen, without the picture.
        self.vm.console.shell_ok("chvt 2")
        deadline = time.monotonic() + 10
        while len(lacking(self.vm.screendump())) < len(points) // 2:
            if time.monotonic() > deadline:
                self.fail("the second console never showed")
            time.sleep(0.2)
        # Back to the program's console, which redraws its text: the picture comes back whole.
        self.vm.console.shell_ok("chvt 1")
        deadline = time.monotonic() + 10
        while True:
            missing = lacking(self.vm.screendump())
            if not missing:
                break
            if time.monotonic() > deadline:
                self.fail("the picture did not come back: %d of %d points lack, as %s"
                          % (len(missing), len(points), missing[:4]))
            time.sleep(0.2)
        self.finish()

    def test_a_user_who_may_not_open_it_gets_nothing_drawn(self):
        if not self.depth:
            self.skipTest("no framebuffer here to be refused")
        self.assertIn("crw-------", self.vm.console.shell_ok("ls -l /dev/fb0"))
        self.assert_nothing_drawn(self.paint("su user -c conpaint", picture=False))
        self.finish()


class VesaAt24Bits(Framebuffer, guest.GuestCase):
    display, vga_mode, depth = "vesa", "0x318", 24


class VesaAt16Bits(Framebuffer, guest.GuestCase):
    display, vga_mode, depth = "vesa", "0x317", 16


class BochsDrmAt32Bits(Framebuffer, guest.GuestCase):
    display, depth, size = "bochs", 32, (1280, 800)  # the driver's own first mode


class VgaTextConsole(Framebuffer, guest.GuestCase):
    display = "text"


if __name__ == "__main__":
    guest.run_tests()
