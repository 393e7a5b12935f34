"""The .deb as a user gets it: built by CPack from this build and checked (control data, file
list, dependencies from the programs' shared libraries, compressed pages, copyright, lintian,
apt's simulated install); installed by dpkg into a scratch root, its programs and pages run
from there, and removed again."""
import gzip
import os
import re
import shutil
import tempfile
import unittest

from packaged import (BUILD, INSTALLED, PROGRAMS, SOURCE, VERSION, InstalledPrograms,
                      gzip_header_problems, main, need, run)

USR = "usr/"


_deb = None
_dir = None


def setUpModule():
    """Builds the .deb once for every case, into a directory of its own."""
    global _deb, _dir
    for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "file"):
        need(tool)
    _dir = tempfile.mkdtemp(prefix="hwtools-deb-")
    status, out, err = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                            "-G", "DEB", "-B", _dir], timeout=240)
    if status != 0:
        raise AssertionError("cpack failed:\n%s%s" % (out.decode(), err.decode()))
    debs = [f for f in os.listdir(_dir) if f.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError("cpack made %r" % debs)
    _deb = os.path.join(_dir, debs[0])


def tearDownModule():
    if _dir is not None:
        shutil.rmtree(_dir, ignore_errors=True)


def scratch_root():
    """An empty system for dpkg --root: just the package database's folders."""
    root = tempfile.mkdtemp(prefix="root-", dir=_dir)
    for d in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(root, "var/lib/dpkg", d))
    open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
    return root


def dpkg(root, *args):
    """dpkg on the scratch root. Its dependencies are this machine's, not the scratch root's
    (apt's simulation below checks them), and nothing of the package runs as a script."""
    return run(["dpkg", "--root=" + root, "--force-not-root", "--force-depends",
                "--force-script-chrootless", "--log=/dev/null"] + list(args), timeout=120)


class DebPackage(unittest.TestCase):
    """The package file itself: its control data, files and lintian's verdict."""

    @classmethod
    def setUpClass(cls):
        cls.deb = _deb
        cls.root = os.path.join(_dir, "unpacked")
        status, out, err = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if status != 0:
            raise AssertionError("dpkg-deb -x failed: " + err.decode())
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")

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
                self.assertNotIn(" .comment ", out.decode())

    def test_lintian_finds_no_error(self):
        lintian = need("lintian")
        status, out, err = run([lintian, "--pedantic", "--display-info", self.deb], timeout=240)
        tags = [l for l in out.decode().splitlines() if re.match(r"^[EWIPXO]: ", l)]
        # The tags that remain are printed for the record; errors fail the test.
        print("\nlintian:\n  " + "\n  ".join(tags or ["(nothing)"]))
        errors = [t for t in tags if t.startswith("E: ")]
        self.assertEqual(errors, [])
        self.assertNotIn(status, (2,), err.decode())  # 2: lintian itself failed

    def test_readme_installs_this_package_by_its_name(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        name = os.path.basename(self.deb)
        self.assertIn("apt install ./build/hwtools_%s_" % VERSION, readme)
        self.assertRegex(name, r"^hwtools_%s_[a-z0-9]+\.deb$" % re.escape(VERSION))

    def test_apt_would_install_it_here_with_nothing_else(self):
        # What `apt install ./hwtools_...deb` would do on this machine, simulated: every
        # dependency is met by what the build itself used.
        need("apt-get")
        status, out, err = run(["apt-get", "install", "-s", os.path.abspath(self.deb)],
                               timeout=120, env=dict(os.environ, LANG="C", LC_ALL="C"))
        self.assertEqual(status, 0, err.decode())
        actions = [l for l in out.decode().splitlines() if l.startswith(("Inst ", "Remv "))]
        self.assertEqual(len(actions), 1, actions)
        self.assertTrue(actions[0].startswith("Inst hwtools (%s " % VERSION), actions)


class InstalledWithDpkg(InstalledPrograms, unittest.TestCase):
    """The package installed by dpkg into a scratch root; its programs run from there."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch_root()
        status, out, err = dpkg(cls.root, "-i", _deb)
        if status != 0:
            raise AssertionError("dpkg -i failed:\n%s%s" % (out.decode(), err.decode()))
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")

    def test_dpkg_knows_it_installed_with_every_file_as_packed(self):
        status, out, _ = dpkg(self.root, "-s", "hwtools")
        self.assertIn("Status: install ok installed", out.decode())
        self.assertIn("Version: %s" % VERSION, out.decode())
        status, out, err = dpkg(self.root, "--verify", "hwtools")
        self.assertEqual((status, out, err), (0, b"", b""))
        status, out, _ = dpkg(self.root, "-L", "hwtools")
        files = sorted(p[len("/usr/"):] for p in out.decode().splitlines()
                       if os.path.isfile(os.path.join(self.root, p.lstrip("/"))))
        self.assertEqual(files, INSTALLED)

    def test_removing_it_leaves_nothing(self):
        root = scratch_root()
        status, out, err = dpkg(root, "-i", _deb)
        self.assertEqual(status, 0, err)
        status, out, err = dpkg(root, "--purge", "hwtools")
        self.assertEqual(status, 0, err)
        left = [os.path.relpath(os.path.join(top, f), root)
                for top, dirs, files in os.walk(root) for f in files + dirs]
        self.assertEqual([p for p in left if not p.startswith("var")], [])
        status, out, _ = dpkg(root, "-s", "hwtools")
        self.assertNotEqual(status, 0)


if __name__ == "__main__":
    main()
