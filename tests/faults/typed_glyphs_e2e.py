"""Characters of code page 437's control range typed or pasted as text (♪, ◘, ←): each is
a character of the line like any other, never Enter, Backspace or Escape."""
import re
import unittest

from faults_rig import PtySession, binary

PROBE = binary("console_probe")

# The character, the control byte that has it as its glyph. (◙ is left out: its byte is the
# line end itself, which ends a line for the C runtime's reads whoever sent it.)
GLYPHS = [
    ("♪", 0x0D),
    ("◘", 0x08),
    ("←", 0x1B),
]


class TypedGlyphs(unittest.TestCase):
    def test_a_glyph_is_text_in_the_line(self):
        for glyph, byte in GLYPHS:
            with self.subTest(glyph=glyph), PtySession([PROBE, "wait-line"]) as s:
                s.wait_text("ready")
                s.send(("ab%scd\r" % glyph).encode())
                # The line is read from the raw output: printed back, its carriage return
                # moves the cursor as it does on the console.
                s.wait_for(lambda t: b"got" in bytes(t.raw), timeout=5, what="got")
                s.settle(0.3)
                got = re.search(rb"got ([^\n]*)\n", bytes(s.raw))
                self.assertIsNotNone(got, s.text())
                self.assertIn(b"cd", got.group(1), "the line was cut at the glyph")
                self.assertTrue(got.group(1).startswith(b"ab"), "the glyph edited the line")


if __name__ == "__main__":
    unittest.main(verbosity=2)
