"""inputwatch fed many mouse records through its terminal: it shows every record once, in
order, with the position and left button each one carries, and its descriptors and memory
stay flat from the first tenth to the end.

    HWTOOLS_SOAK_RECORDS=1000000 tests/soak/inputwatch_soak.py    (the default is 50000)
"""
import os
import random
import re
import time
import unittest

from soak_rig import Flat, PtySession, binary, size

RECORDS = size("HWTOOLS_SOAK_RECORDS", 50000)
SHOWN = re.compile(rb"X:(\d+) Y:(\d+) *\r\n(lave tlacitko na mysi| {21})")
# How many records may wait in the terminal at once, so the queue does not hide a stall.
AHEAD = 200


def records(rng, n):
    """Mouse reports (SGR) and what each shows: motion, a left press, a drag, a release."""
    held = False
    for _ in range(n):
        col, row = rng.randrange(1, 101), rng.randrange(1, 41)
        if held:
            kind = rng.choice(("drag", "release"))
        else:
            kind = rng.choice(("motion", "motion", "press"))
        code, final = {"motion": (35, "M"), "press": (0, "M"), "drag": (32, "M"),
                       "release": (0, "m")}[kind]
        held = kind in ("press", "drag")
        yield ("\x1b[<%d;%d;%d%s" % (code, col, row, final)).encode(), (col - 1, row - 1, held)


class InputwatchSoak(unittest.TestCase):
    def test_many_records(self):
        rng = random.Random(3)
        expected = [(0, 0, False)]  # before the first record
        pending = bytearray()
        seen = []

        def sink(data):
            pending.extend(data)
            last = 0
            for m in SHOWN.finditer(pending):
                seen.append((int(m.group(1)), int(m.group(2)), m.group(3).startswith(b"lave")))
                last = m.end()
            del pending[:last]
            if len(pending) > 1 << 16:
                del pending[:-4096]

        env = dict(os.environ)
        env.pop("DISPLAY", None)  # the key states come from the terminal's own input
        prog = PtySession([binary("inputwatch")], cols=100, rows=40, env=env, sink=sink)
        self.addCleanup(prog.close)
        flat = Flat("inputwatch, %d records" % RECORDS, prog.pid)
        source = records(rng, RECORDS)
        started = time.monotonic()
        deadline = started + max(120, RECORDS / 200)
        fed = 0
        while len(seen) < RECORDS + 1:
            self.assertLess(time.monotonic(), deadline, "records stopped being shown")
            while fed < RECORDS and fed - len(seen) < AHEAD:
                data, shows = next(source)
                prog.queue(data)
                expected.append(shows)
                fed += 1
            if flat.tenth is None and len(seen) > RECORDS // 10:
                flat.at_tenth()
            self.assertTrue(prog.pump(0.05), "inputwatch ended")
        elapsed = time.monotonic() - started
        flat.at_end()
        print("inputwatch: %d records in %.1f s" % (RECORDS, elapsed), flush=True)
        self.assertEqual(len(seen), len(expected), "records lost or doubled")
        for i, (got, want) in enumerate(zip(seen, expected)):
            self.assertEqual(got, want, "record %d shown wrong" % i)
        flat.check(self)
        prog.queue(b"\x1b")
        self.assertEqual(prog.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
