#!/usr/bin/python3
"""portchat's chat on a virtual null-modem, measured: latency, idle cost, and a soak.

    bench/portchat/chat_bench.py BIN_DIR [--soak N] [--latency N]

Two real portchat processes, each at its own pseudo-terminal, chat over tools/nullmodem.
 - Latency: from the Enter typed at one terminal to the text on the other's screen, against
   the same line's bytes crossing the null-modem alone and a pty's own echo round trip, both
   measured in this run. Targets: median under 5 ms, 99th percentile under 15 ms.
 - Idle cost: processor time of a terminal in the chat's receive phase with nothing arriving,
   of one running the test transmitter, and of a chat whose line has gone away, as a share of
   one core. Target: under 1%.
 - Soak: N messages each way (10,000 by default), random lengths 0 to 39, typed in bursts at
   both ends at once: every message must be shown once, in order, unchanged; memory must not
   grow.
Processes it starts are stopped by their pids.
"""
import argparse
import os
import pty
import random
import re
import select
import statistics
import sys
import termios
import time

from nullmodem import NullModem  # the rig's, on PYTHONPATH (run.sh)
from ptychild import PtyChild, resident_kib, spawn
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,!?-_+=#"
ESCAPES = re.compile(rb"\x1b\[[0-9;?<>=]*[ -/]*[@-~]")
CLK_TCK = os.sysconf("SC_CLK_TCK")


class Term(PtyChild):
    """portchat at a pty; output drained into `out`."""

    def __init__(self, binary):
        self.pid, self.fd = spawn([binary])
        self.status = None
        os.set_blocking(self.fd, False)
        self.out = bytearray()
        self.pending = bytearray()  # typed bytes not yet taken by the pty

    def pump(self, timeout=0.0):
        r, w, _ = select.select([self.fd], [self.fd] if self.pending else [], [], timeout)
        if r:
            try:
                self.out += os.read(self.fd, 1 << 16)
            except (BlockingIOError, OSError):
                pass
        if w and self.pending:
            try:
                n = os.write(self.fd, self.pending)
                del self.pending[:n]
            except BlockingIOError:
                pass

    def type(self, data):
        self.pending += data.encode() if isinstance(data, str) else data
        try:
            del self.pending[:os.write(self.fd, self.pending)]
        except BlockingIOError:
            pass

    def wait_for(self, needle, timeout=10.0, start=0):
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        while needle not in self.out[start:]:
            if time.monotonic() > deadline:
                raise SystemExit("timed out waiting for %r" % needle)
            self.pump(0.01)

    def cpu_seconds(self):
        # Nanoseconds on a processor, where the system keeps them; clock ticks otherwise.
        try:
            with open("/proc/%d/schedstat" % self.pid) as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLK_TCK

    def rss_kib(self):
        return resident_kib(self.pid)

    stop = PtyChild.close


def pump_all(terms, timeout):
    fds = {t.fd: t for t in terms}
    r, w, _ = select.select(list(fds), [t.fd for t in terms if t.pending], [], timeout)
    for fd in r:
        try:
            fds[fd].out += os.read(fd, 1 << 16)
        except (BlockingIOError, OSError):
            pass
    for fd in w:
        t = fds[fd]
        try:
            del t.pending[:os.write(fd, t.pending)]
        except BlockingIOError:
            pass


def pause(terms, seconds):
    """Waits, still draining the terminals' output."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump_all(terms, 0.01)


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p / 100))]


def round_trip_ms(out_fd, in_fd, msg):
    """Milliseconds from writing `msg` to `out_fd` until as many bytes have come from `in_fd`."""
    t0 = time.perf_counter()
    os.write(out_fd, msg)
    got = b""
    while len(got) < len(msg):
        select.select([in_fd], [], [], 1.0)
        got += os.read(in_fd, 4096)
    return (time.perf_counter() - t0) * 1000


def reference_latencies(rounds):
    """The null-modem's own transfer of a line, and a pty's echo round trip."""
    modem = NullModem()
    try:
        fa = os.open(modem.a, os.O_RDWR | os.O_NOCTTY)
        fb = os.open(modem.b, os.O_RDWR | os.O_NOCTTY)
        line_times = [round_trip_ms(fa, fb, b"reference %04d\n\0" % i) for i in range(rounds)]
        os.close(fa)
        os.close(fb)
    finally:
        modem.stop()
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] |= termios.ECHO | termios.ICANON
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    echo_times = [round_trip_ms(master, master, b"echo %04d" % i) for i in range(rounds)]
    os.close(master)
    os.close(slave)
    return line_times, echo_times


def open_chat(binary, a, b):
    one, two = Term(binary), Term(binary)
    for t, dev in ((one, a), (two, b)):
        t.wait_for("Type name of the port:")
        time.sleep(0.1)
        t.type(dev[len("/dev/"):] + "\r")
        t.wait_for("0 - EXIT")
        t.type("3\r")
    pause([one, two], 0.5)
    return one, two


def measure_latency(one, two, rounds):
    """From Enter to the text at the peer. The line is typed first and its echo awaited, as a
    person's typing is: the first key ends the receive phase within one read (210 ms at
    most), long before the line is finished."""
    times = []
    for i in range(rounds):
        text = "latency %04d %s" % (i, "".join(random.choice(ALPHABET) for _ in range(10)))
        start = len(two.out)
        echo_from = len(one.out)
        one.type(text)
        one.wait_for(text[-6:], start=echo_from)
        one.type("\r")
        pump_all([one, two], 0)
        t0 = time.perf_counter()
        needle = (":" + text).encode()
        while needle not in two.out[start:]:
            pump_all([one, two], 0.001)
            if time.perf_counter() - t0 > 5:
                raise SystemExit("a latency message never arrived")
        times.append((time.perf_counter() - t0) * 1000)
        # Let both settle back into the receive phase, at a random point of its read.
        end = time.perf_counter() + random.uniform(0.02, 0.06)
        while time.perf_counter() < end:
            pump_all([one, two], 0.005)
    return times


def measure_idle(term, seconds, others):
    c0, t0 = term.cpu_seconds(), time.monotonic()
    end = t0 + seconds
    while time.monotonic() < end:
        pump_all(others, 0.05)
    return (term.cpu_seconds() - c0) / (time.monotonic() - t0)


def received_texts(out, peer=b"COM1"):
    plain = ESCAPES.sub(b"", bytes(out))
    found = re.findall(rb"%s:(.*?)(?=%s:|pts/\d+:|\r\n|\n|$)" % (peer, peer), plain, re.S)
    return [f.decode("utf-8", "replace") for f in found]


def soak(one, two, count):
    random.seed(20261220)
    sent = {one: [], two: []}
    start = {one: len(one.out), two: len(two.out)}
    to_send = {one: count, two: count}
    rss_early = None
    t0 = time.monotonic()
    while to_send[one] or to_send[two]:
        for t in (one, two):
            burst = min(to_send[t], random.randint(1, 25))
            for _ in range(burst):
                text = "".join(random.choice(ALPHABET) for _ in range(random.randint(0, 39)))
                if text.startswith("x"):  # a line beginning with x would end the chat
                    text = "X" + text[1:]
                sent[t].append(text)
                t.type(text + "\r")
            to_send[t] -= burst
        end = time.monotonic() + random.uniform(0.0, 0.03)
        while time.monotonic() < end or (one.pending or two.pending):
            pump_all([one, two], 0.002)
        if rss_early is None and len(sent[one]) >= count // 10:
            rss_early = (one.rss_kib(), two.rss_kib())
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        a = received_texts(two.out[start[two]:])
        b = received_texts(one.out[start[one]:])
        if len(a) >= count and len(b) >= count:
            break
        quiet = time.monotonic() + 0.5
        while time.monotonic() < quiet:
            pump_all([one, two], 0.05)
    took = time.monotonic() - t0
    # A little longer, so that anything shown twice would be there too.
    quiet = time.monotonic() + 1.0
    while time.monotonic() < quiet:
        pump_all([one, two], 0.05)
    rss_late = (one.rss_kib(), two.rss_kib())
    ok = True
    for sender, receiver, label in ((one, two, "one -> two"), (two, one, "two -> one")):
        got = received_texts(receiver.out[start[receiver]:])
        want = sent[sender]
        same = got == want
        ok = ok and same
        lost = len(want) - len(got)
        wrong = sum(1 for g, w in zip(got, want) if g != w)
        print("soak %s: %d sent, %d shown, %s" % (
            label, len(want), len(got),
            "none lost, none corrupted, none shown twice" if same else
            "MISMATCH (%d fewer, %d differ in place)" % (lost, wrong)))
    for name, early, late in (("one", rss_early[0], rss_late[0]), ("two", rss_early[1], rss_late[1])):
        grew = late - early
        print("soak memory %s: %d KiB after a tenth, %d KiB at the end (%+d KiB)" % (
            name, early, late, grew))
        ok = ok and grew <= 256
    print("soak: %.1f s for %d messages each way" % (took, count))
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--soak", type=int, default=10000)
    parser.add_argument("--latency", type=int, default=300)
    parser.add_argument("--idle", type=float, default=5.0)
    args = parser.parse_args()
    binary = os.path.join(args.bin, "portchat")
    ok = True

    line_ref, echo_ref = reference_latencies(args.latency)
    modem = NullModem()
    one = two = None
    try:
        one, two = open_chat(binary, modem.a, modem.b)
        lat = measure_latency(one, two, args.latency)
        med, p99 = statistics.median(lat), percentile(lat, 99)
        print("chat latency: median %.2f ms, 99th percentile %.2f ms (targets < 5 ms, < 15 ms)"
              % (med, p99))
        print("  reference, the null-modem alone: median %.3f ms, 99th percentile %.3f ms" % (
            statistics.median(line_ref), percentile(line_ref, 99)))
        print("  reference, a pty's echo round trip: median %.3f ms, 99th percentile %.3f ms" % (
            statistics.median(echo_ref), percentile(echo_ref, 99)))
        print("  chat / null-modem = %.1fx median; chat / pty echo = %.1fx median" % (
            med / statistics.median(line_ref), med / statistics.median(echo_ref)))
        ok = ok and med < 5 and p99 < 15

        share = measure_idle(one, args.idle, [one, two])
        print("idle in the receive phase: %.2f%% of one core (target < 1%%)" % (share * 100))
        ok = ok and share < 0.01
        two.type("x\r")
        pause([one, two], 0.3)
        two.type("2\r")
        two.wait_for("'A' succesfully sent", start=len(two.out))
        share = measure_idle(two, args.idle, [one, two])
        print("idle in the test transmitter: %.2f%% of one core (target < 1%%)" % (share * 100))
        ok = ok and share < 0.01
        mark = len(two.out)
        two.type("\r")  # stops the transmitter (an empty menu answer)
        two.wait_for("Incorrect data", timeout=5, start=mark)
        pause([one, two], 0.2)
        two.type("3\r")
        pause([one, two], 0.5)

        if args.soak:
            ok = soak(one, two, args.soak) and ok

        modem.stop()  # the line goes away under a chat
        pause([one, two], 0.5)
        share = measure_idle(one, args.idle, [one, two])
        print("idle in the receive phase on a line that has gone away: %.2f%% of one core "
              "(target < 1%%)" % (share * 100))
        ok = ok and share < 0.01
    finally:
        for t in (one, two):
            if t is not None:
                t.stop()
        modem.stop()
    print("portchat chat: %s" % ("within targets" if ok else "OUTSIDE targets"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
