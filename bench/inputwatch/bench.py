"""The measurements behind bench/inputwatch/run.sh; see there."""
import os
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

from ptychild import PtyChild, resident_kib, spawn  # the rig's, on PYTHONPATH (run.sh)
from xserver import XServer

BIN, RECORDS = sys.argv[1], int(sys.argv[2])
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


class Pty(PtyChild):
    """A program at a pseudo-terminal; output is scanned as raw bytes (no rendering)."""

    def __init__(self, argv, env=None):
        self.pid, self.fd = spawn(argv, env=ENV if env is None else env)
        self.status = None
        self.out = bytearray()

    def read_until(self, needle, timeout, start=0):
        """The time at which `needle` has arrived after offset `start` of the output."""
        deadline = time.monotonic() + timeout
        scan = start  # only new bytes are searched, so a long burst costs the harness little
        while self.out.find(needle, scan) < 0:
            scan = max(start, len(self.out) - len(needle))
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out waiting for %r" % needle)
            if select.select([self.fd], [], [], left)[0]:
                self.out += os.read(self.fd, 1 << 16)
        return time.monotonic()

    def drain(self, quiet=0.1):
        while select.select([self.fd], [], [], quiet)[0]:
            self.out += os.read(self.fd, 1 << 16)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_kib(self):
        return resident_kib(self.pid)


def mouse(x, y):
    return b"\x1b[<35;%d;%dM" % (x + 1, y + 1)


def shown(x, y):
    return b"X:%d Y:%d " % (x, y)


def start_inputwatch(env=None):
    p = Pty([os.path.join(BIN, "inputwatch")], env)
    p.read_until(b"X:0 Y:0", 5)
    p.drain()
    return p


def send_burst(p, records, last):
    """Writes the records from a thread while the caller reads, so neither side stalls."""
    data = b"".join(records)
    t = threading.Thread(target=lambda: os.write(p.fd, data) if len(data) < 4096 else
                         [os.write(p.fd, data[i:i + 4096]) for i in range(0, len(data), 4096)])
    start = time.monotonic()
    mark = len(p.out)
    t.start()
    end = p.read_until(shown(*last), 120, mark)
    t.join()
    return end - start


def burst_rate(n):
    """Records per second of one burst of n mouse records through a fresh inputwatch."""
    p = start_inputwatch()
    try:
        elapsed = send_burst(p, burst_records(n), (300, 300))
    finally:
        p.close()
    return n / elapsed


def rate():
    n = 10000
    # The pauses alone and the burst, alternately, best of three runs each: the least disturbed
    # run of either is its real ceiling, and both sides get the same chance of one.
    reference = got = 0
    for _ in range(3):
        started = time.monotonic()
        subprocess.run([os.path.join(BIN, "bench_sleep1"), "3000"], check=True)
        reference = max(reference, 3000 / (time.monotonic() - started))
        got = max(got, burst_rate(n))
    print("burst of %d records (no X display: key state from the terminal's input): %.0f "
          "records/s; 1 ms pauses alone allow %.0f/s (best of three each)" % (n, got, reference))
    print("  records/s vs pauses alone = %.3f (target >= 0.90; 900/s where a 1 ms pause takes"
          " 1 ms)" % (got / reference))


def burst_records(n):
    return [mouse(i % 200, 1 + (i // 200) % 50) for i in range(n - 1)] + [mouse(300, 300)]


def rate_with_and_without_x(rounds=6, n=3000):
    """The burst with the X server as the key-state source and without it, side by side: in
    each round two monitors, one of each, take the same burst at the same time, so both see
    the same machine, and the figure is the ratio of their rates, round by round."""
    if shutil.which("Xvfb") is None:
        print("burst with X vs without: SKIPPED, no Xvfb")
        return
    records = burst_records(n)
    with XServer() as x:
        with_x = dict(ENV, DISPLAY=x.display)
        ratios = []
        for r in range(rounds):
            monitors = {True: start_inputwatch(with_x), False: start_inputwatch()}
            elapsed = {}
            try:
                threads = [threading.Thread(target=lambda k=k: elapsed.__setitem__(
                    k, send_burst(monitors[k], records, (300, 300)))) for k in (r % 2 == 0,
                                                                             r % 2 != 0)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
            finally:
                for m in monitors.values():
                    m.close()
            ratios.append(elapsed[False] / elapsed[True])
            print("  round %d: with X %.0f records/s, without %.0f/s, ratio %.3f" %
                  (r + 1, n / elapsed[True], n / elapsed[False], ratios[-1]))
        out = subprocess.run([os.path.join(BIN, "bench_keystate"), "2000"], env=with_x,
                             check=True, capture_output=True, text=True).stdout.split()
        sleep_started = time.monotonic()
        subprocess.run([os.path.join(BIN, "bench_sleep1"), "1000"], check=True)
        pause_ns = (time.monotonic() - sleep_started) * 1e6
    print("burst of %d records with the X server %s as key-state source vs without, side by "
          "side, %d rounds:" % (n, x.display, rounds))
    print("  records/s with X vs without = %.3f median (%.3f to %.3f; target >= 0.95)" %
          (statistics.median(ratios), min(ratios), max(ratios)))
    per_record = float(out[0])
    print("  GetAsyncKeyState from the X server: the four calls of a record take %.2f us (%.2f a"
          " call); vs its 1 ms pause (%.0f us here) = %.4f (target: a few us a call)" %
          (per_record / 1e3, per_record / 4e3, pause_ns / 1e3, per_record / pause_ns))


def latency():
    rounds = 200
    p = start_inputwatch()
    times = []
    try:
        for i in range(rounds):
            x, y = 10 + i % 50, 2 + i % 3
            mark = len(p.out)
            t0 = time.monotonic()
            os.write(p.fd, mouse(x, y))
            times.append(p.read_until(shown(x, y), 5, mark) - t0)
            time.sleep(0.005)
    finally:
        p.close()
    echo = Pty(["/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"])
    ref = []
    try:
        echo.read_until(b"ready", 5)
        for i in range(rounds):
            needle = b"<%05d>" % i
            mark = len(echo.out)
            t0 = time.monotonic()
            os.write(echo.fd, needle)
            ref.append(echo.read_until(needle, 5, mark) - t0)
    finally:
        echo.close()
    med, p95 = statistics.median(times), sorted(times)[int(rounds * 0.95)]
    rmed = statistics.median(ref)
    print("record to display: median %.3f ms, 95th %.3f ms; pty round trip to cat %.3f ms" %
          (med * 1e3, p95 * 1e3, rmed * 1e3))
    print("  median display time vs round trip = %.1fx; target median <= 2 ms: %s" %
          (med / rmed, "met" if med <= 0.002 else "NOT met"))


def memory():
    p = start_inputwatch()
    chunk = 1000
    try:
        early = None
        sent = 0
        while sent < RECORDS:
            n = min(chunk, RECORDS - sent)
            records = [mouse((sent + i) % 200, 1 + (i % 40)) for i in range(n - 1)]
            records.append(mouse(250, 250 + (sent // chunk) % 2))
            send_burst(p, records, (250, 250 + (sent // chunk) % 2))
            p.out.clear()  # keep the harness's own memory flat too
            sent += n
            if early is None and sent >= 10000:
                early = p.rss_kib()
        late = p.rss_kib()
    finally:
        p.close()
    print("resident memory: %d KiB after 10,000 records, %d KiB after %d" % (early, late, RECORDS))
    print("  memory at the end vs after 10,000 = %.3f (target 1.00)" % (late / early))


def idle_cpu():
    p = start_inputwatch()
    ref = Pty(["/bin/sh", "-c", "echo ready; exec cat"])
    try:
        ref.read_until(b"ready", 5)
        a0, r0 = p.cpu_seconds(), ref.cpu_seconds()
        time.sleep(2)
        a1, r1 = p.cpu_seconds(), ref.cpu_seconds()
    finally:
        p.close()
        ref.close()
    print("CPU during 2 s without input: inputwatch %.2f s, cat %.2f s (target 0; clock tick "
          "%.3f s)" % (a1 - a0, r1 - r0, 1 / os.sysconf("SC_CLK_TCK")))


if __name__ == "__main__":
    rate()
    rate_with_and_without_x()
    latency()
    idle_cpu()
    memory()
