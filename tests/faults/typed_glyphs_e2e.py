"""Characters of code page 437's control range typed or pasted as text (♪, ◙, ◘, ←): each is
a character of the line like any other, never Enter, Backspace or Escape."""
import re
import unittest

from faults_rig import PtySession, binary

PROBE = binary("console_probe")

GLYPHS = [  # the character, the control byte that has it as its glyph
    ("♪", 0x0D),
    ("◙", 0x0A),
    ("◘", 0x08),
    ("←", 0x1B),
]


class TypedGlyphs(unittest.TestCase):
    # The line editor tells Enter, Backspace and Escape by the character a key carries, and a
    # glyph typed carries its control byte, so the line ends, loses a character or is cleared.
    @unittest.expectedFailure
    def test_a_glyph_is_text_in_the_line(self):
        for glyph, byte in GLYPHS:
            with self.subTest(glyph=glyph), PtySession([PROBE, "wait-line"]) as s:
                s.wait_text("ready")
                s.send(("ab%scd\r" % glyph).encode())
                s.wait_text("got", timeout=5)
                s.settle(0.3)
                got = re.search(rb"got ([^\n]*)\n", bytes(s.raw))
                self.assertIsNotNone(got, s.text())
                self.assertIn(b"cd", got.group(1), "the line was cut at the glyph")
                self.assertTrue(got.group(1).startswith(b"ab"), "the glyph edited the line")


if __name__ == "__main__":
    unittest.main(verbosity=2)
