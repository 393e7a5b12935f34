"""Two portchat terminals on a virtual null-modem, chatting through their own terminals:
each types many lines of random length with random pauses, also between the keys of a line.
Every line arrives once, in order, unchanged, and both programs' descriptors and memory stay
flat from the first tenth to the end.

    HWTOOLS_SOAK_MESSAGES=100000 tests/soak/portchat_soak.py    (the default is 300 each way)
"""
import random
import re
import time
import unittest

from soak_rig import Flat, PtySession, binary, size
from nullmodem import NullModem, port_name

MESSAGES = size("HWTOOLS_SOAK_MESSAGES", 300)
SGR = rb"(?:\x1b\[[0-9;]*m)*"
LETTERS = "abcdefghijklmnopqrstuvwxyz "


class Side:
    """One terminal: what it has typed, what its own echo and its peer's messages show."""

    def __init__(self, tag, device, rng):
        self.tag, self.rng = tag, rng
        self.name = port_name(device).encode()
        self.typed = []
        self.received = []
        self.echoed = 0
        self.ready_at = 0.0
        self.pieces = []
        self.started_menu = False
        self.buf = bytearray()
        peer_tag = b"b" if tag == "a" else b"a"
        self.peer_re = re.compile(b"COM1" + SGR + b":(" + peer_tag + rb"\d{6}[a-z ]*)\r*\n")
        self.own_re = re.compile(re.escape(self.name) + SGR + b":(" + tag.encode() +
                                 rb"\d{6}[a-z ]*)\r*\n")
        self.pty = PtySession([binary("portchat")], cols=100, rows=40, sink=self.sink)

    def sink(self, data):
        self.buf.extend(data)
        last = 0
        for regex, out in ((self.peer_re, self.received), (self.own_re, None)):
            for m in regex.finditer(self.buf):
                if out is not None:
                    out.append(m.group(1).decode())
                else:
                    self.echoed += 1
                last = max(last, m.end())
        del self.buf[:last]
        if len(self.buf) > 1 << 16:
            del self.buf[:-4096]

    def next_line(self):
        """A line of 7 to 38 bytes (so that the line end always fits the read of 40)."""
        n = len(self.typed)
        text = "%s%06d%s" % (self.tag, n, "".join(self.rng.choice(LETTERS) for _ in
                                                 range(self.rng.randrange(0, 32))))
        text = text.rstrip()
        self.typed.append(text)
        line = (text + "\r").encode()
        cut = sorted(self.rng.sample(range(1, len(line)), min(2, len(line) - 1)))
        bounds = [0] + cut[:self.rng.randrange(0, 3)] + [len(line)]
        self.pieces = [line[a:b] for a, b in zip(bounds, bounds[1:]) if b > a]

    def step(self, now):
        """Types the next piece when its pause is over; a new line once the last is echoed."""
        if now < self.ready_at:
            return
        if self.pieces:
            self.pty.queue(self.pieces.pop(0))
            self.ready_at = now + self.rng.uniform(0, 0.02)
        elif self.echoed == len(self.typed) and len(self.typed) < MESSAGES:
            self.next_line()
            self.ready_at = now + self.rng.uniform(0, 0.03)


class PortchatSoak(unittest.TestCase):
    def test_many_messages_each_way(self):
        modem = NullModem()
        self.addCleanup(modem.stop)
        rng = random.Random(5)
        sides = [Side("a", modem.a, rng), Side("b", modem.b, rng)]
        for s in sides:
            self.addCleanup(s.pty.close)
        # Start-up: the port's name, then choice 3, through each terminal.
        for s in sides:
            self._until(sides, lambda: b"Type name of the port:" in bytes(s.buf), 10)
            s.pty.queue(s.name + b"\r")
            self._until(sides, lambda: b"0 - EXIT" in bytes(s.buf), 10)
            s.pty.queue(b"3\r")
        time.sleep(0.3)
        for s in sides:
            s.pty.pump(0.05)
            s.buf.clear()
        flats = [Flat("portchat %s, %d messages each way" % (s.tag, MESSAGES), s.pty.pid)
                 for s in sides]

        started = time.monotonic()
        deadline = started + max(120, MESSAGES * 0.5)
        done = lambda: all(len(s.received) >= MESSAGES and s.echoed >= MESSAGES for s in sides)
        while not done():
            self.assertLess(time.monotonic(), deadline, "the chat stopped moving")
            now = time.monotonic()
            for s in sides:
                s.step(now)
                self.assertTrue(s.pty.pump(0.005), "portchat %s ended" % s.tag)
            for s, f in zip(sides, flats):
                if f.tenth is None and len(s.received) >= MESSAGES // 10:
                    f.at_tenth()
        elapsed = time.monotonic() - started
        for f in flats:
            f.at_end()
        print("portchat: %d messages each way in %.1f s" % (MESSAGES, elapsed), flush=True)

        a, b = sides
        self.assertEqual(a.received, b.typed, "b's lines at a: lost, doubled or changed")
        self.assertEqual(b.received, a.typed, "a's lines at b: lost, doubled or changed")
        for f in flats:
            f.check(self)
        for s in sides:
            s.pty.queue(b"x\r")
            self._until(sides, lambda: b"Select :" in bytes(s.buf), 10)
            time.sleep(0.2)
            s.pty.queue(b"0\r")
            self.assertEqual(s.pty.wait_exit(10), 1)

    def _until(self, sides, predicate, timeout):
        deadline = time.monotonic() + timeout
        while not predicate():
            self.assertLess(time.monotonic(), deadline, "timed out")
            for s in sides:
                s.pty.pump(0.01)


if __name__ == "__main__":
    unittest.main(verbosity=2)
