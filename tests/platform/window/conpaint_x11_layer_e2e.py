"""The window layer's own checks against a real X server: runs them on a private Xvfb."""
import os
import re
import shutil
import unittest

from ptysession import binary
from xserver import XServer

PROBE = binary("conpaint_x11_layer_unit")


@unittest.skipIf(shutil.which("Xvfb") is None, "needs Xvfb")
class WindowLayerOnX(unittest.TestCase):
    def test_layer_checks_pass_on_a_real_server(self):
        self.assertTrue(os.path.exists(PROBE), "not built: " + PROBE)
        server = XServer(800, 600)
        try:
            # In a session of its own, as a terminal's shell runs: its parent plays the terminal.
            r = server.run(["setsid", "-w", PROBE], timeout=120)
        finally:
            server.close()
        out = r.stdout.decode(errors="replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode(errors="replace"))
        # Every test the binary holds ran and passed (at least the 11 written so far).
        ran = re.search(r"Running (\d+) tests", out)
        self.assertTrue(ran, out)
        self.assertGreaterEqual(int(ran.group(1)), 11, out)
        self.assertIn("[  PASSED  ] %s tests" % ran.group(1), out)
        self.assertNotIn("SKIPPED", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
