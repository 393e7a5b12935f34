#!/usr/bin/python3
"""conpaint's picture from the program's start to its pixels on the screen, in kitty (kitty
graphics) and in xterm as a VT340 (sixel) on a private Xvfb, beside chafa showing the same
picture from a PNG in the same terminal.

    bench/conpaint/screen_bench.py BIN_DIR [RUNS]

In each terminal a shell waits on a FIFO; bench_conpaint_pixel_watch writes the name of what
to run and reads the window's pixels from the X server until the picture's top band and ground
show. conpaint's runs and chafa's are taken in turn, RUNS (7) of each; the medians are printed,
with conpaint's time as a ratio of its window lookup's 40 ms pause (target: at most 1.2x) and
of that pause plus chafa's time (the least a program that must pause first could take). The
PNG is the image conpaint itself sends a kitty terminal. Processes started here are stopped by
their pids.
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


def picture_png(conpaint):
    """The PNG conpaint sends a kitty terminal, played here at a pseudo-terminal."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINDOWID")}
    env["TERM"] = "xterm-256color"
    pid, fd = spawn([conpaint], env=env, size=(100, 30, 800, 480))
    raw, answered = b"", 0
    deadline = time.monotonic() + 10
    try:
        while time.monotonic() < deadline and b"m=0;" not in raw[raw.find(b"\x1b_Ga=T"):] \
                if b"\x1b_Ga=T" in raw else time.monotonic() < deadline:
            if select.select([fd], [], [], 0.2)[0]:
                try:
                    raw += os.read(fd, 1 << 20)
                except OSError:
                    break
            while raw.find(b"\x1b[c", answered) >= 0:
                at = raw.find(b"\x1b[c", answered)
                request = raw[answered:at]
                answered = at + 3
                reply = b""
                if b"\x1b[>0q" in request:
                    reply += b"\x1bP>|pty(1)\x1b\\"
                if b"\x1b_Gi=31," in request:
                    reply += b"\x1b_Gi=31;OK\x1b\\"
                os.write(fd, reply + b"\x1b[?62;22c")
        time.sleep(0.2)
        while select.select([fd], [], [], 0.1)[0]:
            try:
                raw += os.read(fd, 1 << 20)
            except OSError:
                break
        os.write(fd, b"\r")
    finally:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    start = raw.find(b"\x1b_Ga=T")
    data = b"".join(m.group(1) for m in re.finditer(rb"\x1b_G[^;]*;([^\x1b]*)\x1b\\", raw[start:]))
    if start < 0 or not data:
        sys.exit("conpaint sent no kitty image at a pseudo-terminal")
    return base64.b64decode(data)


SHELL = r'''
while read what < "$1"; do
  case $what in
    conpaint) "$2" ;;
    chafa) chafa --format "$3" --size "$4" --animate off "$5"; read line ;;
  esac
  printf '\033_Ga=d\033\\\033[2J\033[H'
done
'''


def measure(server, bin_dir, name, fmt, png, runs):
    work = tempfile.mkdtemp(prefix="hwtools-screen-bench-")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    script = os.path.join(work, "loop.sh")
    with open(script, "w") as f:
        f.write(SHELL)
    picture = os.path.join(work, "picture.png")
    with open(picture, "wb") as f:
        f.write(png)
    conpaint = os.path.join(bin_dir, "conpaint")
    watch = os.path.join(bin_dir, "bench_conpaint_pixel_watch")
    # chafa's image in cells as conpaint's covers them in xterm's 6 by 13 cells, at most.
    size = "%dx%d" % (636 // 6 + 1, 287 // 13 + 1)
    term = XTerminal(server, name, ["sh", script, fifo, conpaint, fmt, size, picture], COLS,
                     ROWS)
    times = {"conpaint": [], "chafa": []}
    try:
        time.sleep(1.5)
        for _ in range(runs):
            for what in ("conpaint", "chafa"):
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
    png = picture_png(os.path.join(bin_dir, "conpaint"))
    server = XServer(1024, 768)
    try:
        for name, fmt in (("kitty", "kitty"), ("xterm-vt340", "sixels")):
            if missing("kitty" if name == "kitty" else "xterm"):
                print("%s: not installed, skipped" % name)
                continue
            times = measure(server, bin_dir, name, fmt, png, runs)
            if not times["conpaint"] or not times["chafa"]:
                print("%s: no picture timed (conpaint %d, chafa %d runs)"
                      % (name, len(times["conpaint"]), len(times["chafa"])))
                continue
            ours = statistics.median(times["conpaint"])
            chafa = statistics.median(times["chafa"])
            print("%-12s start to picture on the screen, median of %d: conpaint %.1f ms, "
                  "chafa %.1f ms" % (name, len(times["conpaint"]), ours, chafa))
            print("%-12s conpaint / the 40 ms pause = %.2fx (target at most 1.2x); "
                  "conpaint / (pause + chafa) = %.2fx" % (name, ours / PAUSE_MS,
                                                          ours / (PAUSE_MS + chafa)))
    finally:
        server.close()


if __name__ == "__main__":
    main()
