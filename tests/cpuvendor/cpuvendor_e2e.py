"""cpuvendor as a user runs it: at a terminal, with redirected input and output."""
import subprocess
import tempfile
import unittest

from ptysession import PtySession, binary, machine_vendor

CPUVENDOR = binary("cpuvendor")


class CpuVendorEndToEnd(unittest.TestCase):
    def test_empty_input_ends_at_once_with_one_line(self):
        for args in ([], ["--help", "x", "-v"]):  # arguments change nothing
            with self.subTest(args=args):
                r = subprocess.run([CPUVENDOR] + args, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=10)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, b"Vyrobca: " + machine_vendor().encode() + b"\n")
                self.assertEqual(r.stderr, b"")

    def test_output_to_a_file_holds_the_line(self):
        with tempfile.TemporaryFile() as out:
            r = subprocess.run([CPUVENDOR], stdin=subprocess.DEVNULL, stdout=out, timeout=10)
            self.assertEqual(r.returncode, 0)
            out.seek(0)
            self.assertEqual(out.read(), ("Vyrobca: %s\n" % machine_vendor()).encode())

    def test_at_a_terminal_any_ended_line_ends_it(self):
        for line in ["", "?", "some other text", "?trailing"]:
            with self.subTest(line=line), PtySession([CPUVENDOR]) as s:
                s.wait_text("Vyrobca: " + machine_vendor())
                s.send(line[:1])  # half a line: still waiting
                s.settle(0.3)
                self.assertTrue(s.running(), "ended before the line was ended")
                s.send(line[1:] + "\r")
                self.assertEqual(s.wait_exit(5), 0)
                shown = [l for l in s.lines() if l]
                self.assertEqual(shown[0], "Vyrobca: " + machine_vendor())
                # Nothing is printed beyond the line and the echo of what was typed.
                self.assertEqual(shown[1:], [line] if line else [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
