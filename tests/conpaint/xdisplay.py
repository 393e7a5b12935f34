"""A private X server (Xvfb) and terminal (xterm) for the picture program's tests.

Each test run gets its own display number, found free from :50 up, so that parallel tests
cannot collide; every process started here is stopped by its pid, and every wait is bounded.
"""
import os
import shutil
import subprocess
import time

from ptychild import stop_process

TOOLS = ("Xvfb", "xterm", "xdotool", "import", "xprop")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


def _stop(proc, grace=3.0):
    if proc is not None:
        stop_process(proc, grace)


class XServer:
    def __init__(self, width=800, height=600):
        self.proc = None
        start = 50 + os.getpid() % 50
        for n in list(range(start, 100)) + list(range(50, start)):
            if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
                continue
            r, w = os.pipe()
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % (width, height),
                 "-nolisten", "tcp", "-displayfd", str(w)],
                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            got = b""
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not got.endswith(b"\n"):
                import select
                ready, _, _ = select.select([r], [], [], 0.1)
                if ready:
                    chunk = os.read(r, 16)
                    if not chunk:
                        break
                    got += chunk
                elif proc.poll() is not None:
                    break
            os.close(r)
            if got.strip() and proc.poll() is None:
                self.proc = proc
                self.display = ":" + got.decode().strip()
                self.env = dict(os.environ, DISPLAY=self.display)
                return
            _stop(proc)  # the number was taken meanwhile: try the next
        raise RuntimeError("no free X display for Xvfb")

    def run(self, argv, timeout=10):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)

    def close(self):
        _stop(self.proc)


class WindowManager:
    """twm on the server: it reparents each top-level window into a decorated frame."""

    def __init__(self, server, config_dir):
        rc = os.path.join(config_dir, "twmrc")
        with open(rc, "w") as f:
            f.write("RandomPlacement\nNoTitleFocus\n")
        self.proc = subprocess.Popen(["twm", "-f", rc], env=server.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Managing: twm has put its icon manager up.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            r = server.run(["xdotool", "search", "--name", "TWM Icon Manager"])
            if r.stdout.strip():
                return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("twm did not start")

    def close(self):
        _stop(self.proc)


class Terminal:
    """An xterm at the top-left corner running `command` (a shell command line)."""

    def __init__(self, server, command, title, cols=120, rows=36, options=()):
        self.server = server
        self.window = None
        argv = (["xterm"] + list(options) +
                ["-hold", "-geometry", "%dx%d+0+0" % (cols, rows), "-bg", "black", "-fg", "gray",
                 "-title", title, "-e", "sh", "-c", command])
        errors = []
        # An xterm that dies before it maps its window is started again, twice at most.
        for _ in range(3):
            self.proc = subprocess.Popen(argv, env=server.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
            deadline = time.monotonic() + 10
            while (time.monotonic() < deadline and self.window is None and
                   self.proc.poll() is None):
                r = server.run(["xdotool", "search", "--pid", str(self.proc.pid)])
                ids = r.stdout.split()
                if ids:
                    self.window = int(ids[0])
                else:
                    time.sleep(0.05)
            if self.window is not None:
                return
            self.close()
            errors.append("status %s: %s" % (self.proc.returncode,
                                             self.proc.stderr.read().decode().strip()))
            if self.proc.returncode is None or self.proc.returncode < 0:
                break  # it hung rather than died: no point in another
        raise RuntimeError("xterm did not map a window: " + " | ".join(errors))

    def text_origin(self):
        """Where the text area (the first child window, inside its border) starts in the window."""
        own = self.server.run(["xwininfo", "-id", str(self.window)]).stdout.decode()
        top = [int(l.split(":")[1]) for l in own.splitlines()
               if "Absolute upper-left" in l]
        tree = self.server.run(["xwininfo", "-tree", "-id", str(self.window)]).stdout.decode()
        for line in tree.splitlines():
            parts = line.split()
            if parts and parts[0].startswith("0x") and int(parts[0], 16) != self.window:
                x, y = parts[-1].lstrip("+").split("+")  # absolute, inside the border
                return int(x) - top[0], int(y) - top[1]
        return None

    def title(self):
        out = self.server.run(["xprop", "-id", str(self.window), "WM_NAME"]).stdout.decode()
        # WM_NAME(STRING) = "text"
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def screenshot(self):
        """The window's pixels, or None while the window cannot be read (not yet mapped)."""
        data = self.server.run(["import", "-window", str(self.window), "-depth", "8",
                                "ppm:-"]).stdout
        fields = []
        at = 0
        while len(fields) < 4 and at < len(data):
            while at < len(data) and data[at:at + 1].isspace():
                at += 1
            end = at
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        at += 1  # the single blank after the maximum value
        if not data:
            return None
        if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
            raise AssertionError("unexpected screenshot format %r" % fields)
        return Picture(int(fields[1]), int(fields[2]), data[at:])

    def type(self, text, enter):
        # The pointer over the window gives it the keyboard (there is no window manager).
        self.server.run(["xdotool", "mousemove", "300", "300"])
        if text:
            self.server.run(["xdotool", "type", "--delay", "20", text])
        if enter:
            self.server.run(["xdotool", "key", "Return"])

    def close(self):
        _stop(self.proc)


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])
