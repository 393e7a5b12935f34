"""inputwatch in a console window on a private X server, driven with xdotool as a user would.

The console is xterm for the native build and `wineconsole` under Wine (see xconsole.py).
The display sits at column 2 of row 2: the three key columns, then the coordinate text; the
button line is row 3.
The right button is not tried: wineconsole keeps it for its own menu, which then holds the
console until it is closed.
"""
import time
import unittest

import scenario
import xconsole

BUTTON = "lave tlacitko na mysi"
xserver = None


def setUpModule():
    global xserver
    xserver = xconsole.start_module_server()


def tearDownModule():
    xconsole.stop_module_server()


def key_columns(f1=False, ctrl=False, alt=False):
    return " S:%s C:%s A:%s" % ("ahoj" if f1 else " ", "*" if ctrl else " ", "*" if alt else " ")


class InputWatchWindow(unittest.TestCase):
    def setUp(self):
        self.console = xconsole.console(scenario.runner(), xserver, "inputwatch")
        self.addCleanup(self.console.close)
        self.held = []
        self.addCleanup(self.release_all)
        # The keyboard goes where the pointer is: into the console window.
        self.move_to(self.console.cols - 1, self.console.rows - 1)
        self.console.wait_screen(lambda rows: rows[2][2:].startswith(key_columns()),
                                 "the first pass")

    def release_all(self):
        for key in reversed(self.held):
            xserver.xdotool("keyup", key)
        xserver.xdotool("mouseup", 1)

    def nudge(self):
        """Natively, a pointer movement: a terminal reports neither key releases nor Ctrl and
        Alt alone, so there a pass needs another record. Windows queues a record for each."""
        if not scenario.runner().under_wine:
            self.move_to(1, 1)
            self.move_to(2, 1)

    def move_to(self, col, row):
        xserver.xdotool("mousemove", *self.console.cell_centre(col, row))
        time.sleep(0.5)  # a probe attached while Wine takes in a motion can lose the motion

    def display(self, rows):
        """The row of the display from its home column, and the button line."""
        return rows[2][2:], rows[3]

    def wait_display(self, columns, coordinates=None, button=None):
        def shown(rows):
            line, button_line = self.display(rows)
            if not line.startswith(columns + "  X:"):
                return False
            if coordinates is not None and not line[len(columns):].startswith(
                    "  X:%d Y:%d " % coordinates):
                return False
            return button is None or button_line[:21] == (BUTTON if button else " " * 21)
        return self.console.wait_screen(shown, "keys %r, position %r, button %r"
                                        % (columns, coordinates, button))

    def test_held_keys_are_shown_while_held(self):
        cases = [  # keys held together, what the three columns show
            (["F1"], key_columns(f1=True)),
            (["Control_L"], key_columns(ctrl=True)),
            (["Control_R"], key_columns(ctrl=True)),
            (["Alt_L"], key_columns(alt=True)),
            (["Control_L", "Alt_L"], key_columns(ctrl=True, alt=True)),
            (["F1", "Control_R", "Alt_L"], key_columns(True, True, True)),
        ]
        for keys, columns in cases:
            with self.subTest(keys=keys):
                for key in keys:
                    xserver.xdotool("keydown", key)
                    self.held.append(key)
                self.nudge()
                self.wait_display(columns)
                for key in reversed(keys):
                    xserver.xdotool("keyup", key)
                    self.held.remove(key)
                self.nudge()
                # Released, and the row's old tail wiped by the coordinate text's blanks.
                _, _, _, rows = self.wait_display(key_columns())
                self.assertNotIn("ahoj", rows[2])
                self.assertNotIn("*", rows[2])

    def test_the_mouse_position_and_the_left_button(self):
        for col, row in [(10, 5), (40, 12), (3, 20), (70, 1)]:
            with self.subTest(cell=(col, row)):
                self.move_to(col, row)
                self.wait_display(key_columns(), (col, row), button=False)
        xserver.xdotool("mousedown", 1)
        self.wait_display(key_columns(), (70, 1), button=True)
        self.move_to(20, 8)  # moving with the button held keeps the message
        self.wait_display(key_columns(), (20, 8), button=True)
        xserver.xdotool("mouseup", 1)
        _, _, _, rows = self.wait_display(key_columns(), (20, 8), button=False)
        self.assertEqual(rows[3][:21], " " * 21)  # the blank twin wipes it exactly

    def test_escape_held_ends_it_with_status_0(self):
        self.assertTrue(self.console.running())
        xserver.xdotool("keydown", "Escape")
        self.held.append("Escape")
        self.assertEqual(self.console.wait_exit(15), 0)


if __name__ == "__main__":
    scenario.main()
