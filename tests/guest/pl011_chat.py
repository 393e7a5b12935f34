"""portchat over the ARM board's PL011 UART (the kernel's amba-pl011 driver, /dev/ttyAMA0)
against a portchat on the host at the UART's far end, a host pseudo-terminal: the settings
that the driver holds shown, a chat both ways, and the line's settings given back when the
port is closed. A guest test class of an ARM machine mixes this in.
"""
import os
import sys

import guest

sys.path.insert(0, os.path.join(guest.SOURCE, "tests", "uart"))
from guest_portchat import GuestPortchat, settings_block  # noqa: E402


class Pl011Chat(GuestPortchat):
    @classmethod
    def guest_ready(cls):
        cls.line_ready("/dev/" + cls.vm.machine.uart, cls.vm.uart_pty[len("/dev/"):])

    def test_portchat_chats_with_the_host_over_the_pl011(self):
        driver = self.console.shell_ok("readlink /sys/class/tty/ttyAMA0/device/driver")
        self.assertEqual(os.path.basename(driver.strip()), "uart-pl011")
        host = self.host_portchat()
        before = self.guest_line_settings()
        start, ended = self.guest_portchat(port="ttyAMA0")
        self.assertIn("Port has been succesfully opened.", self.console.text(start))
        self.assertIn("Timeouts set.", self.console.text(start))

        # The settings display reads the PL011 driver's state: the line's settings after boot.
        shown = self.console.wait_text("COM port is set to default.", self.guest_choose("1"))
        self.assertEqual(settings_block(shown), ["Baud rate:    9600", "Parity:         0",
                                                 "Bytesize:       8", "StopBits:       0"])

        host.send("3\r")
        host.settle(1.0)
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        host.send("hello over the pl011\r")
        self.console.wait_text("COM1:hello over the pl011\n", chat)
        self.console.send("hello from the board\r")
        host.wait_text("COM1:hello from the board")

        leave = self.console.mark()
        self.console.send("x\r")
        host.wait_text("COM1:x")
        self.console.wait_text("Select : ", leave)
        host.send("x\r")
        self.host_menu(host)

        # Choice 0 closes each port (status 1) and the line has its own settings back.
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)
        host.send("0\r")
        self.assertEqual(host.wait_exit(5), 1)
        self.assertEqual(self.guest_line_settings(), before)
