"""The README's "Building" and "Installing" commands, run as written by a user: each case in a
fresh copy of the tree (the files a clone of it holds) in a folder only its owner may enter,
with a scratch home. Every command shown there is run by one case below (COMMANDS says which);
one that would change this machine (apt, adduser) is run as apt's simulation, or in a private
mount namespace over copies of the user databases."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from packaged import PACKAGES, PROGRAMS, SOURCE, VERSION, main, need, run

README = os.path.join(SOURCE, "README.md")
JOBS = os.environ.get("HWTOOLS_README_JOBS", "4")
# What a user may add to a build; it must still build (warnings are not errors by default).
EXTRA_WARNINGS = "-Wall -Wextra -Wshadow -Wconversion -Wcast-qual"
FEATURES = ["X11", "XI2", "XDAMAGE", "XTST", "XRES", "CAIRO", "ICONV"]


def readme_commands(sections=("Building", "Installing")):
    """The shell commands of the README's code blocks in those sections, as written: a line
    continued with a backslash joined to the next, a comment after the command dropped."""
    with open(README) as f:
        text = f.read()
    commands = []
    for name in sections:
        body = re.search(r"^## %s\n(.*?)(?=^## )" % re.escape(name), text, re.M | re.S).group(1)
        lines = [l[4:] for l in body.split("\n") if l.startswith("    ")]
        joined = []
        for line in lines:
            if joined and joined[-1].endswith("\\"):
                joined[-1] = joined[-1][:-1].rstrip() + " " + line.strip()
            else:
                joined.append(line)
        commands += [re.sub(r"\s{2,}#.*$", "", l).strip() for l in joined]
    return [c for c in commands if c]


def block_of(first):
    """The README's code block (its lines as written, continuations kept) that begins with
    the command `first`."""
    with open(README) as f:
        text = f.read()
    for block in re.findall(r"(?:^    .*\n)+", text, re.M):
        lines = [l[4:] for l in block.splitlines()]
        if lines[0].startswith(first):
            return "\n".join(re.sub(r"\s{2,}#.*$", "", l) for l in lines) + "\n"
    raise AssertionError("no block of the README begins with %r" % first)


# Each command of "Building" and "Installing", and the case that runs it. A command added to
# either section without a case here fails test_every_command_is_run.
FULL_APT = ("sudo apt install cmake ninja-build g++ pkg-config libx11-dev libxi-dev "
            "libxdamage-dev libxtst-dev libxres-dev libcairo2-dev libgtest-dev libgmock-dev")
MINIMAL_APT = "sudo apt install cmake ninja-build g++"
DEFAULT = "cmake -S . -B build -G Ninja && cmake --build build"
MINIMAL = "cmake -S . -B build -G Ninja -DHWTOOLS_TESTS=OFF && cmake --build build"
WIN32 = ("cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake && "
         "cmake --build build-win32")
WIN64 = ("cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake && "
         "cmake --build build-win64")
RELEASE = "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build"
INSTALL = "cmake --install build --prefix ~/.local --strip"
MAN = "man portchat"
CPACK = "cpack --config build/CPackConfig.cmake -B build"
APT_BOTH = ("sudo apt install ./build/hwtools_%s_amd64.deb ./build/hwtools-x11_%s_amd64.deb"
            % (VERSION, VERSION))
APT_REMOVE = "sudo apt remove hwtools hwtools-x11"
EXPORT = "export DEB_BUILD_MAINT_OPTIONS=hardening=+all"
HARDENED = ('CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" '
            'LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" cmake -S . -B build-deb -G Ninja '
            '-DCMAKE_BUILD_TYPE=None -DHWTOOLS_TESTS=OFF')
HARDENED_PACK = "cmake --build build-deb && cpack --config build-deb/CPackConfig.cmake -B build-deb"
ZIP = "cmake --build build --target package_windows"
DIALOUT = "sudo adduser $USER dialout"
# The cross-builds, each with the compiler that names its machine and what readelf calls it.
CROSS = {arch: ("cmake -S . -B build-%s -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-%s.cmake && "
                "cmake --build build-%s" % (arch, arch, arch), compiler, machine)
         for arch, compiler, machine in [("aarch64", "aarch64-linux-gnu-g++", "AArch64"),
                                         ("armhf", "arm-linux-gnueabihf-g++", "ARM"),
                                         ("riscv64", "riscv64-linux-gnu-g++", "RISC-V")]}
CROSS_TESTS = "ctest --test-dir build-aarch64 -E '^(e2e|scenario|install)[.]'"
COMMANDS = {
    FULL_APT: "Readme.test_package_lists",
    MINIMAL_APT: "Readme.test_package_lists",
    MINIMAL: "MinimalBuild",
    DEFAULT: "DefaultBuild",
    WIN32: "WindowsBuilds",
    WIN64: "WindowsBuilds",
    RELEASE: "Installing",
    INSTALL: "Installing",
    MAN: "Installing",
    CPACK: "Installing",
    APT_BOTH: "Installing (apt's simulation)",
    APT_REMOVE: "Installing (apt's simulation)",
    EXPORT: "HardenedPackage",
    HARDENED: "HardenedPackage",
    HARDENED_PACK: "HardenedPackage",
    ZIP: "WindowsBuilds",
    DIALOUT: "Readme.test_dialout (a private mount namespace)",
    CROSS_TESTS: "CrossBuilds",
}
COMMANDS.update((command, "CrossBuilds") for command, _, _ in CROSS.values())


def fresh_tree(test):
    """A copy of the tree as a clone of it holds it (git's tracked and unignored files, none of
    its build folders) in a new `mktemp -d` folder, mode 0700; removed when the test ends."""
    top = tempfile.mkdtemp(prefix="hwtools-clone-")
    test.addCleanup(shutil.rmtree, top, True)
    tree = os.path.join(top, "hwtools")
    status, out, err = run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                            "--exclude-standard"])
    if status != 0:
        raise unittest.SkipTest("the source is no git checkout: %s" % err.decode().strip())
    for name in out.decode().split("\0"):
        if not name or not os.path.lexists(os.path.join(SOURCE, name)):
            continue  # deleted in the work tree and not yet committed
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, name), os.path.join(tree, name), follow_symlinks=False)
    test.assertEqual(os.stat(top).st_mode & 0o777, 0o700)
    return tree


def user_env(test):
    """The environment of a user with a scratch home; ninja's jobs bounded, the locale kept."""
    home = tempfile.mkdtemp(prefix="hwtools-home-")
    test.addCleanup(shutil.rmtree, home, True)
    env = {k: v for k, v in os.environ.items()
           if k in ("PATH", "LANG", "LC_ALL", "TERM", "USER", "LOGNAME", "TMPDIR")}
    env.update(HOME=home, CMAKE_BUILD_PARALLEL_LEVEL=JOBS, MANPAGER="cat", PAGER="cat",
               MANWIDTH="80")
    return env


def shell(test, tree, env, script, timeout=1500, ok=True):
    """Runs README lines with bash in the tree, as a user pastes them; returns (status, output)."""
    r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=tree, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    out = r.stdout.decode(errors="replace")
    if ok:
        test.assertEqual(r.returncode, 0, "%s\n...\n%s" % (script, out[-4000:]))
    return r.returncode, out


def as_root(command):
    """A README command as root runs it: sudo adds nothing (and may not be installed)."""
    return re.sub(r"^sudo ", "", command) if os.getuid() == 0 else command


def feature_table(test, output):
    """configure's table of optional libraries: name -> (found, package, what lacks)."""
    rows = dict((name, (state == "found", package, lacking.strip()))
                for name, state, package, lacking in re.findall(
                    r"^-- {3}(\w+) +(found|MISSING) +(\S+) *(.*)$", output, re.M))
    test.assertEqual(sorted(rows), sorted(FEATURES), output[-3000:])
    return rows


def no_werror(test, build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        test.assertNotIn("-Werror", f.read())


class Readme(unittest.TestCase):
    def test_every_command_is_run(self):
        written = readme_commands()
        self.assertEqual(sorted(set(written) - set(COMMANDS)), [],
                         "README commands that no case runs")
        self.assertEqual(sorted(set(COMMANDS) - set(written)), [],
                         "cases for commands the README no longer gives")
        self.assertEqual(sum(1 for c in readme_commands(
            [s for s in ("Building", "Installing", "portchat")]) if "dialout" in c), 1,
            "one command for joining dialout")

    def test_package_lists(self):
        # Both lines name packages apt knows and would install here; the full one every
        # optional library's package that configure's table names, and CI installs them all.
        need("apt-get")
        for line in (FULL_APT, MINIMAL_APT):
            with self.subTest(line=line):
                packages = line.split()[3:]
                status, out, err = run(["apt-get", "install", "-s"] + packages, timeout=120,
                                       env=dict(os.environ, LANG="C", LC_ALL="C"))
                self.assertEqual(status, 0, err.decode())
        with open(os.path.join(SOURCE, "cmake/dependencies.cmake")) as f:
            named = set(re.findall(r"^hwtools_feature\(\w+ \S+ (\S+)", f.read(), re.M))
        full = set(FULL_APT.split()[3:])
        self.assertEqual(sorted(named - full - {"libc6-dev"}), [])
        with open(os.path.join(SOURCE, "tools/test-packages.txt")) as f:
            listed = set(l.strip() for l in f if l.strip() and not l.startswith("#"))
        self.assertEqual(sorted(full - listed), [])

    def test_dialout(self):
        # As written, as root, in a private mount namespace where /etc is an overlay whose
        # changes go to a scratch folder: the user is then in dialout there, and nothing
        # changed here.
        if os.getuid() != 0:
            self.skipTest("joining a group needs root (run as root to check it here)")
        for tool in ("unshare", "adduser"):
            need(tool)
        user = "hwtools-test"
        try:
            import pwd
            pwd.getpwnam(user)
        except KeyError:
            self.skipTest("no user %s to join (tools/test.sh makes it)" % user)
        scratch = tempfile.mkdtemp(prefix="hwtools-etc-")
        self.addCleanup(shutil.rmtree, scratch, True)
        os.mkdir(os.path.join(scratch, "upper"))
        os.mkdir(os.path.join(scratch, "work"))
        with open("/etc/group") as f:
            before = f.read()
        overlay = ("mount --make-rprivate / && mount -t overlay overlay -o lowerdir=/etc,"
                   "upperdir=%s/upper,workdir=%s/work /etc" % (scratch, scratch))
        r = subprocess.run(["unshare", "-m", "bash", "-e", "-c", overlay + " && " +
                            as_root(DIALOUT) + " && id -nG " + user],
                           env=dict(os.environ, USER=user), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        out = r.stdout.decode(errors="replace")
        if r.returncode != 0 and ("unshare" in out or "mount" in out) and "ermission" in out:
            self.skipTest("no private mount namespace with an overlay here: %s" % out.strip())
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("dialout", out.strip().split("\n")[-1].split(), out)
        with open("/etc/group") as f:
            self.assertEqual(f.read(), before, "the machine's own groups changed")

    def test_license_and_changelog(self):
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.read()
        self.assertTrue(licence.startswith("Copyright 2026 the hwtools developers\n"), licence)
        with open(os.path.join(SOURCE, "packaging/copyright")) as f:
            expat = f.read().split("License: Expat\n")[-1]
        # The same text as the package's notice gives, there indented and with "." lines.
        text = "\n".join(l[1:] if l != " ." else "" for l in expat.strip("\n").split("\n"))
        self.assertEqual(re.sub(r"\s+", " ", licence.split("\n", 2)[2]),
                         re.sub(r"\s+", " ", text) + " ")
        with open(os.path.join(SOURCE, "CHANGELOG.md")) as f:
            changelog = f.read()
        self.assertRegex(changelog, r"\n## %s \(\d{4}-\d\d-\d\d\)\n" % re.escape(VERSION))
        with open(README) as f:
            self.assertRegex(f.read(), r"\n## Reporting problems\n\n[^\n]*issue tracker")


class DefaultBuild(unittest.TestCase):
    """The first build a user makes."""

    def test_default_build(self):
        tree, env = fresh_tree(self), user_env(self)
        status, out = shell(self, tree, env, DEFAULT)
        rows = feature_table(self, out)
        self.assertTrue(all(found for found, _, _ in rows.values()), rows)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(tree, "build/bin", program), os.X_OK))
        no_werror(self, os.path.join(tree, "build"))
        # Again: nothing fails, and the build still ends well.
        status, out = shell(self, tree, env, DEFAULT)
        self.assertNotIn("FAILED", out)


class WindowsBuilds(unittest.TestCase):
    """Both Windows builds, and their zip made from the native build folder beside them."""

    def test_windows_builds_and_zip(self):
        for compiler in ("i686-w64-mingw32-g++-posix", "x86_64-w64-mingw32-g++-posix"):
            if not shutil.which(compiler):
                self.skipTest("%s is not installed (g++-mingw-w64)" % compiler)
        tree, env = fresh_tree(self), user_env(self)
        shell(self, tree, env, WIN32)
        shell(self, tree, env, WIN64)
        # The native build folder the zip target lives in: configured as "Building" does.
        shell(self, tree, env, DEFAULT.split(" && ")[0])
        shell(self, tree, env, ZIP)
        zip_path = os.path.join(tree, "build/hwtools-%s-windows.zip" % VERSION)
        self.assertTrue(os.path.exists(zip_path), os.listdir(os.path.join(tree, "build")))
        import zipfile
        with zipfile.ZipFile(zip_path) as z:
            names = set(z.namelist())
        for arch in ("i686", "x86_64"):
            for program in PROGRAMS:
                self.assertIn("hwtools-%s-windows/%s/%s.exe" % (VERSION, arch, program), names)


class CrossBuilds(unittest.TestCase):
    """The three cross-builds in one tree, each giving programs for its own machine, and the
    64-bit ARM unit tests run under user-mode emulation as the README shows."""

    def test_cross_builds_and_their_unit_tests(self):
        for _, compiler, _ in CROSS.values():
            if not shutil.which(compiler):
                self.skipTest("%s is not installed (tools/cross-build.sh --install)" % compiler)
        need("qemu-aarch64-static")
        tree, env = fresh_tree(self), user_env(self)
        for arch, (command, _, machine) in CROSS.items():
            with self.subTest(arch=arch):
                shell(self, tree, env, command)
                for program in PROGRAMS:
                    status, header, _ = run(["readelf", "-h",
                                             os.path.join(tree, "build-%s/bin" % arch, program)])
                    self.assertEqual(status, 0, program)
                    self.assertRegex(header.decode(), r"Machine:\s+%s" % re.escape(machine))
        status, out = shell(self, tree, env, CROSS_TESTS)
        self.assertRegex(out, r"100% tests passed, 0 tests failed out of [1-9]")


class MinimalBuild(unittest.TestCase):
    def test_minimal_build_and_without_the_optional_libraries(self):
        tree, env = fresh_tree(self), user_env(self)
        shell(self, tree, env, MINIMAL)
        # The same build where none of the optional libraries is found, as on a machine with
        # only the minimal packages: the programs build, and the table says what they lack.
        status, out = shell(self, tree, env, "cmake -S . -B build -G Ninja -DHWTOOLS_TESTS=OFF "
                            "-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON "
                            "-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON && cmake --build build")
        rows = feature_table(self, out)
        for name in ("X11", "XI2", "XDAMAGE", "CAIRO"):
            found, package, lacking = rows[name]
            self.assertFalse(found, name)
            self.assertRegex(package, r"^lib[\w.+-]+-dev$")
            self.assertTrue(lacking, "%s: nothing said of what is lacking" % name)
        for program in PROGRAMS:
            path = os.path.join(tree, "build/bin", program)
            status, needed, _ = run(["readelf", "-d", path])
            self.assertNotIn(b"libX11", needed, program)
            self.assertNotIn(b"libcairo", needed, program)


class BuildTypes(unittest.TestCase):
    """Each build type, with extra warnings a user may add: it builds, warnings or not."""

    def build(self, build_type):
        tree, env = fresh_tree(self), user_env(self)
        env["CXXFLAGS"] = EXTRA_WARNINGS
        shell(self, tree, env, "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=%s && "
                               "cmake --build build" % build_type)
        no_werror(self, os.path.join(tree, "build"))
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(tree, "build/bin", program), os.X_OK))

    def test_minsizerel(self):
        self.build("MinSizeRel")

    def test_relwithdebinfo(self):
        self.build("RelWithDebInfo")

    def test_debug(self):
        self.build("Debug")


class Installing(unittest.TestCase):
    """"Installing" line by line: the Release build, the install into ~/.local and its page,
    the .debs, apt's simulation of their install and removal; then a build that fails is
    neither installed nor packaged."""

    def installed_status(self, debs):
        """A copy of dpkg's status file with the packages in it as installed."""
        root = tempfile.mkdtemp(prefix="hwtools-root-")
        self.addCleanup(shutil.rmtree, root, True)
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(root, "var/lib/dpkg", d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        status, out, err = run(["dpkg", "--root=" + root, "--force-not-root", "--force-depends",
                                "--force-script-chrootless", "--log=/dev/null", "-i"] + debs,
                               timeout=120)
        self.assertEqual(status, 0, err.decode())
        combined = os.path.join(root, "status")
        with open("/var/lib/dpkg/status") as system, \
                open(os.path.join(root, "var/lib/dpkg/status")) as ours, \
                open(combined, "w") as f:
            f.write(system.read().rstrip("\n") + "\n\n" + ours.read())
        return combined

    def test_release_build_install_and_packages(self):
        for tool in ("cpack", "dpkg-shlibdeps", "man"):
            need(tool)
        tree, env = fresh_tree(self), user_env(self)
        shell(self, tree, env, RELEASE)
        shell(self, tree, env, INSTALL)
        home = env["HOME"]
        for program in PROGRAMS + ["nullmodem"]:
            self.assertTrue(os.access(os.path.join(home, ".local/bin", program), os.X_OK))
        # man finds the page from PATH, as a user who has ~/.local/bin on it.
        path_env = dict(env, PATH=os.path.join(home, ".local/bin") + ":" + env["PATH"])
        status, out = shell(self, tree, path_env, MAN)
        self.assertTrue(out.startswith("PORTCHAT(1)"), out[:200])
        shell(self, tree, env, CPACK)
        debs = sorted(os.path.basename(p) for p in glob.glob(os.path.join(tree, "build/*.deb")))
        status, arch, _ = run(["dpkg", "--print-architecture"])
        arch = arch.decode().strip()
        self.assertEqual(debs, sorted("%s_%s_%s.deb" % (p, VERSION, arch) for p in PACKAGES))
        if need("apt-get") and arch == "amd64":
            simulated = env.copy()
            simulated.update(LANG="C", LC_ALL="C")
            status, out = shell(self, tree, simulated, as_root(APT_BOTH).replace(
                "apt install", "apt-get install -s"))
            self.assertEqual(sorted(re.findall(r"^Inst (\S+)", out, re.M)), sorted(PACKAGES), out)
            # The removal, simulated on this machine's package database with the two packages
            # added as dpkg records them once installed (into a scratch root).
            status_file = self.installed_status(sorted(glob.glob(os.path.join(tree,
                                                                              "build/*.deb"))))
            status, out = shell(self, tree, simulated, as_root(APT_REMOVE).replace(
                "apt remove", "apt-get remove -s -o Dir::State::status=" + status_file))
            self.assertEqual(sorted(re.findall(r"^Remv (\S+)", out, re.M)), sorted(PACKAGES), out)
        # A change that breaks the build: cmake --install, cpack and the package target all
        # refuse, and no package is written from the older programs left in the build.
        for deb in glob.glob(os.path.join(tree, "build/*.deb")):
            os.unlink(deb)
        with open(os.path.join(tree, "portchat/main.cpp"), "a") as f:
            f.write("\nthis does not compile;\n")
        status, out = shell(self, tree, env, "cmake --build build", ok=False)
        self.assertNotEqual(status, 0, out[-2000:])
        for command, says in ((CPACK, "run cmake --build"), (INSTALL, "run cmake --build"),
                              ("cmake --build build --target package", "build stopped")):
            with self.subTest(command=command):
                status, out = shell(self, tree, env, command, ok=False)
                self.assertNotEqual(status, 0, out[-2000:])
                self.assertIn(says, re.sub(r"\s+", " ", out))
                self.assertEqual(glob.glob(os.path.join(tree, "build/*.deb")), [])


class HardenedPackage(unittest.TestCase):
    def test_dpkg_buildflags_route(self):
        for tool in ("dpkg-buildflags", "cpack", "lintian"):
            need(tool)
        tree, env = fresh_tree(self), user_env(self)
        env.pop("CXXFLAGS", None)
        block = block_of(EXPORT)
        self.assertIn(HARDENED_PACK, block)
        shell(self, tree, env, block)
        debs = sorted(glob.glob(os.path.join(tree, "build-deb/*.deb")))
        self.assertEqual(len(debs), len(PACKAGES), debs)
        status, out, err = run(["lintian", "--pedantic", "--display-info"] + debs, timeout=300)
        tags = out.decode()
        self.assertNotIn("E: ", tags)
        self.assertNotIn("hardening-no-", tags)


if __name__ == "__main__":
    main()
