"""The chat's and the menu's use of the console at a real pseudo-terminal: lines longer than
the stream's buffer, end of input typed at the terminal, and Escape seen as soon as any key.

The probe (console_probe.cpp) runs the chat's loop (key-hit test between pauses that stand in
for the port's reads, discard, a line read of 39 characters), the menu's (discard, one
character) and the test transmitter's (key-hit test, a send, one second's pause).
"""
import re
import time
import unittest

from ptysession import PtySession, binary

PROBE = binary("console_probe")


def type_long(s, text, chunk=512):
    """Types `text` as a paste arrives, in pieces, reading the echo meanwhile so that neither
    side waits for the other."""
    for i in range(0, len(text), chunk):
        s.send(text[i:i + chunk])
        s.pump(0.01)


def written(s):
    """What the probe wrote, as written: its screen wraps the rows of dots at any place, even
    inside a word."""
    return bytes(s.raw).decode("utf-8", "replace")


def wait_written(s, needle, timeout=5):
    s.wait_for(lambda t: needle in written(t), timeout, repr(needle))


def lines_read(s):
    return re.findall(r"line=\[([^\]]*)\]", written(s))


class LongLines(unittest.TestCase):
    LENGTHS = (100, 8191, 8192, 8193, 9000, 20000)

    def test_menu_answer_after_a_long_line_is_the_next_line(self):
        for n in self.LENGTHS:
            with self.subTest(length=n), PtySession([PROBE, "menu"], cols=200, rows=60) as s:
                wait_written(s, "Select:")
                type_long(s, b"1" + b"y" * (n - 1) + b"\r")
                wait_written(s, "choice=1:1", timeout=10)
                s.settle(0.2)
                s.send(b"3\r")
                s.wait_for(lambda t: written(t).count("choice=") >= 2, timeout=10,
                           what="the second answer")
                answers = re.findall(r"choice=(-?\d+:.)", written(s))
                self.assertEqual(answers[:2], ["1:1", "1:3"])

    def test_chat_line_after_a_long_line_is_the_next_line(self):
        for n in self.LENGTHS:
            with self.subTest(length=n), PtySession([PROBE, "chat", "20"], cols=200,
                                                    rows=60) as s:
                wait_written(s, "chat")
                type_long(s, b"a" * n + b"\r")
                wait_written(s, "line=[" + "a" * 39 + "] 39", timeout=10)
                s.settle(0.2)
                s.send(b"hi\r")
                wait_written(s, "line=[hi] 2", timeout=10)
                s.send(b"x\r")
                self.assertEqual(s.wait_exit(10), 0)
                self.assertEqual(lines_read(s), ["a" * 39, "hi", "x"], "a rest became a line")


class EndOfInputTyped(unittest.TestCase):
    def test_ctrl_d_on_an_empty_line_ends_the_chat(self):
        cases = [
            # What is typed (each piece after the last was taken); the lines the chat reads.
            ("after a line handed over by ctrl+d", [b"hello\x04", b"\x04"], ["hello"]),
            ("after a line ended by enter", [b"hello\r", b"\x04"], ["hello"]),
            ("at once", [b"\x04"], []),
        ]
        for name, pieces, lines in cases:
            with self.subTest(name), PtySession([PROBE, "chat", "20"]) as s:
                wait_written(s, "chat")
                for piece in pieces:
                    s.send(piece)
                    s.settle(0.2)
                try:
                    wait_written(s, "<end>", timeout=5)
                except AssertionError as e:
                    s.running()
                    raise AssertionError("%s\nstatus %s, last bytes %r"
                                         % (e, s.status, bytes(s.raw)[-120:])) from None
                self.assertEqual(s.wait_exit(5), 0)
                self.assertEqual(lines_read(s), lines)


class KeyHitTimings(unittest.TestCase):
    """Whole pauses of one second are counted, not milliseconds: a key pressed 0.3 s into a
    pause must be seen by the key-hit test at the pause's end, Escape as any other key."""

    KEYS = [("q", b"q"), ("Enter", b"\r"), ("F1", b"\x1bOP"), ("Escape", b"\x1b")]

    def test_transmitter_stops_at_the_next_send(self):
        for name, key in self.KEYS:
            with self.subTest(name), PtySession([PROBE, "transmitter"]) as s:
                wait_written(s, "sent 2", timeout=5)
                time.sleep(0.3)
                s.send(key)
                wait_written(s, "stopped after", timeout=5)
                self.assertIn("stopped after 2", written(s),
                              "%s let one more message go out" % name)

    def test_chat_receive_phase_ends_at_the_next_key_hit_test(self):
        for name, key in self.KEYS:
            with self.subTest(name), PtySession([PROBE, "chat", "1000"]) as s:
                wait_written(s, "chat")
                wait_written(s, "..", timeout=5)
                time.sleep(0.3)
                s.send(key)
                wait_written(s, "hit", timeout=5)
                dots = written(s).split("hit")[0].count(".")
                self.assertEqual(dots, 3, "%s was seen %d pauses late" % (name, dots - 3))


if __name__ == "__main__":
    unittest.main(verbosity=2)
