"""The rig's second start of a program Wine's launcher could not start: made once, only for
that failure, and a second failure stands."""
import os
import tempfile
import unittest

from ptysession import PtySession

# A stand-in for wine: fails as Wine's launcher does while the count file holds a number
# above zero (counting it down), and otherwise runs the "program", which greets.
STAND_IN = """#!/bin/sh
n=$(cat "$COUNT")
if [ "$n" -gt 0 ]; then
    echo $((n - 1)) > "$COUNT"
    printf 'Application could not be started, or no application associated with the '
    printf 'specified file.\\r\\nShellExecuteEx failed: Internal error.\\r\\n'
    exit 1
fi
printf 'ahoj\\r\\n'
read line
"""


class WineRelaunch(unittest.TestCase):
    def run_failing(self, failures, name="wine"):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        folder = scratch.name
        wine = os.path.join(folder, name)
        with open(wine, "w") as f:
            f.write(STAND_IN)
        os.chmod(wine, 0o755)
        count = os.path.join(folder, "count")
        with open(count, "w") as f:
            f.write("%d\n" % failures)
        s = PtySession([wine, "C:\\portchat.exe"], env=dict(os.environ, COUNT=count))
        self.addCleanup(s.close)
        return s

    def test_one_launcher_failure_is_started_again(self):
        s = self.run_failing(1)
        s.wait_text("ahoj", 10)
        self.assertTrue(s.relaunched)
        self.assertNotIn(b"ShellExecuteEx", bytes(s.raw))

    def test_a_second_failure_or_another_program_fails(self):
        for failures, name in [(2, "wine"), (1, "portchat")]:
            with self.subTest(failures=failures, name=name):
                s = self.run_failing(failures, name)
                with self.assertRaisesRegex(AssertionError, "program ended"):
                    s.wait_text("ahoj", 10)


if __name__ == "__main__":
    unittest.main()
