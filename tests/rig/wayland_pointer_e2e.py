"""The rig's virtual pointer on a private sway, as a terminal sees it: the seat gains a pointer,
moves land on the cells their pixels name and the left button's press and release come
through, all as foot's own mouse reports; a request that the compositor refuses raises."""
import json
import os
import re
import unittest

from guest import run_tests
from ptychild import until
from wayland import Foot, Sway
from wayland_pointer import NoVirtualPointer, ProtocolError, VirtualPointer
from xserver import missing

COLS, ROWS = 60, 20
# Any-motion mouse reports in SGR form, and the cell's size asked for (CSI 16 t); then every
# byte that foot sends, made visible, into a file.
SCRIPT = ("stty raw -echo; printf '\\033[?1003h\\033[?1006h\\033[16t'; "
          "exec cat -v > %s")
REPORT = re.compile(r"\^\[\[<(\d+);(\d+);(\d+)([Mm])")
CELL_SIZE = re.compile(r"\^\[\[6;(\d+);(\d+)t")


def seat(sway):
    """(capabilities, device names) of sway's one seat."""
    status, out = sway.run(["swaymsg", "-r", "-t", "get_seats"])
    seats = json.loads(out) if status == 0 else []
    if not seats:
        raise AssertionError("sway has no seat")
    return seats[0]["capabilities"], [d["identifier"] for d in seats[0]["devices"]]


@unittest.skipIf(missing("sway", "foot", "swaymsg"), "needs sway and foot")
class VirtualPointerInFoot(unittest.TestCase):
    def setUp(self):
        try:
            self.sway = Sway(1024, 768)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(self.sway.close)

    def got(self):
        try:
            with open(self.file) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def reports(self):
        return [(int(b), int(c), int(r), end) for b, c, r, end in REPORT.findall(self.got())]

    def test_moves_and_the_left_button_reach_the_cells_they_name(self):
        capabilities, devices = seat(self.sway)
        self.assertEqual(capabilities & 1, 0, "a pointer before any was made: %s" % devices)
        try:
            self.sway.pointer()
        except NoVirtualPointer as e:
            self.skipTest(str(e))
        capabilities, devices = seat(self.sway)
        self.assertEqual(capabilities & 1, 1, "no pointer on the seat: %s" % devices)
        self.file = os.path.join(self.sway.dir, "got")
        try:
            foot = Foot(self.sway, ["sh", "-c", SCRIPT % self.file], COLS, ROWS)
        except RuntimeError as e:
            self.skipTest(str(e))
        self.addCleanup(foot.close)
        height, width = (int(v) for v in until(lambda: CELL_SIZE.search(self.got()), 15,
                                                  "foot's cell size").groups())
        (x, y), (w, h) = foot.position(), foot.size()
        middle = (x + w // 2, y + h // 2)

        # Into the window near its corner, then to its middle: the middle's report is awaited.
        self.sway.move(x + 2 * width, y + 2 * height)
        self.sway.move(*middle)
        until(lambda: any(c >= COLS // 2 - 1 for _, c, _, _ in self.reports()), 10,
              "a report from the middle")
        first = self.reports()[-1]
        self.assertEqual(first[0], 35, "a motion with no button held")
        col, row = first[1], first[2]
        self.assertLessEqual(abs(col - (COLS // 2 + 1)), 1, "the middle is at column %d" % col)
        self.assertLessEqual(abs(row - (ROWS // 2 + 1)), 1, "the middle is at row %d" % row)
        mark = len(self.reports())

        # Whole cells away from the middle: the reports name exactly those cells, in order.
        steps = [(3, 0), (3, 2), (-5, -4), (0, 0)]
        for dc, dr in steps:
            self.sway.move(middle[0] + dc * width, middle[1] + dr * height)
        self.sway.button(True)
        self.sway.button(False)
        expected = [(35, col + 3, row, "M"), (35, col + 3, row + 2, "M"),
                    (35, col - 5, row - 4, "M"), (35, col, row, "M"), (0, col, row, "M"),
                    (0, col, row, "m")]
        until(lambda: len(self.reports()) >= mark + len(expected), 10, "the reports")
        self.assertEqual(self.reports()[mark:], expected)

    def test_a_request_that_the_compositor_refuses_raises(self):
        socket_path = os.path.join(self.sway.dir, self.sway.env["WAYLAND_DISPLAY"])
        try:
            pointer = VirtualPointer(socket_path, 1024, 768)
        except NoVirtualPointer as e:
            self.skipTest(str(e))
        self.addCleanup(pointer.close)
        with self.assertRaises(ValueError):
            pointer.move(1024, 10)  # just outside the area
        pointer.move(1023, 767)
        pointer.send(999, 0)  # no object 999
        with self.assertRaisesRegex(ProtocolError, "999"):
            pointer.roundtrip()


if __name__ == "__main__":
    run_tests()  # all skipped: status 77, CTest's skip
