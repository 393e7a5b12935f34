"""Our programs on the guest's first virtual console (tty1), typed at through its PS/2 keyboard.

cpuvendor reports the guest processor's vendor as the guest's kernel reads it and ends on the
Enter key.
"""
import shutil
import tempfile
import unittest

import guest


class ProgramsOnTheVirtualConsole(unittest.TestCase):
    vm = None

    @classmethod
    def setUpClass(cls):
        guest.skip_unless_runnable()
        files = {"/bin/" + p: guest.guest_program(p) for p in ("cpuvendor",)}
        cls.workdir = tempfile.mkdtemp(prefix="hwtools-vt-")
        try:
            cls.vm = guest.Guest(cls.workdir, files, display="text").start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.vm:
            cls.vm.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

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


if __name__ == "__main__":
    guest.run_tests()
