#!/usr/bin/python3
"""conpaint's picture from the program's start to its pixels on the screen, in kitty (kitty
graphics) and in xterm as a VT340 (sixel) on a private Xvfb, beside chafa showing the same
picture from a PNG in the same terminal.

    bench/conpaint/screen_bench.py BIN_DIR [RUNS]

In each terminal a shell waits on a FIFO; bench_conpaint_pixel_watch writes the name of what
to run and reads the window's pixels from the X server until the picture's top band and ground
show. conpaint's runs and chafa's are taken in turn, RUNS (7) of each; the medians are printed,
with conpaint's time as a ratio of its window lookup's 40 ms pause (target: at most 1.2x) and
of that pause plus chafa's time. The PNG is the image conpaint itself sends a kitty terminal.
Taken in turn with them, the floor (bench_conpaint_floor): a program that pauses 40 ms, then
writes the bytes conpaint shows its picture with in that terminal (played beforehand at a
pseudo-terminal answering as the terminal does) in one write. It is the least any program that
pauses first could take to show this picture; conpaint's time above it is conpaint's own, and
the floor's ratio to the pause is the terminal's own time to show the picture. Processes started
here are stopped by their pids.
"""
import base64
import os
import re
import select
import shutil
import statistics
import sys
import tempfile
import time

from ptychild import spawn  # the rig's, on PYTHONPATH (run.sh)
from terminals import XTerminal
from xserver import XServer, missing

PAUSE_MS = 40.0
COLS, ROWS = 120, 36


# Where each terminal's picture starts in what conpaint writes, and the answers a pseudo-
# terminal gives conpaint's queries to stand in for that terminal: kitty's graphics, or the
# sixel colour registers of xterm as a VT340 (whose cells are 6 by 13 pixels).
KITTY = (b"\x1b_Ga=T", (COLS, ROWS, 8 * COLS, 16 * ROWS),
         lambda q: b"\x1b_Gi=31;OK\x1b\\" if b"\x1b_Gi=31," in q else b"")
SIXEL = (b"\x1bP0;1;0q", (COLS, ROWS, 6 * COLS, 13 * ROWS),
         lambda q: b"\x1b[?1;0;1024S" if b"\x1b[?1;1;0S" in q else b"")


def picture_bytes(conpaint, terminal):
    """What conpaint writes to show its picture (from the cursor's save before the image to its
    restore after it), played at a pseudo-terminal that answers as `terminal` would."""
    marker, size, answer = terminal
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINDOWID")}
    env["TERM"] = "xterm-256color"
    pid, fd = spawn([conpaint], env=env, size=size)
    raw, answered = b"", 0

    def shown():
        at = raw.find(marker)
        return at >= 0 and raw.find(b"\x1b8", at) >= 0

    deadline = time.monotonic() + 10
    try:
        while time.monotonic() < deadline and not shown():
            if select.select([fd], [], [], 0.2)[0]:
                try:
                    raw += os.read(fd, 1 << 20)
                except OSError:
                    break
            while raw.find(b"\x1b[c", answered) >= 0:
                at = raw.find(b"\x1b[c", answered)
                request = raw[answered:at]
                answered = at + 3
                reply = answer(request)
                if b"\x1b[>0q" in request:
                    reply += b"\x1bP>|pty(1)\x1b\\"
                os.write(fd, reply + b"\x1b[?62;4;22c")
        os.write(fd, b"\r")
    finally:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    at = raw.find(marker)
    if at < 0 or not shown():
        sys.exit("conpaint showed no picture at a pseudo-terminal answering as %r" % marker)
    return raw[raw.rfind(b"\x1b7", 0, at):raw.find(b"\x1b8", at) + 2]


def png_of(kitty_bytes):
    """The PNG inside a kitty graphics image."""
    return base64.b64decode(b"".join(
        m.group(1) for m in re.finditer(rb"\x1b_G[^;]*;([^\x1b]*)\x1b\\", kitty_bytes)))


SHELL = r'''
while read what < "$1"; do
  case $what in
    conpaint) "$2" ;;
    chafa) chafa --format "$3" --size "$4" --animate off "$5"; read line ;;
    floor) "$6" "$7" ;;
  esac
  printf '\033_Ga=d\033\\\033[2J\033[H'
done
'''


def measure(server, bin_dir, name, fmt, png, shown, runs):
    work = tempfile.mkdtemp(prefix="hwtools-screen-bench-")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    script = os.path.join(work, "loop.sh")
    with open(script, "w") as f:
        f.write(SHELL)
    picture = os.path.join(work, "picture.png")
    with open(picture, "wb") as f:
        f.write(png)
    written = os.path.join(work, "picture.bytes")
    with open(written, "wb") as f:
        f.write(shown)
    conpaint = os.path.join(bin_dir, "conpaint")
    watch = os.path.join(bin_dir, "bench_conpaint_pixel_watch")
    # chafa's image in cells as conpaint's covers them in xterm's 6 by 13 cells, at most.
    size = "%dx%d" % (636 // 6 + 1, 287 // 13 + 1)
    floor = os.path.join(bin_dir, "bench_conpaint_floor")
    term = XTerminal(server, name,
                     ["sh", script, fifo, conpaint, fmt, size, picture, floor, written], COLS, ROWS)
    times = {"conpaint": [], "chafa": [], "floor": []}
    try:
        time.sleep(1.5)
        for _ in range(runs):
            for what in ("conpaint", "chafa", "floor"):
                done = server.run([watch, fifo, what, str(term.window), "5000"], timeout=20)
                if done.returncode == 0:
                    times[what].append(float(done.stdout.split()[1]))
                else:
                    print("  %s in %s: %s" % (what, name, done.stderr.decode().strip() or
                                              "the picture did not show"))
                # The pointer over the window gives it the keys (there is no window manager).
                server.xdotool("mousemove", "200", "200", check=False)
                server.xdotool("key", "Return", check=False)
                time.sleep(0.6)  # the program ended, the screen cleared
    finally:
        term.close()
        shutil.rmtree(work, ignore_errors=True)
    return times


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    lacking = missing("Xvfb", "xdotool", "chafa")
    if lacking:
        print("screen benchmark skipped: needs %s" % ", ".join(lacking))
        return
    conpaint = os.path.join(bin_dir, "conpaint")
    kitty_bytes = picture_bytes(conpaint, KITTY)
    png = png_of(kitty_bytes)
    shown = {"kitty": kitty_bytes, "xterm-vt340": picture_bytes(conpaint, SIXEL)}
    server = XServer(1024, 768)
    try:
        for name, fmt in (("kitty", "kitty"), ("xterm-vt340", "sixels")):
            if missing("kitty" if name == "kitty" else "xterm"):
                print("%s: not installed, skipped" % name)
                continue
            times = measure(server, bin_dir, name, fmt, png, shown[name], runs)
            if not all(times.values()):
                print("%s: no picture timed (%s)" % (name, ", ".join(
                    "%s %d runs" % (k, len(v)) for k, v in sorted(times.items()))))
                continue
            ours, chafa, floor = (statistics.median(times[k])
                                  for k in ("conpaint", "chafa", "floor"))
            print("%-12s start to picture on the screen, median of %d (least-most): conpaint "
                  "%.1f ms (%.1f-%.1f), floor %.1f ms (%.1f-%.1f), chafa %.1f ms"
                  % (name, len(times["conpaint"]), ours, min(times["conpaint"]),
                     max(times["conpaint"]), floor, min(times["floor"]), max(times["floor"]),
                     chafa))
            print("%-12s conpaint / the 40 ms pause = %.2fx (target at most 1.2x); "
                  "conpaint / (pause + chafa) = %.2fx" % (name, ours / PAUSE_MS,
                                                          ours / (PAUSE_MS + chafa)))
            print("%-12s floor (a 40 ms pause, then conpaint's picture bytes in one write) / "
                  "the pause = %.2fx; conpaint / floor = %.2fx, %+.1f ms"
                  % (name, floor / PAUSE_MS, ours / floor, ours - floor))
    finally:
        server.close()


if __name__ == "__main__":
    main()
