#!/usr/bin/env bash
# The picture's strokes against the pause its window lookup must take, in xterm on a private
# Xvfb: `bench/conpaint/run.sh [bin-dir]` (bin-dir defaults to build/bin).
# Prints, from 7 runs, the median time of the lookup (which holds the 40 ms pause) and of the
# 44 strokes that follow, each stroke until the X server has it, and their ratio to the pause.
# Target: the 44 strokes add under 10 ms in all (under 0.25x the pause).
# Then 10,000 strokes in one loop: growth in open descriptors, resident memory, the layer's live
# GDI objects and this client's X resources (X-Resource extension). Target: no growth per stroke.
# Resident memory moves by whole pages as the allocator settles (some 100 KiB either way); a
# leak would grow with the number of strokes (run the helper with a larger count to tell).
# Then, without X (raster_bench.py): start to picture shown through kitty graphics and through
# sixel, against `sleep 0.04` at a pty (the pause as a started program sees it). Target: 1.5x.
# Last, on the screen (screen_bench.py): start to the picture's pixels in kitty and in xterm as
# a VT340 on a private Xvfb, beside chafa showing the same picture; conpaint's time against the
# 40 ms pause (target: at most 1.2x) and against the pause plus chafa's time. Beside them the
# floor: a program that pauses 40 ms and then writes the bytes conpaint shows its picture with,
# in one write (what is left above it is conpaint's own; the floor's own ratio to the pause is
# the terminal's time to parse and show the picture).
set -euo pipefail
bin=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin}
helper=$bin/bench_conpaint_strokes
for tool in Xvfb xterm; do
  command -v "$tool" >/dev/null || { echo "conpaint bench needs $tool"; exit 1; }
done
[[ -x $helper ]] || { echo "missing $helper (build first)"; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
cleanup() {
  [[ -n ${KEEP:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# The helper in xterm on the rig's private Xvfb: 7 pictures, then the loop of strokes.
PYTHONPATH="$here/../../tests/rig" /usr/bin/python3 - "$work" "$helper" <<'PY'
import sys
from xserver import XServer
work, helper = sys.argv[1], sys.argv[2]
with XServer(800, 600) as x:
    def in_xterm(out, *args):
        x.run(["xterm", "-geometry", "120x36+0+0", "-e", "sh", "-c", '"$0" "$@" > "%s"' % out,
               helper] + list(args), timeout=60)
    for i in range(1, 8):
        in_xterm("%s/picture.%d" % (work, i), "picture")
    in_xterm(work + "/leaks", "leaks", "10000")
PY

python3 - "$work" <<'PY'
import glob, statistics, sys
work = sys.argv[1]
runs = []
for path in sorted(glob.glob(work + "/picture.*")):
    f = open(path).read().split()
    runs.append(dict(zip(f[0::2], f[1::2])))
if not runs or any(r.get("window") != "1" for r in runs):
    sys.exit("the lookup did not find the terminal's window")
lookup = statistics.median(float(r["lookup_ms"]) for r in runs)
strokes = statistics.median(float(r["strokes_ms"]) for r in runs)
print("lookup (holding the 40 ms pause): median %.2f ms over %d runs" % (lookup, len(runs)))
print("44 strokes until on the X server: median %.3f ms" % strokes)
total = statistics.median(float(r["lookup_ms"]) + float(r["strokes_ms"]) for r in runs)
print("start to the last stroke on the X server: median %.2f ms, %.2fx the 40 ms pause" %
      (total, total / 40.0))
print("strokes / 40 ms pause = %.3fx (target < 0.25x, i.e. under 10 ms)" % (strokes / 40.0))
f = open(work + "/leaks").read().split()
r = dict(zip(f[0::2], f[1::2]))
n = int(r["strokes"])
print("%d strokes in a loop: %.4f ms per stroke" % (n, float(r["ms"]) / n))
for key, what in (("fds", "file descriptors"), ("kb", "resident KiB"),
                  ("live", "live GDI objects"), ("xres", "X resources")):
    v = int(r[key])
    if key == "xres" and v < 0:
        print("  %-17s not counted (no X-Resource extension)" % what)
        continue
    print("  %-17s grew by %d in all, %.5f per stroke (target 0)" % (what, v, v / n))
PY

PYTHONPATH="$here/../../tests/rig" /usr/bin/python3 "$here/raster_bench.py" "$bin"
PYTHONPATH="$here/../../tests/rig" /usr/bin/python3 "$here/screen_bench.py" "$bin"
