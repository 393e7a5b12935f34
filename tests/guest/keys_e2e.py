"""inputwatch on the guest's first virtual console with the kernel's own keyboard drivers.

On a virtual console the held keys come from the keyboard's input device (evdev): F1, either
Ctrl and either Alt show while QMP holds them and clear on release, and Escape held ends the
program with status 0. F1 held cannot be told from the terminal's bytes, so it shows only with
the device source. The devices are used only on the machine's own virtual console: at the
serial console, or where the user may not read them, the terminal's input is the source.
Each class boots one guest: the PS/2 keyboard (i8042, atkbd), a virtio keyboard alone, a USB
keyboard alone, and the PS/2 keyboard with a framebuffer console, whose size can be changed.
"""
import re

import guest

# The key columns of inputwatch's row 2, from its column 2.
COLUMNS = re.compile(r" S:(ahoj| ) C:([* ]) A:([* ]) ")
# A key that sends bytes with any modifier held on the Linux console, so that each tap gives
# inputwatch a record and a pass: Ctrl, Alt or F1 held alone may send nothing.
PASS_KEY = "up"
# An unprivileged user: the input devices' nodes (root, 0600) are not readable for it.
AS_USER = "su user -c "


def columns(rows, row=2):
    """(F1, Ctrl, Alt) as inputwatch shows them on a screen's row, or None."""
    m = COLUMNS.match(rows[row][2:])
    return m and m.groups()


DISPLAY = re.compile(r" S:(ahoj| ) C:([* ]) A:([* ])  X:(-?\d+) Y:(-?\d+) ")


def display(rows):
    """(F1, Ctrl, Alt, X, Y) as inputwatch shows them on row 2, or None."""
    m = DISPLAY.match(rows[2][2:])
    return m and m.groups()[:3] + (int(m.group(4)), int(m.group(5)))


# Keys pressed and released alone: the columns (F1, Ctrl, Alt) while each is held. A press
# is a record of its own (X:1 Y:0), and so is its release (X:0 Y:0).
ALONE = [
    ("f1", ("ahoj", " ", " ")),
    ("ctrl", (" ", "*", " ")),
    ("ctrl_r", (" ", "*", " ")),
    ("alt", (" ", " ", "*")),
    ("alt_r", (" ", " ", "*")),
    ("shift", (" ", " ", " ")),
    ("shift_r", (" ", " ", " ")),
    ("meta_l", (" ", " ", " ")),
    ("a", (" ", " ", " ")),
]
UP = (" ", " ", " ")

# Keys typed at the console probe, pressed in order and released the other way round, and the
# key records they give (state bits left out): the character of each from the console's
# keymap (the kernel's default, US), with and without Shift.
CHARACTERS = [
    (["a"], ["K 1 vk=41 ch=61", "K 0 vk=41 ch=61"]),
    (["shift", "a"], ["K 1 vk=10 ch=00", "K 1 vk=41 ch=41", "K 0 vk=41 ch=41",
                      "K 0 vk=10 ch=00"]),
    (["1"], ["K 1 vk=31 ch=31", "K 0 vk=31 ch=31"]),
    (["shift", "1"], ["K 1 vk=10 ch=00", "K 1 vk=31 ch=21", "K 0 vk=31 ch=21",
                      "K 0 vk=10 ch=00"]),
]
RECORD = re.compile(r"(K [01] vk=[0-9A-F]{2} ch=[0-9A-F]{2}) st=[0-9A-F]{4}")


def key_records(rows):
    return [m.group(1) for m in map(RECORD.match, rows) if m]


class HeldKeys:
    """The cases that every keyboard passes; the class says how the guest is made."""

    programs = ("inputwatch", "console_probe")
    display = "text"
    modules = ("evdev",)
    keyboard = None  # the name the kernel gives the keyboard under test

    @classmethod
    def guest_ready(cls):
        cls.vm.wait_path("/dev/input/event0")

    def keyboards(self):
        out = self.vm.console.shell_ok("cat /proc/bus/input/devices")
        return [m.group(1) for m in re.finditer(r'N: Name="([^"]*)"\nP:[^\n]*\nS:[^\n]*\n'
                                                 r'U:[^\n]*\nH: Handlers=[^\n]*\bkbd\b', out)]

    def wait_columns(self, expected, what):
        return self.vm.wait_vt(lambda rows: columns(rows) == expected, what)

    def test_held_keys_show_while_held_and_escape_held_ends_it(self):
        self.assertEqual(self.keyboards(), [self.keyboard])
        self.vm.run_on_vt("inputwatch")
        self.wait_columns((" ", " ", " "), "the first pass")
        cases = [
            # keys held, and the columns (F1, Ctrl, Alt) that show while they are
            (["f1"], ("ahoj", " ", " ")),
            (["ctrl"], (" ", "*", " ")),
            (["ctrl_r"], (" ", "*", " ")),
            (["alt"], (" ", " ", "*")),
            (["alt_r"], (" ", " ", "*")),
            (["f1", "ctrl_r"], ("ahoj", "*", " ")),
            (["alt", "f1"], ("ahoj", " ", "*")),
        ]
        for held, shown in cases:
            with self.subTest(held=held):
                self.vm.keys(True, *held)
                try:
                    self.vm.tap(PASS_KEY)
                    self.wait_columns(shown, "%s shown as held" % held)
                finally:
                    self.vm.keys(False, *held)
                self.vm.tap(PASS_KEY)
                self.wait_columns((" ", " ", " "), "%s released" % held)
        # Escape's own press gives the record; it is still held at the pass, which ends it.
        self.vm.keys(True, "esc")
        try:
            self.assertEqual(self.vm.vt_status(), 0)
        finally:
            self.vm.keys(False, "esc")
        rows = self.vm.vt_rows()
        self.assertEqual(rows[2][2:].rstrip(), " S:  C:  A: Escape!!")


    def wait_display(self, expected, what, n=1):
        """Waits for row 2 of tty n to show `expected`, then checks that it stays so with no
        other input: no second record followed."""
        self.vm.wait_vt(lambda rows: display(rows) == expected, what, n)
        self.vm.console.settle(0.3)
        self.assertEqual(display(self.vm.vt_rows(n)), expected, what + ", and then no more")

    def test_each_press_and_each_release_alone_is_a_record(self):
        self.vm.run_on_vt("inputwatch")
        self.wait_columns(UP, "the first pass")
        for key, held in ALONE:
            with self.subTest(key=key):
                self.vm.keys(True, key)
                try:
                    self.wait_display(held + (1, 0), "%s pressed" % key)
                finally:
                    self.vm.keys(False, key)
                self.wait_display(UP + (0, 0), "%s released" % key)
        self.vm.tap("esc")
        self.assertEqual(self.vm.vt_status(), 0)

    def test_records_carry_the_character_of_the_consoles_keymap(self):
        # The probe reads records and never asks for key state: the keyboard's device gives
        # them all the same, from the first read on.
        self.vm.run_on_vt("console_probe records")
        self.vm.wait_vt(lambda rows: rows[0].startswith("records"), "the probe's start")
        expected = []
        for held, records in CHARACTERS:
            with self.subTest(keys=held):
                expected += records
                self.vm.keys(True, *held)
                self.vm.keys(False, *reversed(held))
                self.vm.wait_vt(lambda rows: len(key_records(rows)) >= len(expected),
                                "the records of %s" % held)
                self.vm.console.settle(0.3)
                self.assertEqual(key_records(self.vm.vt_rows()), expected)
        self.vm.tap("esc")
        self.assertEqual(self.vm.vt_status(), 0)

    def test_keys_typed_on_another_console_are_not_seen(self):
        self.vm.run_on_vt("inputwatch")
        self.wait_columns(UP, "the first pass")
        self.vm.tap("f1")
        self.wait_display(UP + (0, 0), "F1 tapped")
        self.vm.console.shell_ok("chvt 2")
        try:
            for held in (["ctrl", "f1"], ["alt"], ["a"]):
                self.vm.keys(True, *held)
                self.vm.console.settle(0.3)
                self.vm.keys(False, *held)
            self.vm.console.settle(0.3)
            self.assertEqual(display(self.vm.vt_rows(1)), UP + (0, 0),
                             "tty1 saw keys typed on tty2")
        finally:
            self.vm.console.shell_ok("chvt 1")
        self.vm.keys(True, "ctrl")
        try:
            self.wait_display((" ", "*", " ", 1, 0), "Ctrl pressed on tty1 again")
        finally:
            self.vm.keys(False, "ctrl")
        self.vm.tap("esc")
        self.assertEqual(self.vm.vt_status(), 0)


class PS2Keyboard(HeldKeys, guest.GuestCase):
    keyboard = "AT Translated Set 2 keyboard"

    def test_at_the_serial_console_the_devices_are_not_asked(self):
        # The control shell's terminal is a serial port, not a virtual console: F1 held on the
        # machine's keyboard is not this terminal's, and the bytes it is sent are the source.
        c = self.vm.console
        mark = c.mark()
        c.send("inputwatch; echo \"@@$((900+1))@@$?\"\n")
        self.addCleanup(c.leave, "@@901@@", mark, "\x1b")
        c.wait_text(re.compile(r"X:0 Y:0"), mark)
        self.vm.keys(True, "f1")
        try:
            c.send("b")
            c.wait_text(re.compile(r"X:1 Y:0"), mark)
            c.settle(0.3)
            self.assertEqual(columns(c.screen.display), (" ", " ", " "))
        finally:
            self.vm.keys(False, "f1")
        c.send("\x02")  # Ctrl+B: the terminal's record carries Ctrl
        c.wait_text(re.compile(r"C:\*"), mark)
        c.send("\x1b")  # a lone Escape counts as held for a moment after its byte
        self.assertEqual(c.wait_status("@@901@@", mark)[1], 0)

    def test_devices_the_user_may_not_read_leave_the_terminal_as_the_source(self):
        self.assertIn("crw-------", self.vm.console.shell_ok("ls -l /dev/input/event0"))
        self.vm.run_on_vt(AS_USER + "inputwatch")
        self.wait_columns((" ", " ", " "), "the first pass")
        self.vm.keys(True, "f1")
        self.vm.tap(PASS_KEY)
        try:
            self.vm.wait_vt(lambda rows: "X:0 Y:0" in rows[2] and columns(rows), "a pass")
            self.assertEqual(columns(self.vm.vt_rows()), (" ", " ", " "))
        finally:
            self.vm.keys(False, "f1")
        # Ctrl shows while the newest record carries it: Ctrl+B does, the next key does not.
        self.vm.keys(True, "ctrl")
        self.vm.tap("b")
        self.vm.keys(False, "ctrl")
        self.wait_columns((" ", "*", " "), "Ctrl from the record")
        self.vm.tap(PASS_KEY)
        self.wait_columns((" ", " ", " "), "no Ctrl in the next record")
        self.vm.tap("esc")
        self.assertEqual(self.vm.vt_status(), 0)


class VirtioKeyboard(HeldKeys, guest.GuestCase):
    # The PS/2 keyboard is left alone by the kernel, so every key comes through virtio.
    modules = ("evdev", "virtio_pci", "virtio_input")
    devices = ("-device", "virtio-keyboard-pci")
    append = "i8042.nokbd"
    keyboard = "QEMU Virtio Keyboard"


class UsbKeyboard(HeldKeys, guest.GuestCase):
    # A USB keyboard on an xHCI controller, through the kernel's HID stack; PS/2 left alone.
    modules = ("evdev", "xhci_pci", "usbhid", "hid_generic")
    devices = ("-device", "qemu-xhci", "-device", "usb-kbd")
    append = "i8042.nokbd"
    keyboard = "QEMU QEMU USB Keyboard"


class KeyStateWhileAnotherConsoleIsShown(guest.GuestCase):
    """Keys held while another virtual console is shown are not this console's: a record that
    reaches it meanwhile (its size changed, which the framebuffer console allows) shows no key
    held, and once it is shown again the keys count again."""

    programs = ("inputwatch",)
    display = "bochs"
    modules = ("evdev",)

    @classmethod
    def guest_ready(cls):
        cls.vm.wait_path("/dev/input/event0")

    def test_keys_held_on_tty2_are_not_held_for_tty1(self):
        c = self.vm.console
        cols = int(c.shell_ok("stty -F /dev/tty1 size").split()[1])
        self.vm.run_on_vt("inputwatch")
        self.vm.wait_vt(lambda rows: display(rows) == UP + (0, 0), "the first pass")
        c.shell_ok("chvt 2")
        try:
            self.vm.keys(True, "ctrl", "f1", "alt")
            try:
                c.shell_ok("stty -F /dev/tty1 cols %d" % (cols - 1))
                self.vm.wait_vt(lambda rows: (display(rows) or UP + (0, 0))[3] == cols - 1,
                                "the size record's pass (X: the new width)")
                self.assertEqual(display(self.vm.vt_rows())[:3], UP, "keys held on tty2 seen")
            finally:
                self.vm.keys(False, "ctrl", "f1", "alt")
        finally:
            c.shell_ok("stty -F /dev/tty1 cols %d; chvt 1" % cols)
        self.vm.keys(True, "ctrl")
        try:
            self.vm.wait_vt(lambda rows: display(rows) == (" ", "*", " ", 1, 0),
                            "Ctrl held on tty1")
        finally:
            self.vm.keys(False, "ctrl")
        self.vm.tap("esc")
        self.assertEqual(self.vm.vt_status(), 0)


if __name__ == "__main__":
    guest.run_tests()
