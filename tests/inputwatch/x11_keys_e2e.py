"""The X server's key source against a real X server: keys held through XTest, as a keyboard
would hold them, must read as held, and as up again once released; and inputwatch with that
source sees keys held before it starts."""
import os
import subprocess
import unittest

from ptychild import die_with_parent
from ptysession import PtySession, binary
from xserver import XServer

BIN = os.environ.get("HWTOOLS_BIN", "build/bin")

VK = {"F1": 0x70, "CONTROL": 0x11, "MENU": 0x12, "ESCAPE": 0x1B, "LCONTROL": 0xA2,
      "RCONTROL": 0xA3, "LMENU": 0xA4, "RMENU": 0xA5, "SHIFT": 0x10, "A": 0x41, "F2": 0x71,
      "LBUTTON": 0x01, "RBUTTON": 0x02}
ASKED = ["F1", "CONTROL", "MENU", "ESCAPE", "LCONTROL", "RCONTROL", "LMENU", "RMENU", "SHIFT",
         "A", "F2", "LBUTTON", "RBUTTON"]

# (what xdotool holds, the virtual keys that must then read as held; all others as up)
KEY_CASES = [
    ("F1", {"F1"}),
    ("Control_L", {"CONTROL", "LCONTROL"}),
    ("Control_R", {"CONTROL", "RCONTROL"}),
    ("Alt_L", {"MENU", "LMENU"}),
    ("Alt_R", {"MENU", "RMENU"}),
    ("Escape", {"ESCAPE"}),
    ("Shift_L", {"SHIFT"}),
    ("a", {"A"}),
]
BUTTON_CASES = [(1, {"LBUTTON"}), (3, {"RBUTTON"})]


class X11KeySource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer()
        try:
            cls.probe = subprocess.Popen([os.path.join(BIN, "key_source_probe"), "x11"],
                                         env=cls.x.env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True,
                                         preexec_fn=die_with_parent)
        except BaseException:
            cls.x.close()
            raise
        if cls.probe.stdout.readline().strip() != "ready":
            cls.tearDownClass()
            raise AssertionError("the X key source did not open")

    @classmethod
    def tearDownClass(cls):
        cls.probe.stdin.close()
        try:
            cls.probe.wait(timeout=5)
        except subprocess.TimeoutExpired:
            cls.probe.kill()
            cls.probe.wait(timeout=5)
        cls.x.close()

    def held(self):
        self.probe.stdin.write(" ".join("%x" % VK[k] for k in ASKED) + "\n")
        self.probe.stdin.flush()
        answer = self.probe.stdout.readline().strip()
        self.assertEqual(len(answer), len(ASKED), "probe answered %r" % answer)
        return {k for k, bit in zip(ASKED, answer) if bit == "1"}

    def test_nothing_held_at_first(self):
        self.assertEqual(self.held(), set())

    def test_each_key_reads_held_then_up(self):
        for keysym, expected in KEY_CASES:
            with self.subTest(key=keysym):
                self.x.hold(keysym)
                try:
                    self.assertEqual(self.held(), expected)
                finally:
                    self.x.release(keysym)
                self.assertEqual(self.held(), set())

    def test_ctrl_and_alt_together(self):
        self.x.hold("Control_R", "Alt_L")
        try:
            self.assertEqual(self.held(), {"CONTROL", "RCONTROL", "MENU", "LMENU"})
        finally:
            self.x.release("Control_R", "Alt_L")
        self.assertEqual(self.held(), set())

    def test_pointer_buttons(self):
        for button, expected in BUTTON_CASES:
            with self.subTest(button=button):
                self.x.xdotool("mousedown", button)
                try:
                    self.assertEqual(self.held(), expected)
                finally:
                    self.x.xdotool("mouseup", button)
                self.assertEqual(self.held(), set())


class HeldBeforeTheStart(unittest.TestCase):
    """inputwatch at a pseudo-terminal, with the X server as its key-state source: keys held
    before it starts are seen at its very first pass."""

    def setUp(self):
        self.x = XServer()
        self.addCleanup(self.x.close)

    def run_with_held(self, *keysyms):
        self.x.hold(*keysyms)
        self.addCleanup(self.x.release, *keysyms)
        s = PtySession([binary("inputwatch")], env=self.x.env)
        self.addCleanup(s.close)
        return s

    def test_escape_held_at_the_start_ends_at_the_first_pass(self):
        s = self.run_with_held("Escape")
        self.assertEqual(s.wait_exit(10), 0)
        self.assertEqual(s.lines()[2], "   S:  C:  A: Escape!!")
        # No record was read: the terminal's reporting was never even turned on.
        self.assertNotIn(b"\x1b[?1003h", bytes(s.raw))
        self.assertNotIn(b"X:", bytes(s.raw))

    def test_keys_held_at_the_start_show_at_the_first_pass(self):
        s = self.run_with_held("F1", "Control_R", "Alt_L")
        s.wait_for(lambda t: t.lines()[2].startswith("   S:ahoj C:* A:*  X:0 Y:0"), 10,
                   "the first pass with the keys held")
        self.x.release("F1", "Control_R", "Alt_L")
        s.send(b"\x1b[<35;5;5M")  # a record, so that a pass shows the keys up again
        s.wait_for(lambda t: t.lines()[2].startswith("   S:  C:  A:   X:4 Y:4"), 10,
                   "the keys released")


if __name__ == "__main__":
    unittest.main()
