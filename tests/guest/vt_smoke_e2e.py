"""Our programs on the guest's first virtual console (tty1), typed at through its PS/2 keyboard.

cpuvendor reports the guest processor's vendor as the guest's kernel reads it and ends on the
Enter key. portchat on tty1 opens the guest's COM1 (the kernel's 8250 driver) and chats with
a portchat on the host at the far end of that UART, a host pseudo-terminal.
"""
import os

import guest
from ptysession import PtySession, binary

MENU_END = "0 - EXIT"


class ProgramsOnTheVirtualConsole(guest.GuestCase):
    programs = ("cpuvendor", "portchat")
    display = "text"

    def test_cpuvendor_names_the_guest_processor_and_ends_on_enter(self):
        vendor = self.vm.console.shell_ok("sed -n 's/^vendor_id[^:]*: //p' /proc/cpuinfo | "
                                          "head -n 1").strip()
        self.assertRegex(vendor, r"^\S.{11}$")
        self.vm.run_on_vt("cpuvendor")
        rows = self.vm.wait_vt(lambda rows: any("Vyrobca:" in r for r in rows), "its line")
        self.assertEqual(rows[0].rstrip(), "Vyrobca: " + vendor)
        self.assertEqual([r for r in rows[1:] if r.strip()], [])
        self.vm.tap("ret")
        self.assertEqual(self.vm.vt_status(), 0)

    def wait_tty1(self, needle, what=None):
        return self.vm.wait_vt(lambda rows: any(needle in r for r in rows), what or repr(needle))

    def test_portchat_on_tty1_chats_with_the_host_over_com1(self):
        host = PtySession([binary("portchat")], env=dict(os.environ, TERM="xterm"))
        self.addCleanup(host.close)
        host.wait_text("Type name of the port:")
        host.send(self.vm.uart_pty[len("/dev/"):] + "\r")
        host.wait_text(MENU_END)

        self.vm.run_on_vt("portchat")
        self.wait_tty1("Type name of the port:")
        self.vm.type("COM1\n")
        self.wait_tty1("Port has been succesfully opened.")
        self.wait_tty1(MENU_END)
        self.vm.type("3\n")
        host.send("3\r")
        host.settle(1.0)

        host.send("hello tty1\r")
        self.wait_tty1("COM2:hello tty1", "the host's line on tty1")
        self.vm.type("hello host\n")
        host.wait_text("COM1:hello host")
        # x leaves each chat; 0 closes the port: status 1, the port was closed.
        self.vm.type("x\n")
        host.wait_text("COM1:x")
        host.send("x\r")
        host.wait_for(lambda s: s.text().rstrip().endswith("Select :"), 5, "the host's menu")
        self.vm.type("0\n")
        self.assertEqual(self.vm.vt_status(), 1)
        host.send("0\r")
        self.assertEqual(host.wait_exit(5), 1)


if __name__ == "__main__":
    guest.run_tests()
