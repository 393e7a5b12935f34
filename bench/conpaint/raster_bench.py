#!/usr/bin/python3
"""conpaint's picture through the terminal's graphics, measured from the program's start to
the picture shown, against the 40 ms pause of its window lookup.

    bench/conpaint/raster_bench.py BIN_DIR [RUNS]

conpaint runs at a pseudo-terminal without an X display; this script plays the terminal,
answering its questions as a kitty-graphics terminal or a sixel one would. "Shown" is the
moment the image's last byte reaches the terminal (its one image for the 44 strokes, sent
when the program waits for its line). The reference, measured in the same run at the same kind
of pseudo-terminal and interleaved with the runs, is `sleep 0.04` from its start to its end:
the pause as a started program sees it. Target: at most 1.5x the reference.
Processes it starts are stopped by their pids.
"""
import os
import select
import statistics
import sys
import time

from ptychild import spawn  # the rig's, on PYTHONPATH (run.sh)

COLS, ROWS, WIDTH, HEIGHT = 100, 30, 800, 480
DA_QUERY, DA_REPLY = b"\x1b[c", b"\x1b[?62;22c"


def answer(request, kind):
    """What a terminal of this kind answers to what came before a DA query: a kitty terminal
    names itself in a DCS string, which shows that it parses such strings, before it is asked
    for its graphics."""
    if kind == "kitty" and b"\x1b[>0q" in request:
        return b"\x1bP>|pty(1)\x1b\\"
    if kind == "kitty" and b"\x1b_Gi=31," in request:
        return b"\x1b_Gi=31;OK\x1b\\"
    if kind == "sixel" and b"\x1b[?1;1;0S" in request:
        return b"\x1b[?1;0;1024S"
    return b""


def image_done(raw, kind):
    """Whether the picture's image has fully arrived."""
    if kind == "kitty":
        at = raw.find(b"\x1b_Ga=T")
        while at >= 0:
            end = raw.find(b"\x1b\\", at)
            if end < 0:
                return False
            if raw.rfind(b"m=0", at, end) >= 0 or raw.rfind(b"m=1", at, end) < 0:
                return True
            at = raw.find(b"\x1b_G", end)
        return False
    at = raw.find(b"\x1bP0;1;0q")
    return at >= 0 and raw.find(b"\x1b\\", at) >= 0


def reap(pid, fd, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            os.close(fd)
            return
        time.sleep(0.005)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(fd)


def picture_ms(conpaint, kind):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINDOWID")}
    env["TERM"] = "xterm-256color"
    start = time.monotonic()
    pid, fd = spawn([conpaint], env=env, size=(COLS, ROWS, WIDTH, HEIGHT))
    raw, answered, shown, size = b"", 0, None, 0
    deadline = start + 10
    try:
        while shown is None and time.monotonic() < deadline:
            if not select.select([fd], [], [], 0.5)[0]:
                continue
            try:
                chunk = os.read(fd, 1 << 20)
            except OSError:
                break
            if not chunk:
                break
            raw += chunk
            while True:
                at = raw.find(DA_QUERY, answered)
                if at < 0:
                    break
                os.write(fd, answer(raw[answered:at], kind) + DA_REPLY)
                answered = at + len(DA_QUERY)
            if image_done(raw[answered:], kind):
                shown = time.monotonic()
                size = len(raw) - answered
        os.write(fd, b"\r")
    finally:
        reap(pid, fd)
    if shown is None:
        raise SystemExit("%s: the picture never came (%d bytes of output)" % (kind, len(raw)))
    return (shown - start) * 1000, size


def pause_ms():
    start = time.monotonic()
    pid, fd = spawn(["sleep", "0.04"], size=(COLS, ROWS, WIDTH, HEIGHT))
    os.waitpid(pid, 0)
    end = time.monotonic()
    os.close(fd)
    return (end - start) * 1000


def main():
    conpaint = os.path.join(sys.argv[1], "conpaint")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    if not os.access(conpaint, os.X_OK):
        raise SystemExit("missing %s (build first)" % conpaint)
    times = {"kitty": [], "sixel": []}
    sizes = {}
    reference = []
    for _ in range(runs):
        reference.append(pause_ms())
        for kind in times:
            ms, sizes[kind] = picture_ms(conpaint, kind)
            times[kind].append(ms)
    ref = statistics.median(reference)
    print("reference: `sleep 0.04` at a pty, start to end: median %.1f ms over %d runs"
          % (ref, runs))
    for kind, values in times.items():
        med = statistics.median(values)
        print("%-5s start to picture shown: median %.1f ms (%.1f-%.1f), one image of %d bytes:"
              " %.2fx the pause (target <= 1.5x)"
              % (kind, med, min(values), max(values), sizes[kind], med / ref))


if __name__ == "__main__":
    main()
