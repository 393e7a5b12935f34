"""What a user-level scenario runs its program on: the native POSIX build, or an .exe under Wine.

A scenario script is written once; the runner named by HWTOOLS_RUNNER decides what it starts:

  native        build/bin/<program>, ports are the two ends of a null-modem (pts/N)
  wine-i686     build-win32/bin/<program>.exe under `wine`, COM1 and COM2 on a null-modem
  wine-x86_64   build-win64/bin/<program>.exe, the same

Under Wine, HWTOOLS_WINE_VERSION names the Windows version Wine presents (win95 ... win10).

Each Wine runner works in a private copy of the prepared prefix (tools/wine-setup.sh), so that
tests running side by side share no wineserver and no registry. In that copy every COM name
leads into the copy: COM1 and COM2 to the null-modem's ends, all others to paths that do not
exist. The copy is checked before any program runs; the machine's serial ports are never used.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from nullmodem import NullModem, port_name
from portchat_driver import Portchat
from ptychild import stop_process

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
NATIVE_BIN = os.environ.get("HWTOOLS_BIN", os.path.join(SOURCE, "build/bin"))
WINE_BIN = {
    "wine-i686": os.environ.get("HWTOOLS_WIN32_BIN", os.path.join(SOURCE, "build-win32/bin")),
    "wine-x86_64": os.environ.get("HWTOOLS_WIN64_BIN", os.path.join(SOURCE, "build-win64/bin")),
}
PREFIX_TEMPLATE = os.environ.get("HWTOOLS_WINEPREFIX",
                                 os.path.join(SOURCE, "build/wine-prefix"))
# The Windows version Wine presents to the programs (HWTOOLS_WINE_VERSION, one of Wine's names
# such as win95 or winxp); unset, the prefix's own.
WINDOWS_VERSION = os.environ.get("HWTOOLS_WINE_VERSION", "")


def terminal(argv, env, port_name=None, cwd=None):
    """portchat at a terminal as a scenario drives it: typing only once its text has stopped
    coming, with waits long enough for Wine's start."""
    return Portchat(argv, env, port_name, cols=100, rows=60, pace=0.3, timeout=30, cwd=cwd)


def run(argv, env, stdin=b"", timeout=30):
    """Runs a program to its end with `stdin` as its input; returns (status, stdout, stderr).

    Output goes through files: Wine's background services inherit a pipe and never close it."""
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, \
            tempfile.TemporaryFile() as e:
        i.write(stdin)
        i.seek(0)
        proc = subprocess.Popen(argv, env=env, stdin=i, stdout=o, stderr=e)
        try:
            status = proc.wait(timeout)
        finally:
            stop_process(proc)
        o.seek(0)
        e.seek(0)
        return status, o.read(), e.read()


class NativeRunner:
    name = "native"
    under_wine = False
    newline = b"\n"

    def program(self, name):
        path = os.path.join(NATIVE_BIN, name)
        if not os.access(path, os.X_OK):
            raise unittest.SkipTest("%s has not been built (%s)" % (name, path))
        return [path]

    def env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WINDOWID"):  # only the X server a scenario starts itself
            env.pop(name, None)
        return env

    modem = None

    def null_modem(self):
        """A fresh null-modem; returns it and the names typed for its two ends (pts/N).
        The previous one, if any, is stopped."""
        if self.modem is not None:
            self.modem.stop()
        self.modem = NullModem()
        return self.modem, [port_name(dev) for dev in self.modem.devices]

    def close(self):
        if self.modem is not None:
            self.modem.stop()


class WineRunner:
    """Programs as .exe files under Wine, in a private prefix copied from the template."""

    under_wine = True
    newline = b"\r\n"  # the C runtime's text mode, as on Windows

    def __init__(self, arch, display=None):
        self.name = arch
        self.display = display  # the X server its windows go to, for the wineserver's life
        self.bin = WINE_BIN[arch]
        self.modem = None
        self.modem_used = False
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise unittest.SkipTest("Wine is not installed: run tools/wine-setup.sh")
        if not self.template_ready():
            # Prepares the template on first use; the script serialises concurrent callers.
            with tempfile.TemporaryFile() as log:
                r = subprocess.run([os.path.join(SOURCE, "tools/wine-setup.sh"), "--no-install",
                                    PREFIX_TEMPLATE], stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, timeout=600)
                if r.returncode != 0:
                    log.seek(0)
                    raise AssertionError("preparing the Wine prefix failed:\n" +
                                         log.read().decode(errors="replace"))
        # The copy goes beside the template, on its file system: hard links cannot cross to
        # a /tmp of its own.
        self.dir = tempfile.mkdtemp(prefix="hwtools-wine-",
                                    dir=os.path.dirname(os.path.abspath(PREFIX_TEMPLATE)))
        self.prefix = os.path.join(self.dir, "prefix")
        # The system's files (over a gigabyte) are shared as hard links and only read; what a
        # run writes (registry, user folders) is copied for real, so the template stays as is.
        # Where links cannot be made at all, the whole template is copied.
        linked = subprocess.run(["cp", "-al", PREFIX_TEMPLATE, self.prefix],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        if linked.returncode != 0:
            shutil.rmtree(self.prefix, ignore_errors=True)
            subprocess.run(["cp", "-a", PREFIX_TEMPLATE, self.prefix], check=True, timeout=600)
        for folder in ("drive_c/users", "drive_c/ProgramData"):
            shutil.rmtree(os.path.join(self.prefix, folder), ignore_errors=True)
            subprocess.run(["cp", "-a", os.path.join(PREFIX_TEMPLATE, folder),
                            os.path.join(self.prefix, folder)], check=True, timeout=60)
        # The template's COM names lead into the template; make them lead into this copy.
        template = os.path.realpath(PREFIX_TEMPLATE)
        for entry in os.listdir(self.prefix):
            path = os.path.join(self.prefix, entry)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            mode = os.stat(path).st_mode
            os.unlink(path)  # a new file, not the template's inode
            with open(path, "wb") as f:
                f.write(data.replace(template.encode(), self.prefix.encode()))
            os.chmod(path, mode)
        self.server = None

    @staticmethod
    def template_ready():
        """Whether the template was prepared, by this Wine (tools/wine-setup.sh notes which)."""
        try:
            with open(os.path.join(PREFIX_TEMPLATE, ".hwtools-ready")) as f:
                made_by = f.read().strip()
            with tempfile.TemporaryFile() as out:
                subprocess.run(["wine", "--version"], stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL, timeout=30)
                out.seek(0)
                return made_by == out.read().decode().strip()
        except OSError:
            return False

    def env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d")
        env.pop("DISPLAY", None)
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def program(self, name):
        path = os.path.join(self.bin, name + ".exe")
        if not os.path.exists(path):
            raise unittest.SkipTest("%s.exe has not been built (%s)" % (name, path))
        self.start_server()
        return ["wine", path]

    def start_server(self):
        """Starts this prefix's wineserver once the COM names are safe, and checks them."""
        if self.server is not None:
            return
        if self.modem is None:
            # Wired before Wine first starts, so the port names exist when it maps them.
            self.modem = NullModem(links=[os.path.join(self.prefix, "com1"),
                                          os.path.join(self.prefix, "com2")])
        # Kept between the module's programs, and gone 30 s after the last one should the test
        # itself be killed before it can stop it.
        self.server = subprocess.Popen(["wineserver", "-f", "-p30"], env=self.env(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.check_ports()
        if WINDOWS_VERSION:
            self.present_version(WINDOWS_VERSION)

    def reg(self, *args):
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(["wine", "reg"] + list(args), env=self.env(),
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                               timeout=120)
            out.seek(0)
            return r.returncode, out.read().decode(errors="replace")

    def present_version(self, version):
        """Has Wine present Windows `version` (its names: win95, win98, nt40, win2k, winxp,
        win7, win10 ...) to every program of this prefix, and checks that it took."""
        self.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d", version,
                 "/f")
        status, listing = self.reg("query", r"HKCU\Software\Wine", "/v", "Version")
        if status != 0 or version not in listing.split():
            raise AssertionError("Wine does not present %s: %s" % (version, listing))

    def check_ports(self):
        # Wine's background services inherit the output and keep it open: a file, not a pipe.
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "reg", "query", r"HKLM\Software\Wine\Ports"],
                           env=self.env(), stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT, timeout=120)
            out.seek(0)
            listing = out.read().decode(errors="replace")
        ports = {}
        for line in listing.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[1] == "REG_SZ":
                ports[parts[0].upper()] = parts[2].strip()
        if ports.get("COM1") != self.modem.links[0] or ports.get("COM2") != self.modem.links[1]:
            raise AssertionError("COM1/COM2 are not on the null-modem: %r" % ports)
        for name, target in ports.items():
            if not target.startswith(self.prefix + "/"):
                raise AssertionError("%s leads out of the test's prefix: %s" % (name, target))

    def null_modem(self):
        """A fresh null-modem at the places COM1 and COM2 lead to; returns it and the names
        typed for its two ends, COM1 and COM2. The previous one, if any, is stopped."""
        if self.modem is None:
            self.start_server()
        elif self.modem_used:
            self.modem.stop()
            self.modem = NullModem(links=self.modem.links)
        self.modem_used = True
        return self.modem, ["COM1", "COM2"]

    def close(self):
        if self.server is not None:
            subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            try:
                self.server.wait(30)
            except subprocess.TimeoutExpired:
                stop_process(self.server)
        if self.modem is not None:
            self.modem.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


_runner = None


def runner(display=None):
    """The runner of this test process, made on first use (HWTOOLS_RUNNER, default native).

    `display` is the X server that the programs' windows go to, if they have any."""
    global _runner
    if _runner is None:
        kind = os.environ.get("HWTOOLS_RUNNER", "native")
        _runner = NativeRunner() if kind == "native" else WineRunner(kind, display)
    return _runner


def close_runner():
    global _runner
    if _runner is not None:
        _runner.close()
        _runner = None


def windows_95_family():
    """Whether Wine presents Windows 95, 98 or Me: GetVersionExA then says
    VER_PLATFORM_WIN32_WINDOWS, and the programs take that family's roads."""
    return runner().under_wine and WINDOWS_VERSION in ("win95", "win98", "winme")


def differs_under_wine(test, reason):
    """Skips this one case under Wine only, naming how Wine differs from Windows."""
    if runner().under_wine:
        test.skipTest("Wine differs from Windows: " + reason)


SKIPPED = 77  # what CTest is told to report as a skipped test


def main():
    """Runs the script's cases; ends with SKIPPED when every case was skipped, so that a
    scenario that could not run (no .exe, no Wine) shows as skipped, not as passed."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped and len(result.skipped) >= result.testsRun else 0)
