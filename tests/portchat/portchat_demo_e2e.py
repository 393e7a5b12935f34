"""The demo a newcomer runs: two portchat panes in tmux on a virtual null-modem, chatting."""
import os
import signal
import subprocess
import time
import unittest

from nullmodem import SOURCE
from ptysession import BIN

DEMO = os.path.join(SOURCE, "tools", "demo.sh")


class Demo(unittest.TestCase):
    def setUp(self):
        r = subprocess.run([DEMO, "--bin", BIN, "--detach"], capture_output=True, text=True,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = dict(line.split(None, 1) for line in r.stdout.splitlines())
        self.sock = info["socket"]
        self.modem = int(info["modem"])
        self.addCleanup(self.stop)

    def stop(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], capture_output=True, timeout=10)
        try:
            os.kill(self.modem, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def pane(self, n):
        r = subprocess.run(["tmux", "-L", self.sock, "capture-pane", "-p", "-t", "demo:0.%d" % n],
                           capture_output=True, text=True, timeout=10)
        return r.stdout

    def wait_pane(self, n, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.pane(n):
                return
            time.sleep(0.05)
        self.fail("pane %d never showed %r:\n%s" % (n, text, self.pane(n)))

    def keys(self, n, *keys):
        subprocess.run(["tmux", "-L", self.sock, "send-keys", "-t", "demo:0.%d" % n] + list(keys),
                       check=True, timeout=10)

    def test_two_panes_open_their_ends_and_chat(self):
        for n in (0, 1):
            self.wait_pane(n, "0 - EXIT")
            self.assertIn("Port has been succesfully opened.", self.pane(n))
        names = [self.pane(n).splitlines()[1] for n in (0, 1)]
        if names[0] == "COM1":
            self.assertEqual(names[1], "COM2")
        else:
            self.assertTrue(all(n.startswith("pts/") for n in names), names)
        for n in (0, 1):
            self.keys(n, "3", "Enter")
        time.sleep(0.5)
        self.keys(0, "hello from the left", "Enter")
        self.wait_pane(1, "COM1:hello from the left")
        self.keys(1, "and from the right", "Enter")
        peer = "COM2" if names[0] == "COM1" else "COM1"
        self.wait_pane(0, peer + ":and from the right")


if __name__ == "__main__":
    unittest.main(verbosity=2)
