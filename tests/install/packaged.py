"""What the installed tree, the .deb and the zip must hold, and the checks they share."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
BUILD = os.environ.get("HWTOOLS_BUILD", os.path.join(SOURCE, "build"))
VERSION = os.environ.get("HWTOOLS_VERSION", "")
PROGRAMS = ["conpaint", "cpuvendor", "inputwatch", "portchat"]
# The commands installed: the programs and the virtual null-modem (a script).
COMMANDS = sorted(PROGRAMS + ["nullmodem"])
SKIPPED = 77  # what CTest is told to report as a skipped test

# The packages and their commands: the serial terminal's needs no X or cairo.
PACKAGES = {"hwtools": ["cpuvendor", "nullmodem", "portchat"],
            "hwtools-x11": ["conpaint", "inputwatch"]}


def package_files(package):
    """Every file a package installs, relative to its prefix."""
    docs = ["copyright", "changelog.gz"] + (["README.md"] if package == "hwtools" else [])
    return sorted(["bin/" + c for c in PACKAGES[package]] +
                  ["share/man/man1/%s.1.gz" % c for c in PACKAGES[package]] +
                  ["share/doc/%s/%s" % (package, f) for f in docs])


# Every file an installation holds, relative to its prefix: nothing else (no tests, benchmarks
# or tools) may be there.
INSTALLED = sorted(sum((package_files(p) for p in PACKAGES), []))


def need(tool):
    """The path of a command the test needs; skips the test, naming it, when it is missing."""
    path = shutil.which(tool)
    if path is None:
        raise unittest.SkipTest("%s is not installed (tools/test-packages.txt lists it)" % tool)
    return path


def run(argv, stdin=b"", timeout=120, env=None, cwd=None):
    """Runs a command to its end; returns (status, stdout, stderr) as bytes."""
    r = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout, env=env, cwd=cwd)
    return r.returncode, r.stdout, r.stderr


def files_under(root):
    """The regular files and links under root, as sorted relative paths."""
    found = []
    for top, dirs, files in os.walk(root):
        for f in files:
            found.append(os.path.relpath(os.path.join(top, f), root))
    return sorted(found)


def gzip_header_problems(data):
    """What in a .gz file's header differs from `gzip -9n`: no name, no time, best compression."""
    problems = []
    if data[:3] != b"\x1f\x8b\x08":
        return ["not a deflate-compressed gzip file"]
    flags, mtime, xfl = data[3], int.from_bytes(data[4:8], "little"), data[8]
    if flags & 0x08:
        problems.append("the file's name is recorded")
    if mtime != 0:
        problems.append("a time is recorded (%d)" % mtime)
    if xfl != 2:
        problems.append("not compressed at the best level (XFL %d)" % xfl)
    return problems


def man_text(page, env_extra=None):
    """`man -l PAGE` as a user reads it, 80 columns wide, without a pager or highlighting, in
    the caller's locale (a dash is "—" in a UTF-8 one, "--" in C); returns (status, text,
    warnings)."""
    need("man")
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat")
    env.pop("MAN_KEEP_FORMATTING", None)
    env.update(env_extra or {})
    status, out, err = run(["man", "--warnings", "-l", page], env=env, timeout=60)
    return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def scratch(test, prefix):
    """A temporary directory removed when the test ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, path, True)
    return path


def main():
    """Runs the script's cases; ends with SKIPPED when every case was skipped, so that a test
    that could not run shows as skipped, not as passed."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped and len(result.skipped) >= result.testsRun else 0)


class InstalledSerial:
    """Cases run on an installed tree of the serial terminal's package: `self.bin` holds the
    commands, `self.man` the manual pages (man1/*.1.gz below it). The class that mixes this in
    sets both in setUpClass; `pages` names the pages it holds."""

    bin = None
    man = None
    pages = PACKAGES["hwtools"]

    def installed(self, program):
        path = os.path.join(self.bin, program)
        self.assertTrue(os.access(path, os.X_OK), "%s is not installed as a program" % path)
        return path

    def test_installed_cpuvendor_prints_its_line(self):
        from ptysession import machine_vendor
        status, out, err = run([self.installed("cpuvendor")], timeout=30)
        self.assertEqual((status, out, err), (0, b"Vyrobca: %s\n" % machine_vendor().encode(),
                                              b""))

    def test_installed_portchat_chats_over_a_null_modem(self):
        from nullmodem import NullModem, port_name
        from portchat_driver import Portchat
        portchat = self.installed("portchat")
        # The far end is the installed program too, at a terminal of its own.
        with NullModem(command=self.installed("nullmodem")) as modem, \
                Portchat(argv=[portchat]) as far:
            far.open(port_name(modem.b))
            self.assertEqual(os.readlink("/proc/%d/exe" % far.pid), os.path.realpath(portchat))
            far.start_chat()
            # A session piped in, as a script would run it: open, chat one line, leave, end.
            status, out, err = run([portchat], timeout=30, stdin=(
                "%s\n3\nhello\nx\n0\n" % port_name(modem.a)).encode())
            self.assertIn(b"Port has been succesfully opened.", out)
            self.assertEqual(status, 1, out)  # the port was opened and closed
            far.wait_text("COM1:hello", timeout=10)
            far.settle(0.3)
            self.assertEqual(far.received_lines("COM1"), ["hello", "x"])
            far.end_chat()
            far.choose("0")
            self.assertEqual(far.wait_exit(10), 1)

    def test_installed_pages_render_with_man(self):
        for program in self.pages:
            with self.subTest(program=program):
                page = os.path.join(self.man, "man1", program + ".1.gz")
                status, text, warnings = man_text(page)
                self.assertEqual((status, warnings), (0, ""))
                self.assertTrue(text.startswith("%s(1)" % program.upper()), text[:80])
                self.assertRegex(text, "\nNAME\n     %s (—|--) \\w" % program)
                # As a user finds it by name once the tree is on MANPATH.
                status, found, _ = run(["man", "-w", program],
                                       env=dict(os.environ, MANPATH=self.man), timeout=30)
                self.assertEqual((status, found.decode().strip()), (0, page))


class InstalledPrograms(InstalledSerial):
    """Cases run on a tree of every command installed."""

    pages = COMMANDS

    def test_installed_inputwatch_shows_the_mouse_and_ends_on_escape(self):
        from ptysession import PtySession
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with PtySession([self.installed("inputwatch")], env=env) as s:
            s.wait_text("X:0 Y:0", timeout=10)
            s.send(b"\x1b[<35;11;6M")  # the mouse moved to column 10, row 5 (from 0)
            s.wait_for(lambda s: "X:10 Y:5" in s.lines()[2], timeout=10, what="X:10 Y:5")
            s.send(b"\x1b")
            self.assertEqual(s.wait_exit(10), 0)
            self.assertIn("Escape!!", s.lines()[2])

    def test_installed_conpaint_waits_for_a_line_and_prints_nothing(self):
        # A terminal that shows no images, with no X server: nothing is drawn anywhere.
        from ptysession import PtySession
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINDOWID")}
        with PtySession([self.installed("conpaint")], env=env) as s:
            s.settle(0.5)
            self.assertTrue(s.running(), "ended before a line was ended")
            s.send(b"\r")
            self.assertEqual(s.wait_exit(10), 0)
            raw = bytes(s.raw)
        # What it wrote is questions to the terminal and their restoring sequences: no image
        # (kitty's transmit-and-show, a sixel) and, outside escape sequences, no text.
        self.assertNotIn(b"a=T", raw)
        self.assertNotRegex(raw, rb"\x1bP[0-9;]*q")
        text = re.sub(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[_P^][^\x1b]*"
                      rb"\x1b\\|[ -~])", b"", raw)
        self.assertEqual(text.strip(), b"", raw)
