"""The console's mouse records from the guest's own pointer devices, shown by inputwatch.

On the machine's own virtual console (tty1, the VGA text console of 80x25 cells) the console
gives mouse records as the platform's console does: the pointer's cell, moved by the PS/2
mouse's relative motion (8 counts a column, 16 a row, clamped to the screen) or put by a
tablet's absolute position, and its buttons. Over a terminal that is not a virtual console,
and for a user who may not read the devices, the devices give nothing.
"""
import re

import guest

POSITION = re.compile(r"X:(-?\d+) Y:(-?\d+)")
BUTTON_LINE = "lave tlacitko na mysi"
# inputwatch shows the last record: a tap of this key shows X:0 Y:0 (its release) in between,
# so that every case starts from a display that the pointer has not made.
NEUTRAL_KEY = "up"


def position(rows):
    m = POSITION.search(rows[2])
    return m and (int(m.group(1)), int(m.group(2)))


class MouseRecordsOnTheVirtualConsole(guest.GuestCase):
    # The PS/2 mouse takes QMP's relative motion, the virtio tablet its absolute one.
    programs = ("inputwatch",)
    display = "text"
    modules = ("evdev", "psmouse", "virtio_pci", "virtio_input")
    devices = ("-device", "virtio-tablet-pci")

    @classmethod
    def guest_ready(cls):
        # The keyboard, the mouse (psmouse probes for a second or two) and the tablet.
        cls.vm.console.shell_ok(
            "i=0; until [ $(grep -c '^H: Handlers=.*event' /proc/bus/input/devices) -ge 3 ]"
            " || [ $i -ge 100 ]; do i=$((i+1)); sleep 0.1; done; [ $i -lt 100 ]", timeout=20)

    def start_inputwatch(self, command="inputwatch"):
        self.vm.run_on_vt(command)
        self.vm.wait_vt(lambda rows: position(rows) == (0, 0), "the first pass")

    def end_inputwatch(self):
        self.vm.tap("esc", pause=0.3)
        self.assertEqual(self.vm.vt_status(), 0)

    def wait_position(self, expected, what):
        return self.vm.wait_vt(lambda rows: position(rows) == expected, what)

    def test_pointer_devices_move_the_console_pointer_by_cells(self):
        self.start_inputwatch()
        cases = [
            # what QMP does, and the cell inputwatch shows after it
            ("mouse", (80, 48), (10, 3)),
            # A key's release is the last record (X:0 Y:0); a motion within the pointer's cell
            # makes no record, so that stays; 8 and 16 counts more reach the next cell.
            ("key", NEUTRAL_KEY, (0, 0)),
            ("mouse", (7, 15), (0, 0)),
            ("mouse", (1, 1), (11, 4)),
            ("mouse", (-4000, -4000), (0, 0)),
            ("mouse", (4000, 4000), (79, 24)),
            ("tablet", (8192, 16384), (20, 12)),
            # relative motion goes on from where the tablet put the pointer
            ("mouse", (16, -32), (22, 10)),
            ("tablet", (guest.Guest.ABS_MAX, 16384), (79, 12)),  # one axis moved, the other kept
            ("tablet", (0, 0), (0, 0)),
        ]
        for device, motion, cell in cases:
            with self.subTest(device=device, motion=motion):
                if device == "key":
                    self.vm.tap(motion)
                elif device == "mouse":
                    self.vm.mouse_move(*motion)
                else:
                    self.vm.pointer_at(*motion)
                self.vm.console.settle(0.3)
                self.wait_position(cell, "the pointer at %s" % (cell,))
        self.end_inputwatch()

    def test_left_button_shows_while_held(self):
        self.start_inputwatch()
        self.vm.pointer_at(0x4000, 0x4000)
        self.wait_position((40, 12), "the pointer in the middle")
        cases = [
            # buttons pressed in turn, and whether the button line shows after each
            ([("left", True)], True),
            ([("left", False)], False),
            ([("right", True)], False),
            ([("left", True)], False),  # left and right together: not the left button alone
            ([("right", False)], True),
            ([("left", False)], False),
        ]
        for presses, shown in cases:
            with self.subTest(presses=presses):
                for button, down in presses:
                    self.vm.button(down, button)
                rows = self.vm.wait_vt(lambda r: (BUTTON_LINE in r[3]) == shown,
                                       "the button line %s" % ("shown" if shown else "blank"))
                self.assertEqual(position(rows), (40, 12))
        self.end_inputwatch()

    def assert_no_mouse_records(self, screen, what):
        """Moves the mouse and the tablet; screen() must keep showing X:0 Y:0."""
        self.vm.mouse_move(80, 48)
        self.vm.pointer_at(8192, 16384)
        self.vm.button(True)
        self.vm.button(False)
        self.vm.console.settle(1.0)
        self.assertEqual(position(screen()), (0, 0), what)

    def test_at_the_serial_console_the_devices_give_no_records(self):
        c = self.vm.console
        mark = c.mark()
        c.send("inputwatch; echo \"@@$((800+1))@@$?\"\n")
        self.addCleanup(c.leave, "@@801@@", mark, "\x1b")
        c.wait_text(re.compile(r"X:0 Y:0"), mark)
        self.assert_no_mouse_records(lambda: c.screen.display, "records at the serial console")
        c.send("\x1b")
        self.assertEqual(c.wait_status("@@801@@", mark)[1], 0)

    def test_devices_the_user_may_not_read_give_no_records(self):
        self.start_inputwatch("su user -c inputwatch")
        self.assert_no_mouse_records(self.vm.vt_rows, "records from unreadable devices")
        self.end_inputwatch()


class DevicesPluggedInWhileItRuns(guest.GuestCase):
    """A USB mouse and a USB keyboard plugged in after inputwatch started are used as soon as
    the kernel has them, and pulled out again they are let go: no error, no busy wait, and the
    PS/2 keyboard it started with goes on working."""

    programs = ("inputwatch",)
    display = "text"
    modules = ("evdev", "xhci_pci", "usbhid", "hid_generic")
    devices = ("-device", "qemu-xhci,id=xhci")

    def input_devices(self):
        return self.vm.console.shell_ok("cat /proc/bus/input/devices")

    def wait_input_device(self, name, present=True):
        """Waits until the kernel has the device (or has let it go), and then a second: the
        time inputwatch may take to use it."""
        self.vm.console.shell_ok(
            "i=0; while %sgrep -q '%s' /proc/bus/input/devices && [ $i -lt 100 ]; do "
            "i=$((i+1)); sleep 0.1; done; [ $i -lt 100 ]" % ("! " if present else "", name),
            timeout=20)
        self.vm.console.settle(1.0)

    def cpu_ticks(self):
        """The clock ticks inputwatch has run on the processor so far."""
        out = self.vm.console.shell_ok("cat /proc/$(pidof inputwatch)/stat")
        fields = out.rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime and stime

    def test_a_mouse_and_a_keyboard_come_and_go(self):
        self.assertNotIn("Mouse", self.input_devices())
        self.vm.run_on_vt("inputwatch")
        self.wait_position((0, 0), "the first pass")
        self.vm.device_add("usb-mouse", "plugged_mouse", bus="xhci.0")
        self.wait_input_device("QEMU USB Mouse")
        self.vm.mouse_move(80, 48)
        self.wait_position((10, 3), "the plugged-in mouse moving the pointer")
        self.vm.device_add("usb-kbd", "plugged_keyboard", bus="xhci.0")
        self.wait_input_device("QEMU USB Keyboard")
        self.vm.keys(True, "ctrl")
        try:
            self.vm.wait_vt(lambda rows: " C:* " in rows[2] and position(rows) == (1, 0),
                            "Ctrl pressed on the plugged-in keyboard")
        finally:
            self.vm.keys(False, "ctrl")
        self.wait_position((0, 0), "Ctrl released")
        for device, name in (("plugged_keyboard", "QEMU USB Keyboard"),
                             ("plugged_mouse", "QEMU USB Mouse")):
            self.vm.device_del(device)
            self.wait_input_device(name, present=False)
        # Let go of: inputwatch waits without running, and the PS/2 keyboard still works.
        ticks = self.cpu_ticks()
        self.vm.console.settle(1.0)
        self.assertLess(self.cpu_ticks() - ticks, 20, "inputwatch runs on with nothing to do")
        self.vm.keys(True, "alt")
        try:
            self.vm.wait_vt(lambda rows: " A:* " in rows[2] and position(rows) == (1, 0),
                            "Alt pressed on the PS/2 keyboard")
        finally:
            self.vm.keys(False, "alt")
        self.end_inputwatch()

    def wait_position(self, expected, what):
        return self.vm.wait_vt(lambda rows: position(rows) == expected, what)

    def end_inputwatch(self):
        self.vm.tap("esc", pause=0.3)
        self.assertEqual(self.vm.vt_status(), 0)


if __name__ == "__main__":
    guest.run_tests()
