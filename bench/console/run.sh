#!/usr/bin/env bash
# The console host at a pseudo-terminal, each figure against the bare system calls measured in
# the same run (bench_console, built with the programs' flags):
#  - key_hit: the time from a key byte written to the terminal until a loop polling key_hit
#    answers, against the same loop polling the terminal itself. Target: adds < 50 us.
#  - output: one printf of a line while a colour is set, against a plain write of the same
#    bytes. Target: < 2x. Also shown: an attribute change with its text against one write.
# Usage: bench/console/run.sh [build/bin]
set -euo pipefail
bin=$(realpath "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin}")
/usr/bin/python3 - "$bin/bench_console" <<'PY'
import os, pty, select, statistics, subprocess, sys, threading, time

prog = sys.argv[1]
ROUNDS = 2000

def session(args):
    master, slave = pty.openpty()
    p = subprocess.Popen([prog] + args, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                         start_new_session=True)
    os.close(slave)
    return p, master

pending = bytearray()

def wait_byte(fd, want, timeout=5.0):
    """Consumes what the program wrote up to and including the byte `want`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        i = pending.find(want)
        if i >= 0:
            del pending[:i + 1]
            return True
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            pending.extend(os.read(fd, 4096))
    raise SystemExit("no answer from " + prog)

def key_latency(mode):
    p, fd = session([mode, str(ROUNDS)])
    pending.clear()
    try:
        wait_byte(fd, b"r")
        times = []
        for _ in range(ROUNDS):
            t0 = time.perf_counter_ns()
            os.write(fd, b"a")
            wait_byte(fd, b"k")
            times.append((time.perf_counter_ns() - t0) / 1000.0)
            wait_byte(fd, b"r")
        p.wait(timeout=10)
        return statistics.median(times)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(fd)

def output_costs():
    p, fd = session(["output", "20000"])
    done = threading.Event()
    def drain():
        while not done.is_set():
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                try:
                    os.read(fd, 65536)
                except OSError:
                    return
    t = threading.Thread(target=drain)
    t.start()
    try:
        err = p.communicate(timeout=60)[1]
    finally:
        done.set()
        t.join()
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(fd)
    return [float(x) for x in err.split()]

plain = key_latency("plainkey")
hit = key_latency("keyhit")
w, pf, wsgr, attr = output_costs()
print("key byte to answer: key_hit %.1f us, bare poll %.1f us" % (hit, plain))
print("key_hit adds %.1f us (target < 50 us)" % (hit - plain))
print("printf of a coloured line %.2f us, plain write %.2f us" % (pf, w))
print("output call / plain write = %.2fx (target < 2x)" % (pf / w))
print("attribute + printf / one write of both = %.2fx" % (attr / wsgr))
PY
