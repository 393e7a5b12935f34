"""Terminal emulators on a private X server, each running one command as a user would start it.

A terminal is found by the window its own process maps; its pixels come from the X server, and
xterm's text from its print action. Every process started here is stopped by its pid.
"""
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from ptychild import children, die_with_parent, stop_process
from window_properties import window_names


class Xterm:
    """xterm at the screen's top-left corner running `argv`.

    `options` are xterm's own, before the rig's; with `title` the window starts with that
    name. With `printable` xterm's screen can be read as text: its print action, bound to the
    calculator key (a key of one level whatever modifiers are held, which xterm keeps for
    itself, and one with no virtual key of the console's: every key the console has a virtual
    key for, Menu included, is a key record of its own to a console program while its window
    has the focus), writes the screen to a file."""

    def __init__(self, server, argv, cols=80, rows=24, options=(), title=None, printable=False,
                 env=None):
        self.server, self.cols, self.rows = server, cols, rows
        self.window = None
        self.dir = tempfile.mkdtemp(prefix="hwtools-xterm-")
        self.print_file = os.path.join(self.dir, "screen")
        command = ["xterm"] + list(options) + ["-geometry", "%dx%d+0+0" % (cols, rows)]
        if title is not None:
            command += ["-T", title]
        if printable:
            for r in ["XTerm*printerCommand: cat > %s.part; mv %s.part %s" % ((self.print_file,)
                                                                               * 3),
                      "XTerm*printerAutoClose: true", "XTerm*printAttributes: 0",
                      "XTerm*VT100.translations: #override <Key>XF86Calculator: print()"]:
                command += ["-xrm", r]
        command += ["-e"] + list(argv)
        env = dict(server.env, **(env or {}))
        errors = []
        # An xterm that dies before it maps its window is started again, twice at most.
        for _ in range(3):
            self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                         preexec_fn=die_with_parent)
            deadline = time.monotonic() + 10
            while (time.monotonic() < deadline and self.window is None and
                   self.proc.poll() is None):
                ids = server.xdotool("search", "--pid", self.proc.pid, check=False).split()
                if ids:
                    self.window = int(ids[0])
                else:
                    time.sleep(0.05)
            if self.window is not None:
                return
            stop_process(self.proc)
            errors.append("status %s: %s" % (self.proc.returncode,
                                             self.proc.stderr.read().decode().strip()))
            self.proc.stderr.close()
            if self.proc.returncode is None or self.proc.returncode < 0:
                break  # it hung rather than died: no point in another
        shutil.rmtree(self.dir, ignore_errors=True)
        raise RuntimeError("xterm did not map a window: " + " | ".join(errors))

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        g = dict(line.split("=", 1) for line in
                 self.server.xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def text_origin(self):
        """Where the text area (the first child window, inside its border) starts in the window."""
        own = self.server.run(["xwininfo", "-id", str(self.window)]).stdout.decode()
        top = [int(line.split(":")[1]) for line in own.splitlines()
               if "Absolute upper-left" in line]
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
        return self.server.screenshot(self.window)

    def screen(self):
        """xterm's screen as text, one string per row (needs `printable`)."""
        if os.path.exists(self.print_file):
            os.unlink(self.print_file)
        # Asked again now and then: a key pressed before xterm is ready goes nowhere.
        deadline = time.monotonic() + 10
        while not os.path.exists(self.print_file):
            if time.monotonic() > deadline:
                raise AssertionError("xterm printed nothing")
            self.server.xdotool("key", "XF86Calculator")
            asked = time.monotonic()
            while not os.path.exists(self.print_file) and time.monotonic() - asked < 1:
                time.sleep(0.02)
        with open(self.print_file, errors="replace") as f:
            rows = f.read().split("\n")
        return (rows + [""] * self.rows)[:self.rows]

    def type(self, text, enter):
        # The pointer over the window gives it the keyboard (there is no window manager).
        self.server.run(["xdotool", "mousemove", "300", "300"])
        if text:
            self.server.run(["xdotool", "type", "--delay", "20", text])
        if enter:
            self.server.run(["xdotool", "key", "Return"])

    def running(self):
        return self.proc.poll() is None

    def close(self):
        stop_process(self.proc)
        if not self.proc.stderr.closed:
            self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def _xterm(argv, cols, rows, home):
    return ["xterm", "-geometry", "%dx%d+0+0" % (cols, rows), "-e"] + argv


def _xterm_vt340(argv, cols, rows, home):
    # xterm as the DEC terminal with sixel graphics, on black as the picture's tests want it.
    return ["xterm", "-ti", "vt340", "-bg", "black", "-geometry", "%dx%d+0+0" % (cols, rows),
            "-e"] + argv


def _kitty(argv, cols, rows, home):
    return ["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % cols,
            "-o", "initial_window_height=%dc" % rows, "-o", "remember_window_size=no"] + argv


def _mlterm(argv, cols, rows, home):
    return ["mlterm", "-g", "%dx%d+0+0" % (cols, rows), "-e"] + argv


def _alacritty(argv, cols, rows, home):
    return ["alacritty", "-o", "window.dimensions.columns=%d" % cols,
            "-o", "window.dimensions.lines=%d" % rows, "-o", "window.position.x=0",
            "-o", "window.position.y=0", "-e"] + argv


def _konsole(argv, cols, rows, home):
    return ["konsole", "--nofork", "-p", "TerminalColumns=%d" % cols,
            "-p", "TerminalRows=%d" % rows, "-e"] + argv


def _gnome_terminal(argv, cols, rows, home):
    # Its windows belong to a server started on the session bus: a bus of its own, which ends
    # when the client (waiting for its terminal's command) ends.
    return ["dbus-run-session", "--", "gnome-terminal", "--wait",
            "--geometry", "%dx%d+0+0" % (cols, rows), "--"] + argv


def _rxvt_unicode(argv, cols, rows, home):
    return ["urxvt", "-geometry", "%dx%d+0+0" % (cols, rows), "-e"] + argv


def _st(argv, cols, rows, home):
    return ["stterm", "-g", "%dx%d+0+0" % (cols, rows), "-e"] + argv


def _xfce4_terminal(argv, cols, rows, home):
    return ["dbus-run-session", "--", "xfce4-terminal", "--disable-server",
            "--geometry", "%dx%d+0+0" % (cols, rows), "-x"] + argv


def _tilix(argv, cols, rows, home):
    # tilix takes its command as one string, which it splits as a shell would.
    return ["dbus-run-session", "--", "tilix", "--geometry=%dx%d+0+0" % (cols, rows),
            "-e", " ".join(shlex.quote(a) for a in argv)]


def _mate_terminal(argv, cols, rows, home):
    return ["dbus-run-session", "--", "mate-terminal", "--disable-factory",
            "--geometry", "%dx%d+0+0" % (cols, rows), "-x"] + argv


# A multiplexer in a terminal: the command in its one pane. Each has its server's socket in the
# launch's own folder, so that it is nobody else's, and is ended through it.
def _tmux(argv, home):
    return ["tmux", "-S", os.path.join(home, "tmux"), "-f", "/dev/null", "new-session"] + argv


def _tmux_end(home):
    return ["tmux", "-S", os.path.join(home, "tmux"), "kill-server"]


def _tmux_title(home):
    return ["tmux", "-S", os.path.join(home, "tmux"), "display-message", "-p", "#{pane_title}"]


def _screen(argv, home):
    # Ends with its terminal rather than detaching; its sessions in a folder of the launch's own.
    rc = os.path.join(home, "screenrc")
    with open(rc, "w") as f:
        f.write("autodetach off\nstartup_message off\n")
    screens = os.path.join(home, "screens")
    os.makedirs(screens, mode=0o700, exist_ok=True)
    return ["env", "SCREENDIR=" + screens, "screen", "-q", "-S", "hwtools", "-c", rc] + argv


def _screen_end(home):
    return ["env", "SCREENDIR=" + os.path.join(home, "screens"), "screen", "-S", "hwtools",
            "-X", "quit"]


def _screen_title(home):
    return ["env", "SCREENDIR=" + os.path.join(home, "screens"), "screen", "-S", "hwtools",
            "-Q", "title"]


def _in(multiplexer, terminal):
    return lambda argv, cols, rows, home: terminal(multiplexer(list(argv), home), cols, rows, home)


# name: (how it runs argv at cols by rows, the programs it needs, its windows' WM_CLASS class)
X_TERMINALS = {
    "xterm": (_xterm, ["xterm"], "XTerm"),
    "xterm-vt340": (_xterm_vt340, ["xterm"], "XTerm"),
    "kitty": (_kitty, ["kitty"], "kitty"),
    "mlterm": (_mlterm, ["mlterm"], "mlterm"),
    "alacritty": (_alacritty, ["alacritty"], "Alacritty"),
    "konsole": (_konsole, ["konsole"], "konsole"),
    "gnome-terminal": (_gnome_terminal, ["gnome-terminal", "dbus-run-session"], "Gnome-terminal"),
    "rxvt-unicode": (_rxvt_unicode, ["urxvt"], "URxvt"),
    "st": (_st, ["stterm"], "st-256color"),
    "xfce4-terminal": (_xfce4_terminal, ["xfce4-terminal", "dbus-run-session"],
                       "Xfce4-terminal"),
    "tilix": (_tilix, ["tilix", "dbus-run-session"], "Tilix"),
    "mate-terminal": (_mate_terminal, ["mate-terminal", "dbus-run-session"], "Mate-terminal"),
    "tmux-xterm": (_in(_tmux, _xterm), ["xterm", "tmux"], "XTerm"),
    "tmux-kitty": (_in(_tmux, _kitty), ["kitty", "tmux"], "kitty"),
    "screen-xterm": (_in(_screen, _xterm), ["xterm", "screen"], "XTerm"),
}
# The terminals whose program runs in a multiplexer's pane, and how that multiplexer is ended.
MULTIPLEXER_ENDS = {"tmux-xterm": _tmux_end, "tmux-kitty": _tmux_end, "screen-xterm": _screen_end}
# How the title of the pane (tmux) or window (GNU screen) the program runs in is read.
MULTIPLEXER_TITLES = {"tmux-xterm": _tmux_title, "tmux-kitty": _tmux_title,
                      "screen-xterm": _screen_title}


class XTerminal:
    """One of X_TERMINALS on the server, running `argv`, as a user would start it (its own
    settings, its own title); GL terminals draw with Mesa's software renderer."""

    def __init__(self, server, name, argv, cols=100, rows=30, timeout=30):
        command, _, wm_class = X_TERMINALS[name]
        self.server, self.name = server, name
        env = dict(server.env, LIBGL_ALWAYS_SOFTWARE="1")
        self.log = tempfile.TemporaryFile()
        self.home = tempfile.mkdtemp(prefix="hwtools-terminal-")
        self.proc = subprocess.Popen(command(list(argv), cols, rows, self.home), env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        deadline = time.monotonic() + timeout
        self.window = None
        while self.window is None:
            ids = server.xdotool("search", "--onlyvisible", "--class", "^%s$" % wm_class,
                                 check=False).split()
            if ids:
                self.window = int(ids[-1])
            elif time.monotonic() > deadline or self.proc.poll() is not None:
                self.log.seek(0)
                said = self.log.read().decode(errors="replace").strip()[-600:]
                self.close()
                raise RuntimeError("%s did not map a window (status %s): %s"
                                   % (name, self.proc.returncode, said))
            else:
                time.sleep(0.1)

    def _info(self, key):
        out = self.server.run(["xwininfo", "-id", str(self.window)]).stdout.decode()
        return int([line for line in out.splitlines() if key in line][0].split(":")[1])

    def position(self):
        """Where the window's top-left corner is on the screen (inside any frame)."""
        return self._info("Absolute upper-left X"), self._info("Absolute upper-left Y")

    def size(self):
        return self._info("Width"), self._info("Height")

    def title(self):
        return self.server.xdotool("getwindowname", self.window, check=False).rstrip("\n")

    def names(self):
        """The window's WM_NAME and _NET_WM_NAME as the server holds them: type and bytes."""
        return window_names(self.server.display, self.window)

    def pane_title(self):
        """The multiplexer's own title for the program's pane (None: not in a multiplexer)."""
        ask = MULTIPLEXER_TITLES.get(self.name)
        if ask is None:
            return None
        done = subprocess.run(ask(self.home), env=self.server.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        return done.stdout

    def screenshot(self):
        return self.server.screenshot(self.window)

    def close(self):
        end = MULTIPLEXER_ENDS.get(self.name)
        if end is not None:
            try:
                subprocess.run(end(self.home), env=self.server.env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=10)
            except subprocess.TimeoutExpired:
                pass
        # A launcher's own children first (gnome-terminal's client under its bus), then it.
        for pid in children(self.proc.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(3)
        except subprocess.TimeoutExpired:
            pass
        stop_process(self.proc)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
