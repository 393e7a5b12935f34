"""The terminal's replies to the layer's queries, as a slow terminal or link delivers them.

The test plays the terminal for conpaint (no X window, no graphics): it answers the title
query (CSI 21 t) in two writes some milliseconds apart, and every query's Primary Device
Attributes request after it. Nothing of a reply may reach the line editor: the screen stays
empty, the final wait still waits for Enter, and the title put back is the whole one.
"""
import os
import re
import time
import unittest

import pyte

from ptysession import PtySession, binary

CONPAINT = binary("conpaint")


def shown(raw):
    """The screen text of a terminal that, like xterm, skips APC and DCS strings it does not
    draw (the graphics query; pyte would print them)."""
    screen = pyte.Screen(80, 24)
    pyte.ByteStream(screen).feed(re.sub(rb"\x1b[_P].*?\x1b\\", b"", raw, flags=re.S))
    return "\n".join(line.rstrip() for line in screen.display).strip()


class SlowTerminal(PtySession):
    """A plain terminal whose title report comes in two writes `gap` seconds apart; with
    `second` None the report never ends and only the attributes reply follows."""

    def __init__(self, first, second, gap):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINDOWID")}
        env["TERM"] = "xterm-256color"
        super().__init__([CONPAINT], env=env)
        self.first, self.second, self.gap = first, second, gap

    def pump(self, timeout=0.05):
        alive = super().pump(timeout)
        for request in self.requests():
            if b"\x1b[21t" in request:
                self.send(self.first)
                time.sleep(self.gap)
                if self.second is None:
                    time.sleep(0.3)  # past the query's time-out: the reply never ends
                    self.send(b"\x1b[?62;22c")
                else:
                    self.send(self.second + b"\x1b[?62;22c")
            else:
                self.send(b"\x1b[?62;22c")
        return alive


class TitleReplyInPieces(unittest.TestCase):
    def test_reply_in_two_writes_never_becomes_keys(self):
        title = b"My title"
        report = b"\x1b]l" + title + b"\x1b\\"
        cases = [
            # name, first write, second write (None: never finished), gap in seconds
            ("split in its text, 20 ms", report[:7], report[7:], 0.02),
            ("split in its text, 40 ms", report[:7], report[7:], 0.04),
            ("split in its text, 150 ms", report[:7], report[7:], 0.15),
            ("split after its escape, 40 ms", report[:1], report[1:], 0.04),
            ("split in its terminator, 40 ms", report[:-1], report[-1:], 0.04),
            ("never finished", report[:7], None, 0.04),
        ]
        for name, first, second, gap in cases:
            with self.subTest(name), SlowTerminal(first, second, gap) as t:
                t.wait_for(lambda s: b"\x1b]2;" in bytes(s.raw) and s.answered > 0
                           and b"\x1b[21t" in bytes(s.raw)[:s.answered], timeout=10,
                           what="the title query")
                t.settle(0.5)
                self.assertTrue(t.running(), "conpaint ended without the user's Enter")
                self.assertEqual(shown(bytes(t.raw)), "", "a reply was echoed as typed keys")
                t.send(b"\r")
                self.assertEqual(t.wait_exit(10), 0)
                raw = bytes(t.raw)
                temp = re.search(rb"\x1b\]2;(\d+) - (\d+)\x07", raw)
                self.assertIsNotNone(temp, "no temporary title")
                if second is None:
                    # No title learned: the terminal's title stack puts it back.
                    self.assertIn(b"\x1b[23;0t", raw[temp.end():])
                else:
                    self.assertIn(b"\x1b]2;" + title + b"\x07", raw[temp.end():])


if __name__ == "__main__":
    unittest.main(verbosity=2)
