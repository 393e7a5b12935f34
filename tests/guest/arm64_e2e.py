"""Our programs on a 64-bit ARM machine: QEMU's virt board under plain emulation, Debian's arm64
kernel, the programs cross-built for aarch64 and linked statically.

cpuvendor names the maker that the emulated processor's main ID register names, for several
processor models: from the register as the kernel publishes it in sysfs, from /proc/cpuinfo
where sysfs lacks it, and from the register itself where neither tells. portchat chats with
the host over the board's PL011 UART. inputwatch shows the keys of a virtio keyboard on the
first virtual console, and conpaint paints into the virtio GPU's framebuffer.
"""
import os
import shutil
import sys
import tempfile
import unittest

import guest
from pl011_chat import Pl011Chat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from framebuffer_e2e import Framebuffer  # noqa: E402
from keys_e2e import HeldKeys  # noqa: E402

ARCH = "arm64"
MIDR = "/sys/devices/system/cpu/cpu0/regs/identification"
# QEMU's processor models, and the maker that each one's main ID register names.
MODELS = [("cortex-a72", "ARM", 0x41), ("cortex-a53", "ARM", 0x41),
          ("neoverse-n1", "ARM", 0x41), ("a64fx", "Fujitsu", 0x46)]


class CpuvendorNamesTheMaker(unittest.TestCase):
    """One guest for each processor model, booted in turn."""

    @classmethod
    def setUpClass(cls):
        guest.skip_unless_runnable(arch=ARCH)
        cls.files = {"/bin/cpuvendor": guest.guest_program("cpuvendor", ARCH)}

    def boot(self, cpu):
        workdir = tempfile.mkdtemp(prefix="hwtools-guest-")
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        vm = guest.Guest(workdir, self.files, arch=ARCH, cpu=cpu)
        self.addCleanup(vm.stop)
        return vm.start()

    def vendor(self, vm):
        """What cpuvendor prints, its wait ended by an empty line."""
        return vm.console.shell_ok("echo | cpuvendor")

    def test_each_model_by_its_register_then_cpuinfo_then_the_register_read(self):
        for cpu, maker, implementer in MODELS:
            with self.subTest(cpu=cpu):
                vm = self.boot(cpu)
                c = vm.console
                midr = int(c.shell_ok("cat %s/midr_el1" % MIDR), 16)
                self.assertEqual(midr >> 24, implementer, hex(midr))
                self.assertEqual(self.vendor(vm), "Vyrobca: %s\n" % maker)
                if maker == "ARM":
                    continue
                # Without the register in sysfs, /proc/cpuinfo tells: the kernel's own, then
                # one whose implementer says otherwise, to show that it is what is read.
                c.shell_ok("mount -t tmpfs none %s" % MIDR)
                self.assertEqual(c.shell_ok("ls %s" % MIDR), "")
                self.assertEqual(self.vendor(vm), "Vyrobca: %s\n" % maker)
                c.shell_ok("sed 's/^CPU implementer.*/CPU implementer\\t: 0x41/' /proc/cpuinfo "
                           ">/tmp/cpuinfo && mount --bind /tmp/cpuinfo /proc/cpuinfo")
                self.assertEqual(self.vendor(vm), "Vyrobca: ARM\n")
                # Neither tells: the register itself, which the kernel lets a program read.
                c.shell_ok("umount /proc/cpuinfo && grep -v '^CPU implementer' /proc/cpuinfo "
                           ">/tmp/cpuinfo && mount --bind /tmp/cpuinfo /proc/cpuinfo")
                self.assertNotIn("implementer", c.shell_ok("cat /proc/cpuinfo"))
                self.assertIn(" cpuid", c.shell_ok("grep -m1 '^Features' /proc/cpuinfo"))
                self.assertEqual(self.vendor(vm), "Vyrobca: %s\n" % maker)


class PortchatOverThePl011(Pl011Chat, guest.GuestCase):
    arch = ARCH
    programs = ("portchat",)


class VirtioKeyboardOnTheConsole(HeldKeys, guest.GuestCase):
    arch = ARCH
    display = "virtio"
    modules = ("evdev", "virtio_input")
    devices = ("-device", "virtio-keyboard-device")
    keyboard = "QEMU Virtio Keyboard"


class VirtioGpuFramebuffer(Framebuffer, guest.GuestCase):
    arch = ARCH
    display, depth, size = "virtio", 32, (1280, 800)
    modules = ("evdev", "virtio_input")
    devices = ("-device", "virtio-keyboard-device")


if __name__ == "__main__":
    guest.run_tests()
