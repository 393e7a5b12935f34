"""The .deb as a user gets it: built by CPack from this build, checked (control data, file
list, dependencies from the programs' shared libraries, compressed pages, copyright, lintian),
unpacked into a scratch root with dpkg -x, and its programs and pages run from there."""
import gzip
import os
import re
import shutil
import tempfile
import unittest

from packaged import (BUILD, INSTALLED, PROGRAMS, SOURCE, VERSION, InstalledPrograms,
                      gzip_header_problems, main, need, run)

USR = "usr/"


class DebPackage(InstalledPrograms, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "file"):
            need(tool)
        cls.dir = tempfile.mkdtemp(prefix="hwtools-deb-")
        try:
            status, out, err = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                                    "-G", "DEB", "-B", cls.dir], timeout=240)
            if status != 0:
                raise AssertionError("cpack failed:\n%s%s" % (out.decode(), err.decode()))
            debs = [f for f in os.listdir(cls.dir) if f.endswith(".deb")]
            if len(debs) != 1:
                raise AssertionError("cpack made %r" % debs)
            cls.deb = os.path.join(cls.dir, debs[0])
            cls.root = os.path.join(cls.dir, "root")
            status, out, err = run(["dpkg-deb", "-x", cls.deb, cls.root])
            if status != 0:
                raise AssertionError("dpkg-deb -x failed: " + err.decode())
        except BaseException:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        status, out, err = run(["dpkg-deb", "-f", self.deb, name])
        self.assertEqual(status, 0, err)
        return out.decode().strip()

    def test_control_data_names_the_package_and_its_version(self):
        status, arch, _ = run(["dpkg", "--print-architecture"])
        self.assertEqual(os.path.basename(self.deb),
                         "hwtools_%s_%s.deb" % (VERSION, arch.decode().strip()))
        self.assertEqual(self.field("Package"), "hwtools")
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), arch.decode().strip())
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertEqual(self.field("Section"), "utils")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 2, "an extended description")
        for program in PROGRAMS:
            self.assertIn(program, "\n".join(description[1:]))

    def test_dependencies_are_the_packages_of_the_programs_libraries(self):
        # Every shared library a program needs comes from a package the .deb depends on, and
        # every dependency is such a package.
        need("readelf")
        depends = {re.match(r"[^\s(]+", d.strip()).group(0)
                   for d in self.field("Depends").split(",")}
        needed = set()
        for program in PROGRAMS:
            status, out, _ = run(["readelf", "-d", os.path.join(self.bin, program)])
            needed |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.decode()))
        self.assertIn("libc.so.6", needed)
        status, cache, _ = run(["/sbin/ldconfig", "-p"])
        owners = set()
        for soname in sorted(needed):
            paths = re.findall(r"^\s+%s \([^)]*x86-64[^)]*\) => (\S+)$" % re.escape(soname)
                               if os.uname().machine == "x86_64" else
                               r"^\s+%s \([^)]*\) => (\S+)$" % re.escape(soname),
                               cache.decode(), re.M)
            self.assertTrue(paths, "%s is not in the library cache" % soname)
            status, out, _ = run(["dpkg", "-S", os.path.realpath(paths[0])])
            if status != 0:  # /lib is a link to /usr/lib: the package may name either
                status, out, _ = run(["dpkg", "-S", paths[0]])
            self.assertEqual(status, 0, "no package holds %s" % paths[0])
            owner = out.decode().split(":")[0]
            self.assertIn(owner, depends, "%s (%s) is not depended on" % (owner, soname))
            owners.add(owner)
        self.assertEqual(depends, owners)

    def test_files_owners_and_modes(self):
        status, out, _ = run(["dpkg-deb", "-c", self.deb])
        entries = {}
        for line in out.decode().splitlines():
            mode, owner, size, day, time, path = line.split(None, 5)
            entries[path[len("./"):]] = (mode, owner)
        files = sorted(p[len(USR):] for p, (mode, _) in entries.items() if mode[0] == "-")
        self.assertEqual(files, INSTALLED)
        self.assertTrue(all(p.startswith(USR) for p in entries), sorted(entries))
        for path, (mode, owner) in entries.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode[0] == "d" or path.startswith("usr/bin/"):
                    self.assertEqual(mode[1:], "rwxr-xr-x")
                else:
                    self.assertEqual(mode, "-rw-r--r--")

    def test_pages_and_changelog_are_compressed_as_debian_does(self):
        for program in PROGRAMS:
            with self.subTest(page=program):
                path = os.path.join(self.man, "man1", program + ".1.gz")
                with open(path, "rb") as f:
                    data = f.read()
                self.assertEqual(gzip_header_problems(data), [])
                with open(os.path.join(SOURCE, "man", program + ".1"), "rb") as f:
                    self.assertEqual(gzip.decompress(data), f.read())
        with open(os.path.join(self.root, "usr/share/doc/hwtools/changelog.gz"), "rb") as f:
            data = f.read()
        self.assertEqual(gzip_header_problems(data), [])
        first = gzip.decompress(data).decode().splitlines()[0]
        self.assertEqual(first, "hwtools (%s) unstable; urgency=medium" % VERSION)

    def test_copyright_and_readme(self):
        doc = os.path.join(self.root, "usr/share/doc/hwtools")
        for name, source in (("copyright", "packaging/copyright"), ("README.md", "README.md")):
            with open(os.path.join(doc, name), "rb") as got, \
                    open(os.path.join(SOURCE, source), "rb") as want:
                self.assertEqual(got.read(), want.read(), name)
        with open(os.path.join(doc, "copyright")) as f:
            text = f.read()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                        "copyright-format/1.0/\n"))
        self.assertRegex(text, r"\nCopyright: \d{4} ")
        self.assertRegex(text, r"\nLicense: \S+\n")

    def test_programs_are_stripped(self):
        need("readelf")
        for program in PROGRAMS:
            with self.subTest(program=program):
                status, out, _ = run(["readelf", "-S", "-W", os.path.join(self.bin, program)])
                self.assertEqual(status, 0)
                self.assertIn(" .text ", out.decode())
                self.assertNotIn(".debug_", out.decode())
                self.assertNotIn(" .symtab ", out.decode())

    def test_lintian_finds_no_error(self):
        lintian = need("lintian")
        status, out, err = run([lintian, "--pedantic", "--display-info", self.deb], timeout=240)
        tags = [l for l in out.decode().splitlines() if re.match(r"^[EWIPXO]: ", l)]
        # The tags that remain are printed for the record; errors fail the test.
        print("\nlintian:\n  " + "\n  ".join(tags or ["(nothing)"]))
        errors = [t for t in tags if t.startswith("E: ")]
        self.assertEqual(errors, [])
        self.assertNotIn(status, (2,), err.decode())  # 2: lintian itself failed


if __name__ == "__main__":
    main()
