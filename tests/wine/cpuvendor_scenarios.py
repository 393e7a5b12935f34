"""cpuvendor as a user runs it, on the runner that HWTOOLS_RUNNER names (see scenario.py)."""
import unittest

import scenario
from ptysession import PtySession, machine_vendor


def setUpModule():
    scenario.runner()


def tearDownModule():
    scenario.close_runner()


class CpuVendorScenarios(unittest.TestCase):
    def setUp(self):
        self.runner = scenario.runner()
        self.argv = self.runner.program("cpuvendor")
        # The .exe under Wine runs CPUID on this same processor, so both runners must agree
        # with it.
        self.line = "Vyrobca: " + machine_vendor()

    def test_empty_input_ends_at_once_after_the_vendor_line(self):
        # Output to a file: the one line, with the platform's own line end.
        for args in ([], ["--help", "x"]):
            with self.subTest(args=args):
                status, out, err = scenario.run(self.argv + args, self.runner.env(), timeout=30)
                self.assertEqual(out, self.line.encode() + self.runner.newline)
                self.assertEqual(status, 0)
                self.assertEqual(err, b"")

    def test_at_a_terminal_it_ends_on_the_first_ended_line(self):
        for line in ["", "?", "any text"]:
            with self.subTest(line=line), \
                    PtySession(self.argv, env=self.runner.env()) as s:
                s.wait_text(self.line, timeout=30)
                s.settle(0.3)  # typing starts once the line is out, as a reader would
                s.send(line)
                s.settle(0.5)
                self.assertTrue(s.running(), "ended before the line was ended")
                s.send("\r")
                self.assertEqual(s.wait_exit(15), 0)
                shown = [l for l in s.lines() if l]
                self.assertEqual(shown[0], self.line)
                # Beyond the vendor line, only the echo of what was typed.
                self.assertEqual(shown[1:], [line] if line else [])


if __name__ == "__main__":
    scenario.main()
