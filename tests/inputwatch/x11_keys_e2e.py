"""The X server's key source against a real X server: keys held through XTest, as a keyboard
would hold them, must read as held, and as up again once released; and inputwatch with that
source sees keys held before it starts."""
import os
import re
import subprocess
import unittest

from ptychild import die_with_parent, stop_process
from ptysession import PtySession, binary
from xserver import XServer, missing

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


def row2(x, y, ctrl=False, alt=False):
    return "   S:  C:%s A:%s  X:%d Y:%d" % ("*" if ctrl else " ", "*" if alt else " ", x, y)


class WindowedPty(unittest.TestCase):
    """inputwatch at a pseudo-terminal whose window ($WINDOWID) is an X window of the server,
    with another window beside it. The pseudo-terminal sends no focus reports: the X server's
    focus alone decides where keys go."""

    PROGRAM = ["inputwatch"]

    def setUp(self):
        if missing("xlogo", "xdotool"):
            self.skipTest("needs xlogo and xdotool")
        self.x = XServer()
        self.addCleanup(self.x.close)
        self.ours = self.window("ours", 0)
        self.other = self.window("other", 400)
        self.s = PtySession([binary(self.PROGRAM[0])] + self.PROGRAM[1:],
                            env=dict(self.x.env, WINDOWID=str(self.ours)))
        self.addCleanup(self.s.close)
        self.col = 10
        self.started()

    def started(self):
        self.nudge()

    def window(self, title, x):
        proc = subprocess.Popen(["xlogo", "-title", title, "-geometry", "200x200+%d+0" % x],
                                env=self.x.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=die_with_parent)
        self.addCleanup(stop_process, proc)
        found = self.x.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % title,
                               timeout=15).split()
        self.assertTrue(found, "the %s window did not map" % title)
        return int(found[0])

    def shows(self, row, what=None):
        self.s.wait_for(lambda t: t.lines()[2] == row, 10, what or repr(row))

    def nudge(self, ctrl=False, alt=False):
        """A mouse report through the terminal, a record of its own; waits for its pass."""
        self.col = 10 if self.col >= 60 else self.col + 1
        self.s.send(b"\x1b[<35;%d;5M" % (self.col + 1))
        self.shows(row2(self.col, 4, ctrl, alt))

    def no_records_from(self, key, ctrl, alt):
        """The key pressed and released where our window has no focus: the terminal's own
        records in between show the key held, then up, and nothing else came. A record of the
        key, had one been made, would have come before the second record of each pair."""
        mark = len(self.s.raw)
        self.x.hold(key)
        try:
            self.nudge(ctrl, alt)
            self.nudge(ctrl, alt)
        finally:
            self.x.release(key)
        self.nudge()
        self.nudge()
        got = bytes(self.s.raw[mark:])
        self.assertNotIn(b"X:1 Y:0", got, "a record of %s pressed elsewhere" % key)
        self.assertNotIn(b"X:0 Y:0", got, "a record of %s released elsewhere" % key)


class ModifierKeysAlone(WindowedPty):
    """A modifier key pressed or released alone, which no terminal sends, is a key record of
    its own (a press shows as X:1 Y:0, a release as X:0 Y:0) while the terminal's window has
    the keyboard's focus, and nothing while another window has it."""

    # (key held alone, whether it shows in the Ctrl and Alt columns)
    KEYS = [
        ("Control_L", True, False),
        ("Control_R", True, False),
        ("Alt_L", False, True),
        ("Shift_L", False, False),
        ("Super_L", False, False),
        ("Caps_Lock", False, False),
    ]

    def test_keys_alone_give_records_while_the_window_has_the_focus(self):
        self.x.xdotool("windowfocus", "--sync", self.ours)
        for key, ctrl, alt in self.KEYS:
            with self.subTest(key=key):
                self.x.hold(key)
                try:
                    self.shows(row2(1, 0, ctrl, alt), "the press of %s alone" % key)
                finally:
                    self.x.release(key)
                self.shows(row2(0, 0), "the release of %s alone" % key)
                self.nudge()
                if key == "Caps_Lock":  # the lock off again
                    self.x.hold(key)
                    self.x.release(key)
                    self.shows(row2(0, 0))

    def test_focus_following_the_pointer(self):
        # No window manager and no focus set: the keys go to the window under the pointer.
        self.x.xdotool("mousemove", "--sync", 100, 100)
        self.x.hold("Control_L")
        try:
            self.shows(row2(1, 0, ctrl=True), "the press over our window")
        finally:
            self.x.release("Control_L")
        self.shows(row2(0, 0), "the release over our window")
        self.x.xdotool("mousemove", "--sync", 500, 100)
        self.no_records_from("Control_L", True, False)

    def test_keys_typed_into_another_window_give_none(self):
        self.x.xdotool("windowfocus", "--sync", self.other)
        self.x.xdotool("mousemove", "--sync", 100, 100)  # the pointer over ours changes nothing
        for key, ctrl, alt in self.KEYS[:4]:
            with self.subTest(key=key):
                self.no_records_from(key, ctrl, alt)

    def test_none_where_the_terminal_sends_such_keys_itself(self):
        # The terminal answers the kitty keyboard protocol's query: it reports modifier keys
        # with their press and release events itself, so the X server's are not given again.
        self.s.send(b"\x1b[?11u")
        self.x.xdotool("windowfocus", "--sync", self.ours)
        self.nudge()
        self.no_records_from("Control_L", True, False)


class ReleasesFromTheServer(WindowedPty):
    """A terminal sends bytes for a key's press only. While the key is held on the server's
    keyboard and the terminal's window has the focus, the press's record stands alone (X:1 Y:0)
    until the server's release event gives the release (X:0 Y:0); otherwise the release comes
    with the press, as for text the terminal is given without a key."""

    # (the window with the focus, the key XTest holds, the bytes the terminal sends meanwhile,
    #  row 2 while it is held, row 2 once it is let go)
    CASES = [
        ("ours", "F1", b"\x1bOP", "   S:ahoj C:  A:   X:1 Y:0", "   S:  C:  A:   X:0 Y:0"),
        ("ours", "a", b"a", "   S:  C:  A:   X:1 Y:0", "   S:  C:  A:   X:0 Y:0"),
        ("other", "F1", b"\x1bOP", "   S:ahoj C:  A:   X:0 Y:0", None),
        ("ours", None, b"a", "   S:  C:  A:   X:0 Y:0", None),
    ]

    def test_a_release_waits_for_the_key_to_be_let_go(self):
        for focus, key, sent, held, released in self.CASES:
            with self.subTest(focus=focus, key=key):
                self.x.xdotool("windowfocus", "--sync", self.ours if focus == "ours"
                               else self.other)
                self.nudge()
                if key:
                    self.x.hold(key)
                try:
                    self.s.send(sent)
                    self.shows(held, "while %s is held" % key)
                    self.s.settle(0.3)
                    self.assertEqual(self.s.lines()[2], held, "a record after the press")
                finally:
                    if key:
                        self.x.release(key)
                if released:
                    self.shows(released, "once %s is let go" % key)
                else:
                    self.s.settle(0.3)
                    self.assertEqual(self.s.lines()[2], held, "a record of the release")


class KeysWithoutBytes(WindowedPty):
    """A key the terminal sends no bytes for that is no modifier (Print, Pause, the menu key)
    is a record of its own, press and release, from the server's key events, under the same
    focus rules as the modifier keys."""

    KEYS = ["Print", "Pause", "Menu"]

    def test_each_press_and_release_is_a_record_while_the_window_has_the_focus(self):
        self.x.xdotool("windowfocus", "--sync", self.ours)
        for key in self.KEYS:
            with self.subTest(key=key):
                self.x.hold(key)
                try:
                    self.shows(row2(1, 0), "the press of %s" % key)
                finally:
                    self.x.release(key)
                self.shows(row2(0, 0), "the release of %s" % key)
                self.nudge()

    def test_none_while_another_window_has_the_focus(self):
        self.x.xdotool("windowfocus", "--sync", self.other)
        for key in self.KEYS:
            with self.subTest(key=key):
                self.no_records_from(key, False, False)


class FocusLostWhileHeld(WindowedPty):
    """A key pressed while the terminal's window has the focus and let go after another window
    took it: the release goes to the window with the focus, and the console makes no record of
    it, as for a modifier key."""

    # (the key held, the bytes the terminal sends for its press)
    CASES = [("F1", b"\x1bOP"), ("Print", b""), ("Control_L", b"")]

    def test_the_release_is_not_the_consoles(self):
        for key, sent in self.CASES:
            with self.subTest(key=key):
                self.x.xdotool("windowfocus", "--sync", self.ours)
                self.nudge()
                self.x.hold(key)
                try:
                    self.s.send(sent)
                    self.s.wait_for(lambda t: "X:1 Y:0" in t.lines()[2], 10,
                                    "the press of %s" % key)
                    self.x.xdotool("windowfocus", "--sync", self.other)
                    mark = len(self.s.raw)
                finally:
                    self.x.release(key)
                self.s.settle(0.4)
                self.nudge()
                self.assertNotIn(b"X:0 Y:0", bytes(self.s.raw[mark:]),
                                 "a record of %s released in another window" % key)


class RecordsWithoutKeyState(WindowedPty):
    """A program that reads the console's records and never asks for key state gets the same
    key records as one that does: the server's for keys the terminal sends nothing for, the
    release when the key is let go, and one record for each where the terminal sends bytes."""

    PROGRAM = ["console_probe", "records"]

    # (the key held, the bytes the terminal sends for it, the key records that must come)
    CASES = [
        ("Control_L", b"", ["K 1 vk=11 ch=00 st=0008", "K 0 vk=11 ch=00 st=0000"]),
        ("Print", b"", ["K 1 vk=2C ch=00 st=0100", "K 0 vk=2C ch=00 st=0100"]),
        ("Pause", b"", ["K 1 vk=13 ch=00 st=0000", "K 0 vk=13 ch=00 st=0000"]),
        ("F1", b"\x1bOP", ["K 1 vk=70 ch=00 st=0000", "K 0 vk=70 ch=00 st=0000"]),
        ("a", b"a", ["K 1 vk=41 ch=61 st=0000", "K 0 vk=41 ch=61 st=0000"]),
    ]

    def started(self):
        self.s.wait_text("records", 10)

    def key_records(self):
        return [k.decode() for k in
                re.findall(rb"K [01] vk=[0-9A-F]{2} ch=[0-9A-F]{2} st=[0-9A-F]{4}",
                           bytes(self.s.raw))]

    def test_key_records_come_at_the_first_read(self):
        self.x.xdotool("windowfocus", "--sync", self.ours)
        self.s.settle(0.3)
        for key, sent, expected in self.CASES:
            with self.subTest(key=key):
                before = len(self.key_records())
                self.x.hold(key)
                try:
                    self.s.send(sent)
                    self.s.wait_for(lambda t: len(self.key_records()) > before, 10,
                                    "the press of %s" % key)
                    self.s.settle(0.4)
                finally:
                    self.x.release(key)
                self.s.wait_for(lambda t: len(self.key_records()) >= before + 2, 10,
                                "the release of %s" % key)
                self.s.settle(0.4)
                self.assertEqual(self.key_records()[before:], expected)

    # Keys pressed and released quickly one after the other, while the first is one the
    # terminal sends nothing for: (the keys pressed and let go, the bytes the terminal then
    # sends, the keys let go after them, the key records in the order of the keys).
    ORDER_CASES = [
        (["down", "Print", "up", "Print", "down", "Control_L"], b"", ["up", "Control_L"],
         ["K 1 vk=2C ch=00 st=0100", "K 0 vk=2C ch=00 st=0100", "K 1 vk=11 ch=00 st=0008",
          "K 0 vk=11 ch=00 st=0000"]),
        (["down", "Print", "down", "a"], b"a", ["up", "a", "Print"],
         ["K 1 vk=2C ch=00 st=0100", "K 1 vk=41 ch=61 st=0000", "K 0 vk=41 ch=61 st=0000",
          "K 0 vk=2C ch=00 st=0100"]),
        # A release of a key already up (some tools send one) is no record.
        (["down", "Control_L"], b"", ["up", "Control_L", "Control_L", "Print"],
         ["K 1 vk=11 ch=00 st=0008", "K 0 vk=11 ch=00 st=0000"]),
    ]

    def test_records_come_in_the_order_of_the_keys(self):
        self.x.xdotool("windowfocus", "--sync", self.ours)
        self.s.settle(0.3)
        for steps, sent, after, expected in self.ORDER_CASES:
            with self.subTest(steps=" ".join(steps)):
                before = len(self.key_records())
                self.x.key_steps(*steps)
                try:
                    self.s.send(sent)
                    self.s.settle(0.4)
                finally:
                    self.x.key_steps(*after)
                self.s.wait_for(lambda t: len(self.key_records()) >= before + len(expected),
                                10, "the records of %s" % " ".join(steps))
                self.s.settle(0.4)
                self.assertEqual(self.key_records()[before:], expected)


if __name__ == "__main__":
    unittest.main()
