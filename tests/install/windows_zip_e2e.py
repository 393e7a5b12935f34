"""The Windows zip as a user gets it: built by CPack from the two cross-builds (build-win32 and
build-win64, which tools/test.sh makes), unpacked with unzip, its .exe files of the right
kind, its notes readable on Windows, and its programs run under Wine from the unpacked
folders. Skips, naming what is missing, when the cross-builds have not been made."""
import os
import re
import shutil
import tempfile
import unittest
import zipfile

from packaged import BUILD, PROGRAMS, VERSION, main, need, run

CONFIG = os.path.join(BUILD, "CPackWindowsConfig.cmake")
TOP = "hwtools-%s-windows" % VERSION
# The machine field of each folder's PE files.
MACHINES = {"i686": 0x014C, "x86_64": 0x8664}


def cross_builds():
    """The two build directories the zip's configuration takes, checked to hold the .exe
    files; skips with the path it looked for when one is missing."""
    if not os.path.exists(CONFIG):
        raise unittest.SkipTest("no zip configuration in this build: %s" % CONFIG)
    with open(CONFIG) as f:
        dirs = re.findall(r'"([^";]+);hwtools;programs;/(\w+)"', f.read())
    if sorted(arch for _, arch in dirs) != sorted(MACHINES):
        raise AssertionError("the zip configuration names %r" % dirs)
    for build, arch in dirs:
        for program in PROGRAMS:
            exe = os.path.join(build, "bin", program + ".exe")
            if not os.path.exists(exe) or not os.path.exists(
                    os.path.join(build, "cmake_install.cmake")):
                raise unittest.SkipTest("the %s cross-build has not been made (%s): "
                                        "tools/test.sh builds it" % (arch, exe))
    return dict((arch, build) for build, arch in dirs)


def pe_machine(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ":
        return None
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return int.from_bytes(data[pe + 4:pe + 6], "little")


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.builds = cross_builds()
        need("cpack")
        cls.dir = tempfile.mkdtemp(prefix="hwtools-zip-")
        try:
            status, out, err = run(["cpack", "--config", CONFIG, "-B", cls.dir], timeout=240)
            if status != 0:
                raise AssertionError("cpack failed:\n%s%s" % (out.decode(), err.decode()))
            cls.zip = os.path.join(cls.dir, TOP + ".zip")
            if not os.path.exists(cls.zip):
                raise AssertionError("no %s among %r" % (cls.zip, os.listdir(cls.dir)))
        except BaseException:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def unpacked(self):
        """The zip unpacked with unzip, as a user would; returns its top folder."""
        need("unzip")
        where = tempfile.mkdtemp(prefix="unzipped-", dir=self.dir)
        status, out, err = run(["unzip", "-q", self.zip, "-d", where])
        self.assertEqual(status, 0, err)
        return os.path.join(where, TOP)

    def test_the_zip_holds_both_builds_and_the_notes(self):
        with zipfile.ZipFile(self.zip) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertIsNone(z.testzip())
        want = sorted(["%s/README.txt" % TOP, "%s/copyright.txt" % TOP] +
                      ["%s/%s/%s.exe" % (TOP, arch, p) for arch in MACHINES for p in PROGRAMS])
        self.assertEqual(names, want)

    def test_each_folder_holds_its_own_kind_of_exe(self):
        top = self.unpacked()
        for arch, machine in MACHINES.items():
            for program in PROGRAMS:
                with self.subTest(arch=arch, program=program):
                    exe = os.path.join(top, arch, program + ".exe")
                    self.assertEqual(pe_machine(exe), machine)
                    # Stripped: smaller than the cross-build's own file, which keeps its
                    # debugging information.
                    built = os.path.join(self.builds[arch], "bin", program + ".exe")
                    self.assertLess(os.path.getsize(exe), os.path.getsize(built))

    def test_the_notes_say_how_to_run_them_and_name_the_ports(self):
        top = self.unpacked()
        with open(os.path.join(top, "README.txt"), "rb") as f:
            data = f.read()
        self.assertNotIn(b"@", data, "a placeholder was left in")
        lines = data.split(b"\r\n")
        self.assertFalse(any(b"\n" in l or b"\r" in l for l in lines), "CR LF line ends only")
        text = data.decode("ascii")
        for needle in ["x86_64", "i686", "COM1", "COM9", "mode COM1: BAUD=9600", "portchat",
                       "conpaint", "inputwatch", "cpuvendor", TOP]:
            self.assertIn(needle, text)
        with open(os.path.join(top, "copyright.txt"), "rb") as f:
            self.assertIn(b"\r\nLicense: ", f.read())

    def test_unpacked_programs_run_under_wine(self):
        import scenario
        from ptysession import machine_vendor
        top = self.unpacked()
        line = ("Vyrobca: %s\r\n" % machine_vendor()).encode()
        runner = scenario.WineRunner("wine-x86_64")
        try:
            for arch in MACHINES:
                with self.subTest(arch=arch):
                    runner.bin = os.path.join(top, arch)
                    status, out, err = scenario.run(runner.program("cpuvendor"), runner.env(),
                                                    timeout=120)
                    # The screen, not Wine's exit status, decides: an .exe Wine cannot run
                    # prints nothing.
                    self.assertEqual(out, line)
            # portchat from the zip on COM1, the prefix's null-modem end: it opens and closes.
            runner.bin = os.path.join(top, "x86_64")
            argv = runner.program("portchat")
            runner.null_modem()
            status, out, err = scenario.run(argv, runner.env(), stdin=b"COM1\r\n0\r\n",
                                            timeout=120)
            self.assertIn(b"Port has been succesfully opened.", out)
            self.assertIn(b"0 - EXIT", out)
        finally:
            runner.close()


if __name__ == "__main__":
    main()
