"""The serial line as portchat found it, on every way out: choice 0, the end of input, Ctrl+C,
a hang-up of its terminal and SIGTERM. Whoever opens the line next finds its own settings."""
import os
import signal
import subprocess
import unittest

from faults_rig import NullModem, Terminal, port_name


def line_modes(device):
    return subprocess.run(["stty", "-g", "-F", device], capture_output=True, text=True,
                          timeout=5, check=True).stdout.strip()


def choice_0(t):
    t.choose("0")


def end_of_input(t):
    t.send(b"\x04")


def ctrl_c(t):
    t.send(b"\x03")


def hang_up(t):
    os.kill(t.pid, signal.SIGHUP)


def terminate(t):
    os.kill(t.pid, signal.SIGTERM)


WAYS_OUT = [  # how portchat ends, its status
    ("choice 0", choice_0, 1),
    ("end of input", end_of_input, 1),
    ("Ctrl+C", ctrl_c, -signal.SIGINT),
    ("hang-up", hang_up, -signal.SIGHUP),
    ("SIGTERM", terminate, -signal.SIGTERM),
]


class LineRestored(unittest.TestCase):
    def check(self, ways):
        for name, leave, status in ways:
            with self.subTest(way_out=name), NullModem() as modem:
                # A line in a cooked mode of its own, so that raw mode would show.
                subprocess.run(["stty", "-F", modem.a, "sane", "1200"],
                               check=True, timeout=5)
                before = line_modes(modem.a)
                t = Terminal()
                try:
                    t.open(port_name(modem.a))
                    self.assertNotEqual(line_modes(modem.a), before, "the port was not set up")
                    t.settle(0.2)
                    leave(t)
                    self.assertEqual(t.wait_exit(5), status)
                finally:
                    t.close()
                self.assertEqual(line_modes(modem.a), before, "the line's settings were left")

    def test_every_way_out(self):
        self.check(WAYS_OUT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
