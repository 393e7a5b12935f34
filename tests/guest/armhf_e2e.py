"""Our programs on a 32-bit ARM machine: QEMU's virt board with a Cortex-A15 under plain
emulation, Debian's armmp kernel, the programs cross-built for armhf and linked statically.

A 32-bit kernel publishes no main ID register in sysfs, and a program may not read the
register itself: cpuvendor names the maker from /proc/cpuinfo. portchat chats with the host
over the board's PL011 UART.
"""
import guest
from pl011_chat import Pl011Chat

ARCH = "armhf"


class OnTheArmhfBoard(Pl011Chat, guest.GuestCase):
    arch = ARCH
    programs = ("portchat", "cpuvendor")

    def test_cpuvendor_names_the_maker_from_cpuinfo(self):
        c = self.console
        self.assertIn("No such file", c.shell("ls /sys/devices/system/cpu/cpu0/regs"))
        self.assertEqual(c.shell_ok("sed -n 's/^CPU implementer[^:]*: //p' /proc/cpuinfo | "
                                    "head -n 1").strip(), "0x41")
        self.assertEqual(c.shell_ok("echo | cpuvendor"), "Vyrobca: ARM\n")
        # It is the file that tells: one whose implementer says otherwise names another maker,
        # and one that names none leaves "unknown".
        for implementer, maker in (("0x46", "Fujitsu"), (None, "unknown")):
            with self.subTest(implementer=implementer):
                edit = ("s/^CPU implementer.*/CPU implementer\\t: %s/" % implementer
                        if implementer else "/^CPU implementer/d")
                c.shell_ok("sed '%s' /proc/cpuinfo >/tmp/cpuinfo.new && "
                           "mount --bind /tmp/cpuinfo.new /proc/cpuinfo" % edit)
                try:
                    self.assertEqual(c.shell_ok("echo | cpuvendor"), "Vyrobca: %s\n" % maker)
                finally:
                    c.shell_ok("umount /proc/cpuinfo")


if __name__ == "__main__":
    guest.run_tests()
