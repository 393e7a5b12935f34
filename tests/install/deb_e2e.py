"""The .debs as a user gets them: built by CPack from this build and checked (control data, file
lists, dependencies from each package's programs and scripts, compressed pages, copyright,
lintian, apt's simulated install, no X or cairo below the serial terminal's package); installed
by dpkg into a scratch root, their programs and pages run from there, and removed again."""
import gzip
import os
import re
import shutil
import tempfile
import unittest

from packaged import (BUILD, PACKAGES, SOURCE, VERSION, InstalledPrograms, InstalledSerial,
                      gzip_header_problems, main, need, package_files, run)

USR = "usr/"
# What a headless machine must not get with the serial terminal.
GRAPHICAL = re.compile(r"^(libx11-|libxi6|libxdamage|libxext|libxcb|libcairo|libwayland|"
                       r"libgl|libegl|libgtk|libpixman|libfontconfig|libfreetype)")


_debs = {}
_dir = None


def setUpModule():
    """Builds the .debs once for every case, into a directory of their own."""
    global _dir
    for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "file"):
        need(tool)
    _dir = tempfile.mkdtemp(prefix="hwtools-deb-")
    status, out, err = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                            "-G", "DEB", "-B", _dir], timeout=240)
    if status != 0:
        raise AssertionError("cpack failed:\n%s%s" % (out.decode(), err.decode()))
    debs = sorted(f for f in os.listdir(_dir) if f.endswith(".deb"))
    status, arch, _ = run(["dpkg", "--print-architecture"])
    want = sorted("%s_%s_%s.deb" % (p, VERSION, arch.decode().strip()) for p in PACKAGES)
    if debs != want:
        raise AssertionError("cpack made %r, not %r" % (debs, want))
    for package in PACKAGES:
        _debs[package] = os.path.join(_dir, [d for d in debs if d.startswith(package + "_")][0])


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


def field(deb, name):
    status, out, err = run(["dpkg-deb", "-f", deb, name])
    if status != 0:
        raise AssertionError(err.decode())
    return out.decode().strip()


def depends(deb):
    """The package names a .deb depends on."""
    return {re.match(r"[^\s(]+", d.strip()).group(0)
            for d in field(deb, "Depends").split(",") if d.strip()}


def library_owners(test, programs):
    """The packages holding the shared libraries that the ELF programs need (NEEDED)."""
    needed = set()
    for program in programs:
        status, out, _ = run(["readelf", "-d", program])
        needed |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.decode()))
    test.assertIn("libc.so.6", needed)
    status, cache, _ = run(["/sbin/ldconfig", "-p"])
    owners = set()
    for soname in sorted(needed):
        paths = re.findall(r"^\s+%s \([^)]*x86-64[^)]*\) => (\S+)$" % re.escape(soname)
                           if os.uname().machine == "x86_64" else
                           r"^\s+%s \([^)]*\) => (\S+)$" % re.escape(soname),
                           cache.decode(), re.M)
        test.assertTrue(paths, "%s is not in the library cache" % soname)
        status, out, _ = run(["dpkg", "-S", os.path.realpath(paths[0])])
        if status != 0:  # /lib is a link to /usr/lib: the package may name either
            status, out, _ = run(["dpkg", "-S", paths[0]])
        test.assertEqual(status, 0, "no package holds %s" % paths[0])
        owners.add(out.decode().split(":")[0])
    return owners


class DebPackage:
    """One package file itself: its control data, files and contents. A subclass names it."""

    package = None

    @classmethod
    def setUpClass(cls):
        cls.deb = _debs[cls.package]
        cls.root = os.path.join(_dir, "unpacked-" + cls.package)
        status, out, err = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if status != 0:
            raise AssertionError("dpkg-deb -x failed: " + err.decode())
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")
        cls.commands = PACKAGES[cls.package]

    def field(self, name):
        return field(self.deb, name)

    def elf(self):
        """The package's commands that are ELF programs, as paths in the unpacked tree."""
        paths = [os.path.join(self.bin, c) for c in self.commands]
        elf = []
        for path in paths:
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    elf.append(path)
        return elf

    def test_control_data_names_the_package_and_its_version(self):
        status, arch, _ = run(["dpkg", "--print-architecture"])
        self.assertEqual(os.path.basename(self.deb),
                         "%s_%s_%s.deb" % (self.package, VERSION, arch.decode().strip()))
        self.assertEqual(self.field("Package"), self.package)
        self.assertEqual(self.field("Source"), "hwtools")
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), arch.decode().strip())
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertEqual(self.field("Section"), "utils")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 2, "an extended description")
        for command in self.commands:
            self.assertIn(command, "\n".join(description[1:]))

    def test_dependencies_are_what_the_commands_need(self):
        # Every shared library a program needs comes from a package this one depends on, a
        # script's interpreter too, and every dependency is such a package.
        need("readelf")
        elf = self.elf()
        owners = library_owners(self, elf)
        for path in sorted(set(os.path.join(self.bin, c) for c in self.commands) - set(elf)):
            with open(path, "rb") as f:
                interpreter = f.readline().decode().strip()
            self.assertRegex(interpreter, r"^#!/usr/bin/python3$", path)
            owners.add("python3")
        self.assertEqual(depends(self.deb), owners)

    def test_files_owners_and_modes(self):
        status, out, _ = run(["dpkg-deb", "-c", self.deb])
        entries = {}
        for line in out.decode().splitlines():
            mode, owner, size, day, time, path = line.split(None, 5)
            entries[path[len("./"):]] = (mode, owner)
        files = sorted(p[len(USR):] for p, (mode, _) in entries.items() if mode[0] == "-")
        self.assertEqual(files, package_files(self.package))
        self.assertTrue(all(p.startswith(USR) for p in entries), sorted(entries))
        for path, (mode, owner) in entries.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode[0] == "d" or path.startswith("usr/bin/"):
                    self.assertEqual(mode[1:], "rwxr-xr-x")
                else:
                    self.assertEqual(mode, "-rw-r--r--")

    def test_pages_and_changelog_are_compressed_as_debian_does(self):
        for command in self.commands:
            with self.subTest(page=command):
                path = os.path.join(self.man, "man1", command + ".1.gz")
                with open(path, "rb") as f:
                    data = f.read()
                self.assertEqual(gzip_header_problems(data), [])
                with open(os.path.join(SOURCE, "man", command + ".1"), "rb") as f:
                    self.assertEqual(gzip.decompress(data), f.read())
        doc = os.path.join(self.root, "usr/share/doc", self.package)
        with open(os.path.join(doc, "changelog.gz"), "rb") as f:
            data = f.read()
        self.assertEqual(gzip_header_problems(data), [])
        first = gzip.decompress(data).decode().splitlines()[0]
        self.assertEqual(first, "hwtools (%s) unstable; urgency=medium" % VERSION)

    def test_copyright(self):
        doc = os.path.join(self.root, "usr/share/doc", self.package)
        notes = [("copyright", "packaging/copyright")]
        if self.package == "hwtools":
            notes.append(("README.md", "README.md"))
        for name, source in notes:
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
        for program in self.elf():
            with self.subTest(program=program):
                status, out, _ = run(["readelf", "-S", "-W", program])
                self.assertEqual(status, 0)
                self.assertIn(" .text ", out.decode())
                self.assertNotIn(".debug_", out.decode())
                self.assertNotIn(" .symtab ", out.decode())
                self.assertNotIn(" .comment ", out.decode())


class SerialPackage(DebPackage, unittest.TestCase):
    package = "hwtools"

    def test_suggests_the_x11_package_and_pulls_no_graphical_library(self):
        # A headless install: nothing the serial terminal's package depends on, directly or
        # below, is X, Wayland or cairo; the picture programs are only suggested.
        self.assertEqual(self.field("Suggests"), "hwtools-x11")
        self.assertEqual(self.field("Recommends"), "")
        need("apt-cache")
        status, out, err = run(["apt-cache", "depends", "--recurse", "--no-recommends",
                                "--no-suggests", "--no-conflicts", "--no-breaks",
                                "--no-replaces", "--no-enhances", "--no-pre-depends"] +
                               sorted(depends(self.deb)), timeout=120,
                               env=dict(os.environ, LANG="C", LC_ALL="C"))
        self.assertEqual(status, 0, err.decode())
        below = {l.strip() for l in out.decode().splitlines() if not l.startswith(" ")}
        self.assertIn("libc6", below)
        self.assertEqual(sorted(p for p in below if GRAPHICAL.match(p)), [])


class X11Package(DebPackage, unittest.TestCase):
    package = "hwtools-x11"

    def test_depends_on_x_and_cairo(self):
        self.assertTrue({"libx11-6", "libcairo2"} <= depends(self.deb), depends(self.deb))


class BothPackages(unittest.TestCase):
    def test_lintian_finds_no_error(self):
        lintian = need("lintian")
        status, out, err = run([lintian, "--pedantic", "--display-info"] + sorted(_debs.values()),
                               timeout=240)
        tags = [l for l in out.decode().splitlines() if re.match(r"^[EWIPXO]: ", l)]
        # The tags that remain are printed for the record; errors fail the test.
        print("\nlintian:\n  " + "\n  ".join(tags or ["(nothing)"]))
        errors = [t for t in tags if t.startswith("E: ")]
        self.assertEqual(errors, [])
        self.assertNotIn(status, (2,), err.decode())  # 2: lintian itself failed

    def test_readme_installs_these_packages_by_their_names(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        for package in PACKAGES:
            name = "./build/%s_%s_amd64.deb" % (package, VERSION)
            self.assertTrue(name in readme, "the README does not install " + name)

    def test_apt_would_install_them_here_with_nothing_else(self):
        # What `apt install ./hwtools_...deb ./hwtools-x11_...deb` would do on this machine,
        # simulated: every dependency is met by what the build itself used.
        need("apt-get")
        status, out, err = run(["apt-get", "install", "-s"] + sorted(_debs.values()),
                               timeout=120, env=dict(os.environ, LANG="C", LC_ALL="C"))
        self.assertEqual(status, 0, err.decode())
        actions = sorted(l.split(" (")[0] for l in out.decode().splitlines()
                         if l.startswith(("Inst ", "Remv ")))
        self.assertEqual(actions, sorted("Inst " + p for p in PACKAGES), out.decode())


class InstalledWithDpkg(InstalledPrograms, unittest.TestCase):
    """Both packages installed by dpkg into a scratch root; their programs run from there."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch_root()
        status, out, err = dpkg(cls.root, "-i", *sorted(_debs.values()))
        if status != 0:
            raise AssertionError("dpkg -i failed:\n%s%s" % (out.decode(), err.decode()))
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")

    def test_dpkg_knows_it_installed_them_with_every_file_as_packed(self):
        for package in PACKAGES:
            with self.subTest(package=package):
                status, out, _ = dpkg(self.root, "-s", package)
                self.assertIn("Status: install ok installed", out.decode())
                self.assertIn("Version: %s" % VERSION, out.decode())
                status, out, err = dpkg(self.root, "--verify", package)
                self.assertEqual((status, out, err), (0, b"", b""))
                status, out, _ = dpkg(self.root, "-L", package)
                files = sorted(p[len("/usr/"):] for p in out.decode().splitlines()
                               if os.path.isfile(os.path.join(self.root, p.lstrip("/"))))
                self.assertEqual(files, package_files(package))

    def test_removing_them_leaves_nothing(self):
        root = scratch_root()
        status, out, err = dpkg(root, "-i", *sorted(_debs.values()))
        self.assertEqual(status, 0, err)
        status, out, err = dpkg(root, "--purge", *sorted(PACKAGES))
        self.assertEqual(status, 0, err)
        left = [os.path.relpath(os.path.join(top, f), root)
                for top, dirs, files in os.walk(root) for f in files + dirs]
        self.assertEqual([p for p in left if not p.startswith("var")], [])
        for package in PACKAGES:
            status, out, _ = dpkg(root, "-s", package)
            self.assertNotEqual(status, 0)


class SerialTerminalAlone(InstalledSerial, unittest.TestCase):
    """The serial terminal's package alone, as on a headless machine: its commands run."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch_root()
        status, out, err = dpkg(cls.root, "-i", _debs["hwtools"])
        if status != 0:
            raise AssertionError("dpkg -i failed:\n%s%s" % (out.decode(), err.decode()))
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.man = os.path.join(cls.root, "usr/share/man")

    def test_it_holds_its_own_commands_alone(self):
        self.assertEqual(sorted(os.listdir(self.bin)), PACKAGES["hwtools"])


if __name__ == "__main__":
    main()
