"""A private Wayland compositor (sway's headless back-end) for one test, and foot on it.

sway refuses to run as root: run as root, the compositor and every client of it run as an
unprivileged user (USER below, which tools/test.sh makes). Screenshots come from grim, keys
from wtype; the headless seat has no pointer of its own: Sway.move and Sway.button give it one
(a virtual pointer, wayland_pointer.py) on first use. Its cursor is drawn from an empty theme,
so screenshots show no cursor whether or not there is a pointer. Every process started here
is stopped by its pid, and gets SIGTERM when the test that started it goes.
"""
import glob
import os
import pwd
import shutil
import struct
import subprocess
import json
import tempfile
import time

from ptychild import children, die_with_parent, stop_process, until
from wayland_pointer import VirtualPointer
from xserver import read_ppm

USER = "hwtools-test"
CURSOR_THEME = "hwtools-none"
# The names that sway and foot ask a cursor theme for.
CURSOR_NAMES = ["left_ptr", "default", "xterm", "text", "hand2", "hand1", "pointer",
                "crosshair", "watch", "wait", "progress", "grabbing", "move", "all-scroll",
                "not-allowed", "top_left_corner", "top_right_corner", "bottom_left_corner",
                "bottom_right_corner", "top_side", "bottom_side", "left_side", "right_side",
                "n-resize", "s-resize", "e-resize", "w-resize", "ne-resize", "nw-resize",
                "se-resize", "sw-resize", "ew-resize", "ns-resize", "nesw-resize",
                "nwse-resize"]


def empty_cursor_theme(path, name, size=24):
    """Writes an Xcursor theme `name` under `path` whose every cursor is one transparent
    image (Xcursor's file: "Xcur", header size, version, table of contents; then the image
    chunk: its header size, type, nominal size, version, width, height, hot spot, delay,
    ARGB pixels; all little-endian words)."""
    image = struct.pack("<9I", 36, 0xfffd0002, size, 1, size, size, 0, 0, 0) + \
        b"\0" * (4 * size * size)
    data = b"Xcur" + struct.pack("<3I", 16, 0x10000, 1) + \
        struct.pack("<3I", 0xfffd0002, size, 16 + 12) + image
    cursors = os.path.join(path, name, "cursors")
    os.makedirs(cursors)
    with open(os.path.join(path, name, "index.theme"), "w") as f:
        f.write("[Icon Theme]\nName=%s\n" % name)
    for cursor in CURSOR_NAMES:
        with open(os.path.join(cursors, cursor), "wb") as f:
            f.write(data)


def reaches(path, uid, gid, bits):
    """Whether the user uid:gid (with no other groups, as the compositor's processes run) may
    search every folder above path and use path itself with bits (os.R_OK | os.X_OK...)."""
    path = os.path.abspath(path)
    folders = []
    up = os.path.dirname(path)
    while True:
        folders.append(up)
        if up == os.path.dirname(up):
            break
        up = os.path.dirname(up)
    for where, want in [(f, os.X_OK) for f in folders] + [(path, bits)]:
        st = os.stat(where)
        if uid == 0:
            continue
        shift = 6 if st.st_uid == uid else 3 if st.st_gid == gid else 0
        if ((st.st_mode >> shift) & want) != want:
            return False
    return True


def user_ids():
    """(uid, gid) that the compositor runs as; None when root has no such user to give."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        return None
    return entry.pw_uid, entry.pw_gid


class Sway:
    def __init__(self, width=1280, height=800, xwayland=False):
        ids = user_ids()
        if ids is None:
            raise RuntimeError("sway refuses root, and there is no user %s to run it as "
                               "(tools/test.sh makes one)" % USER)
        self.uid, self.gid = ids
        self.dir = tempfile.mkdtemp(prefix="hwtools-sway-")
        os.chown(self.dir, self.uid, self.gid)
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write("xwayland %s\ndefault_border none\nfocus_follows_mouse yes\n"
                    "output HEADLESS-1 resolution %dx%d position 0 0\n"
                    "for_window [app_id=\"foot\"] floating enable\n"
                    "seat * xcursor_theme %s 24\n"
                    # A key held (by wtype) gives one press, not the client's repeats of it.
                    "input type:keyboard repeat_rate 0\n"
                    % ("enable" if xwayland else "disable", width, height, CURSOR_THEME))
        # The headless output draws the cursor into every frame, screenshots too: an empty
        # theme, for sway's own cursor and its clients'.
        icons = os.path.join(self.dir, "icons")
        empty_cursor_theme(icons, CURSOR_THEME)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
                    "XDG_RUNTIME_DIR": self.dir, "WLR_BACKENDS": "headless",
                    "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1",
                    "WLR_LIBINPUT_NO_DEVICES": "1", "XCURSOR_PATH": icons,
                    "XCURSOR_THEME": CURSOR_THEME, "XCURSOR_SIZE": "24"}
        self.virtual_pointer = None
        for name in ("LANG", "LC_ALL", "LC_CTYPE", "HWTOOLS_BIN", "ASAN_OPTIONS",
                     "UBSAN_OPTIONS", "TERM"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.log = tempfile.TemporaryFile()
        self.proc = self.popen(["sway", "-c", config], stdout=self.log,
                               stderr=subprocess.STDOUT)
        try:
            sockets = until(lambda: self.proc.poll() is not None or
                            (glob.glob(os.path.join(self.dir, "wayland-[0-9]")) and
                             glob.glob(os.path.join(self.dir, "sway-ipc.*.sock"))),
                            15, "sway's sockets")
            if self.proc.poll() is not None:
                raise AssertionError("sway ended")
        except AssertionError as e:
            self.log.seek(0)
            said = self.log.read().decode(errors="replace").strip()[-600:]
            self.close()
            raise RuntimeError("sway did not start (%s): %s" % (e, said))
        del sockets
        self.env["WAYLAND_DISPLAY"] = os.path.basename(
            glob.glob(os.path.join(self.dir, "wayland-[0-9]"))[0])
        self.env["SWAYSOCK"] = glob.glob(os.path.join(self.dir, "sway-ipc.*.sock"))[0]
        self.x_display = None
        if xwayland:
            try:
                self.x_display = until(self._xwayland_display, 10, "Xwayland's display")
            except AssertionError:
                self.close()
                raise RuntimeError("sway made no display for Xwayland (is it installed?)")

    def _xwayland_display(self):
        """The X display that this compositor's Xwayland serves, as ":N": the one whose lock
        file names the compositor's pid (it listens there and starts Xwayland on first use)."""
        for lock in glob.glob("/tmp/.X*-lock"):
            try:
                with open(lock) as f:
                    pid = int(f.read().strip(" \n\0") or 0)
            except (OSError, ValueError):
                continue
            if pid == self.proc.pid:
                return ":" + os.path.basename(lock)[2:-5]
        return None

    def _drop(self):
        if os.getuid() == 0:
            os.setgroups([])
            os.setgid(self.gid)
            os.setuid(self.uid)
        die_with_parent()

    def give(self, path):
        """Lets the compositor's user use a file or device of the test's."""
        if os.getuid() == 0:
            os.chown(path, self.uid, self.gid)

    def reachable(self, path):
        """path itself when the compositor's user can run it, else a copy of it that user can
        run (a build in a folder only its owner may enter, as a clone under /root or in a
        `mktemp -d` folder is, cannot be reached from there)."""
        if reaches(path, self.uid, self.gid, os.R_OK | os.X_OK):
            return path
        copies = os.path.join(self.dir, "reachable")
        os.makedirs(copies, exist_ok=True)
        os.chmod(copies, 0o755)
        copy = os.path.join(copies, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy2(path, copy)
            os.chmod(copy, 0o755)
        return copy

    def unreachable(self, paths):
        """Of paths, those the compositor's user could not use: for a failure's message."""
        return [p for p in paths if os.path.isabs(p) and os.path.exists(p) and
                not reaches(p, self.uid, self.gid, os.R_OK)]

    def popen(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        return subprocess.Popen(argv, env=self.env, cwd=self.dir, preexec_fn=self._drop, **kw)

    def run(self, argv, timeout=10):
        p = self.popen(argv, stdout=subprocess.PIPE)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_process(p)
            raise AssertionError("%s did not end" % argv[0])
        return p.returncode, out

    def tree(self):
        status, out = self.run(["swaymsg", "-r", "-t", "get_tree"])
        return json.loads(out) if status == 0 else {}

    def views(self):
        """The windows on the screen: [(app_id, title, (x, y, width, height))]."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                r = node["rect"]
                found.append((node.get("app_id"), node.get("name"),
                              (r["x"], r["y"], r["width"], r["height"])))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.tree())
        return found

    def layout(self):
        """(width, height) of the outputs' layout, from its top-left corner at (0, 0)."""
        status, out = self.run(["swaymsg", "-r", "-t", "get_outputs"])
        outputs = [o["rect"] for o in json.loads(out) if o.get("active")] if status == 0 else []
        if not outputs:
            raise AssertionError("sway has no active output")
        return (max(r["x"] + r["width"] for r in outputs),
                max(r["y"] + r["height"] for r in outputs))

    def pointer(self):
        """The seat's pointer, made on first use: a virtual pointer moved in the layout's
        coordinates (NoVirtualPointer when sway offers none)."""
        if self.virtual_pointer is None:
            self.virtual_pointer = VirtualPointer(
                os.path.join(self.dir, self.env["WAYLAND_DISPLAY"]), *self.layout())
        return self.virtual_pointer

    def move(self, x, y):
        """The pointer to (x, y) in the layout's pixels; the windows under it have been told
        when this returns."""
        self.pointer().move(x, y)

    def button(self, pressed):
        """The left button pressed or released."""
        self.pointer().button(pressed)

    def screenshot(self):
        status, out = self.run(["grim", "-t", "ppm", "-"], timeout=30)
        return read_ppm(out) if status == 0 else None

    def wtype(self, *args):
        """wtype's keys, after a pause: the first key that a new virtual keyboard sends before
        the terminal has its key map goes amiss."""
        return self.popen(["wtype", "-s", "200"] + list(args))

    def keys(self, *names):
        for name in names:
            p = self.wtype("-k", name)
            p.wait(10)

    def type_line(self, text):
        p = self.wtype("-d", "30", text, "-k", "Return")
        p.wait(20)

    def close(self):
        if self.virtual_pointer is not None:
            self.virtual_pointer.close()
        stop_process(self.proc)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Foot:
    """foot on the compositor running `argv`: the one window there."""

    def __init__(self, sway, argv, cols=110, rows=30, timeout=30):
        self.sway, self.name = sway, "foot"
        # Programs and scripts of the build the compositor's user cannot reach run as copies.
        argv = [sway.reachable(a) if os.path.isabs(a) and os.path.isfile(a) else a
                for a in argv]
        self.proc = sway.popen(["foot", "-W", "%dx%d" % (cols, rows)] + list(argv))
        self.rect = None
        deadline = time.monotonic() + timeout
        while self.rect is None:
            views = [v for v in sway.views() if v[0] == "foot"]
            if views:
                self.rect = views[0][2]
            elif time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                denied = sway.unreachable(argv)
                raise RuntimeError("foot did not map a window (status %s)%s"
                                   % (self.proc.returncode,
                                      "; %s cannot read %s" % (USER, ", ".join(denied))
                                      if denied else ""))
            else:
                time.sleep(0.1)

    def position(self):
        return self.rect[0], self.rect[1]

    def size(self):
        return self.rect[2], self.rect[3]

    def title(self):
        views = [v for v in self.sway.views() if v[0] == "foot"]
        return views[0][1] if views else None

    def screenshot(self):
        shot = self.sway.screenshot()
        return shot.crop(*self.rect) if shot is not None else None

    def close(self):
        for pid in children(self.proc.pid):
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        stop_process(self.proc)
