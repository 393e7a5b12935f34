"""A private X server (Xvfb) for one test, its window manager, and its screenshots.

Xvfb picks a free display number itself (-displayfd), so tests running side by side never share
a server; it gets SIGTERM when the test that started it goes, however it goes. Every process
started here is stopped by its pid, and every wait is bounded.
"""
import os
import select
import shutil
import subprocess
import tempfile
import time

from ptychild import die_with_parent, stop_process

BIN = os.environ.get("HWTOOLS_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))


def missing(*programs):
    """The programs of the list that are not installed."""
    return [p for p in programs if shutil.which(p) is None]


class Picture:
    """Pixels as (r, g, b), rows top to bottom."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def rows(self):
        """The pixels as a list of rows of (r, g, b)."""
        w, data = self.width, self.rgb
        return [[tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)]
                for y in range(self.height)]

    def crop(self, x, y, width, height):
        """The rectangle's pixels, as far as it lies inside the picture."""
        width = max(0, min(width, self.width - x))
        height = max(0, min(height, self.height - y))
        rgb = b"".join(self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x +
                                                                width) * 3]
                       for r in range(height))
        return Picture(width, height, rgb)


def read_ppm(data):
    """A binary PPM (P6, maximum 255, no comments) as a Picture; None for no data at all."""
    if not data:
        return None
    fields, at = [], 0
    while len(fields) < 4 and at < len(data):  # P6, width, height, maximum, each after blanks
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1  # the single blank after the maximum
    if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError("unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    if len(data) - at < width * height * 3:
        raise AssertionError("screenshot cut short: %d bytes for %dx%d" % (len(data) - at, width,
                                                                          height))
    return Picture(width, height, data[at:at + width * height * 3])


class XServer:
    def __init__(self, width=1024, height=768):
        if missing("Xvfb"):
            raise RuntimeError("Xvfb is not installed")
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                if not select.select([read_fd], [], [], min(left, 0.5))[0]:
                    continue
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not name its display")
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.width, self.height = width, height
        # Only this server: no window of the caller's own session, no resources of its own.
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WINDOWID", "XENVIRONMENT", "WAYLAND_DISPLAY")}
        self.env["DISPLAY"] = self.display

    def run(self, argv, timeout=10):
        """Runs a client of this server to its end; the CompletedProcess, output as bytes."""
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def xdotool(self, *args, timeout=10, check=True):
        """Runs xdotool on this display; its output. With check=False a failure gives ""."""
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              stdin=subprocess.DEVNULL, check=check, timeout=timeout,
                              capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def hold(self, *keysyms):
        """Presses exactly these keys (XTest), nothing else."""
        self._xtest_key("down", keysyms)

    def release(self, *keysyms):
        self._xtest_key("up", keysyms)

    def key_steps(self, *steps):
        """Presses and releases keys in the order given, at once: "down", "up" and keysyms,
        as in key_steps("down", "Print", "up", "Print")."""
        self._xtest_key(steps[0], steps[1:])

    def _xtest_key(self, how, keysyms):
        subprocess.run([os.path.join(BIN, "xtest_key"), how] + list(keysyms), env=self.env,
                       stdin=subprocess.DEVNULL, check=True, timeout=10)

    def screenshot(self, window="root"):
        """A window's pixels (the whole screen by default), or None while the window cannot
        be read (not yet mapped, or gone)."""
        r = self.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], timeout=30)
        return read_ppm(r.stdout)

    def close(self):
        stop_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class WindowManager:
    """twm on the server: it reparents each top-level window into a decorated frame.

    It runs in the C locale whatever the test's own: in a UTF-8 locale twm asks for a font set
    that the fonts a fresh machine has cannot make, and refuses to start. Its titles are of no
    interest here. With `program` "openbox", openbox instead (its own settings): a manager of
    the EWMH kind, with frames, that says so on the root window."""

    def __init__(self, server, program="twm"):
        if program == "openbox":
            self._openbox(server)
            return
        if missing("twm"):
            raise RuntimeError("twm is not installed")
        self.dir = tempfile.mkdtemp(prefix="hwtools-twm-")
        rc = os.path.join(self.dir, "twmrc")
        with open(rc, "w") as f:
            f.write("RandomPlacement\nNoTitleFocus\n")
        env = {k: v for k, v in server.env.items() if not k.startswith("LC_")}
        env.update(LANG="C", LC_ALL="C")
        self.proc = subprocess.Popen(["twm", "-f", rc], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     preexec_fn=die_with_parent)
        # Managing: twm has put its icon manager up.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            if server.xdotool("search", "--name", "TWM Icon Manager", check=False).strip():
                return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("twm did not start: " + self.errors)

    def _openbox(self, server):
        if missing("openbox"):
            raise RuntimeError("openbox is not installed")
        self.dir = tempfile.mkdtemp(prefix="hwtools-openbox-")
        env = dict(server.env, HOME=self.dir, XDG_CONFIG_HOME=self.dir)
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        # Managing: it names its check window on the root.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            out = server.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout
            if b"window id" in out:
                return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("openbox did not start: " + self.errors)

    def close(self):
        stop_process(self.proc)
        if not self.proc.stderr.closed:
            self.errors = self.proc.stderr.read().decode(errors="replace").strip()
            self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
