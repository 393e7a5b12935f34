"""A program's console as a window on a private X server, driven with xdotool.

Natively the console is xterm (XtermConsole, below). Under Wine the program runs in
`wineconsole`, a real console window; what it shows is read from outside by console_probe.exe
(built here with the mingw-w64 compiler of the runner's architecture), which attaches to the
program's console and reads its text, title, window and pixels. The program's drawing reaches
the X server once console_flush.dll, which the probe loads into it, has had Wine flush it.
Every process started here is stopped by its pid.
"""
import os
import shutil
import subprocess
import tempfile
import time

import scenario
import xserver
from terminals import Xterm

HERE = os.path.dirname(os.path.abspath(__file__))
COMPILERS = {"wine-i686": "i686-w64-mingw32-g++-posix",
             "wine-x86_64": "x86_64-w64-mingw32-g++-posix"}


class XServer(xserver.XServer):
    """The rig's X server, as large as the console windows need; an xdotool that fails (a
    search that finds nothing) reads as no output."""

    def __init__(self):
        super().__init__(1024, 768)

    def xdotool(self, *args, timeout=20, check=False):
        return super().xdotool(*args, timeout=timeout, check=check)

    def area(self, x, y, width, height):
        """The pixels of a rectangle of the screen, as rows of (r, g, b)."""
        return self.screenshot().crop(x, y, width, height).rows()


class WineConsole:
    """`wineconsole PROGRAM.exe` on the X server, and what its console shows."""

    def __init__(self, runner, xserver, program):
        self.runner, self.x = runner, xserver
        argv = runner.program(program)  # starts the wineserver, with the display
        self.exe_name = os.path.basename(argv[-1])
        self.probe_exe = self._build_probe()
        self.proc = subprocess.Popen(["wineconsole", argv[-1]], env=runner.env(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            status, out = self.probe("window")
            if status == 0:
                break
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                raise AssertionError("the console window of %s did not appear" % program)
            time.sleep(0.2)
        _, left, top, width, height, cols, rows = out.split()
        self.left, self.top, self.width, self.height = map(int, (left, top, width, height))
        self.cols, self.rows = int(cols), int(rows)
        self.cell = (self.width // self.cols, self.height // self.rows)
        # wineconsole titles a console with the program's path, as Windows does.
        self.initial_title = "Z:" + argv[-1].replace("/", "\\")

    def _build_probe(self):
        compiler = COMPILERS[self.runner.name]
        if not shutil.which(compiler):
            raise AssertionError(compiler + " is missing (g++-mingw-w64)")
        for source, target, extra in [("console_probe.cpp", "console_probe.exe", []),
                                      ("console_flush.cpp", "console_flush.dll", ["-shared"])]:
            target = os.path.join(self.runner.dir, target)
            if not os.path.exists(target):
                subprocess.run([compiler, "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror",
                                "-static"] + extra + ["-o", target, os.path.join(HERE, source),
                                                      "-lgdi32", "-luser32"],
                               check=True, stdin=subprocess.DEVNULL, timeout=120)
        dll = os.path.join(self.runner.dir, "console_flush.dll")
        self.flush_dll = "Z:" + dll.replace("/", "\\")
        return os.path.join(self.runner.dir, "console_probe.exe")

    def probe(self, *args):
        # Now and then Wine leaves an attach hanging: such a probe is stopped and run again.
        for attempt in range(4):
            with tempfile.TemporaryFile() as out:
                proc = subprocess.Popen(["wine", self.probe_exe, self.exe_name] + list(args),
                                        env=self.runner.env(), stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.DEVNULL)
                try:
                    status = proc.wait(10)
                except subprocess.TimeoutExpired:
                    scenario.stop_process(proc)
                    continue
                out.seek(0)
                return status, out.read().decode("cp437").replace("\r\n", "\n")
        raise AssertionError("console_probe %s hung %d times" % (" ".join(args), attempt + 1))

    def screen(self):
        """(cursor column, cursor row, title, rows of text) of the console."""
        status, out = self.probe("screen")
        if status != 0:
            raise AssertionError("the console cannot be read (status %d)" % status)
        lines = out.split("\n")
        _, x, y = lines[0].split()
        title = lines[1][len("title "):]
        return int(x), int(y), title, lines[2:2 + self.rows]

    def wait_screen(self, predicate, what, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            shown = self.screen()
            if predicate(shown[3]):
                return shown
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; console:\n%s"
                                     % (what, "\n".join(shown[3])))
            time.sleep(0.2)

    def pixels(self, points):
        """{(x, y): (r, g, b)} at client points of the console window."""
        status, out = self.probe("pixels", *["%d,%d" % p for p in points])
        if status != 0:
            raise AssertionError("the console window's pixels cannot be read")
        found = {}
        for line in out.split():
            if "," in line:
                point = tuple(int(v) for v in line.split(","))
            else:
                found[point] = tuple(int(line[i:i + 2], 16) for i in (0, 2, 4))
        return found

    def flush(self):
        """Has the program's own drawing sent to the X server (see console_flush.cpp); False
        when that could not be done now (a program still starting holds its loader)."""
        status, _ = self.probe("flush", self.flush_dll)
        return status == 0

    def screen_pixels(self):
        """The client area as the X server shows it: rows of (r, g, b)."""
        return self.x.area(self.left, self.top, self.width, self.height)

    def cell_centre(self, col, row):
        """Where on the screen the middle of a character cell is."""
        return (self.left + col * self.cell[0] + self.cell[0] // 2,
                self.top + row * self.cell[1] + self.cell[1] // 2)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end")

    def close(self):
        """Ends the program (its console window goes with it), then wineconsole."""
        if self.proc.poll() is None:
            self.probe("end")
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        scenario.stop_process(self.proc)


class XtermConsole:
    """The native build in xterm on the X server: the terminal is the program's console.

    xterm's screen is read as text through its print action (bound to a key xterm keeps for
    itself, see Xterm); its window, without an inner border, is the picture's client
    area. The program's exit status is written by the shell that xterm runs."""

    TITLE = "hwtools console"

    # Wide enough for the picture, 636 by 286 pixels, in xterm's default font.
    def __init__(self, runner, xserver, program, cols=120, rows=32):
        self.x, self.cols, self.rows = xserver, cols, rows
        argv = runner.program(program)
        self.dir = tempfile.mkdtemp(prefix="hwtools-xterm-")  # where the shell writes the status
        self.term = None
        try:
            self.term = Xterm(xserver, ["/bin/sh", "-c", '"$1"; echo $? > "$2/status"', "sh",
                                        argv[0], self.dir], cols, rows, title=self.TITLE,
                              printable=True, env=runner.env(),
                              options=["-b", "0", "-bg", "black", "-fg", "grey", "-n",
                                       self.TITLE])
        except RuntimeError as e:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise AssertionError("the xterm window did not appear: %s" % e)
        self.proc = self.term.proc
        self.window = self.term.window
        self.left, self.top, self.width, self.height = self.term.geometry()
        self.cell = (self.width // cols, self.height // rows)
        self.initial_title = self.TITLE

    def screen(self):
        """(None, None, title, rows of text): xterm tells neither cursor nor title this way."""
        return None, None, self.term.title(), self.term.screen()

    wait_screen = WineConsole.wait_screen
    screen_pixels = WineConsole.screen_pixels
    cell_centre = WineConsole.cell_centre

    def flush(self):
        return True  # the native layer's drawing must reach the X server by itself

    def pixels(self, points):
        shot = self.screen_pixels()
        return {(x, y): shot[y][x] for x, y in points}

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end")
        with open(os.path.join(self.dir, "status")) as f:
            return int(f.read())

    def close(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def console(runner, xserver, program):
    """The program in a console window of the runner's kind."""
    if runner.under_wine:
        return WineConsole(runner, xserver, program)
    return XtermConsole(runner, xserver, program)


_module_server = None


def start_module_server():
    """For a test module's setUpModule: its own X server, and the runner made for it."""
    global _module_server
    _module_server = XServer()
    try:
        scenario.runner(_module_server.display)
    except BaseException:
        stop_module_server()
        raise
    return _module_server


def stop_module_server():
    """For tearDownModule: the runner closed, then the X server."""
    global _module_server
    scenario.close_runner()
    if _module_server is not None:
        _module_server.close()
        _module_server = None
