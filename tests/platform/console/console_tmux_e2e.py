"""The console host inside tmux, a real terminal emulator: keys as tmux encodes them, the
screen as tmux holds it, and the terminal's modes after the program."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from ptysession import binary

PROBE = binary("console_probe")


class Tmux:
    """A private tmux server (own socket) running one command; killed by pid at the end."""

    def __init__(self, command):
        self.tmp = tempfile.TemporaryDirectory()
        self.sock = os.path.join(self.tmp.name, "tmux.sock")
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", command)
        self.run("set-option", "-g", "remain-on-exit", "on")
        self.server_pid = int(self.run("display-message", "-p", "#{pid}").strip())

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), capture_output=True,
                              text=True, timeout=10, check=True).stdout

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def screen(self):
        # With the history: tmux scrolls a dead pane's screen to announce its end.
        return [l.rstrip() for l in
                self.run("capture-pane", "-p", "-t", "0", "-S", "-100").splitlines()]

    def wait(self, predicate, what, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.screen()
            if predicate(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(lines)))

    def wait_text(self, text, timeout=5.0):
        return self.wait(lambda ls: any(text in l for l in ls), repr(text), timeout)

    def close(self):
        try:
            os.kill(self.server_pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def shell(mode, tmp):
    # The shell survives the break keys (a handler, not ignoring them, which the probe would
    # inherit) to report the status and the modes after.
    return ('/bin/sh -c \'trap : INT QUIT; stty -g > %s/before; %s %s; echo "status $?"; '
            'stty -g > %s/after\'' % (tmp, PROBE, mode, tmp))


class InTmux(unittest.TestCase):
    def test_lines_keyhit_echo_and_backspace(self):
        with Tmux("%s keyhit" % PROBE) as t:
            t.wait_text("waiting")
            t.keys("z")
            t.wait_text("hit:read:z")
            t.keys("BSpace", "ok", "Enter")
            lines = t.wait_text("again=0")
            self.assertIn("hit:read:ok", lines)
            self.assertIn("line=[ok]", lines)

    def test_keys_as_tmux_sends_them(self):
        cases = [  # tmux key name, the record line
            ("F1", "K 1 vk=70 ch=00 st=0000"),
            ("F5", "K 1 vk=74 ch=00 st=0000"),
            ("F12", "K 1 vk=7B ch=00 st=0000"),
            ("Up", "K 1 vk=26 ch=00 st=0100"),
            ("C-Left", "K 1 vk=25 ch=00 st=0108"),
            ("Home", "K 1 vk=24 ch=00 st=0100"),
            ("DC", "K 1 vk=2E ch=00 st=0100"),
            ("PPage", "K 1 vk=21 ch=00 st=0100"),
            ("BTab", "K 1 vk=09 ch=09 st=0010"),
            ("M-x", "K 1 vk=58 ch=78 st=0002"),
            ("A", "K 1 vk=41 ch=41 st=0010"),
            ("Enter", "K 1 vk=0D ch=0D st=0000"),
        ]
        for first in range(0, len(cases), 5):  # a few at a time: press and release fit the pane
            chunk = cases[first:first + 5]
            with self.subTest(keys=[k for k, _ in chunk]), Tmux("%s records" % PROBE) as t:
                t.wait_text("records")
                for key, _ in chunk:
                    t.keys(key)
                    time.sleep(0.08)  # apart, as typed
                t.keys("Escape")
                lines = t.wait_text("vk=1B")
                shown = [l for l in lines[1:] if l.startswith("K 1")]
                self.assertEqual(shown, [line for _, line in chunk] + ["K 1 vk=1B ch=1B st=0000"],
                                 "\n".join(lines))

    def test_modes_restored_after_each_way_out(self):
        cases = [
            ("wait-line", ["x", "Enter"], 0),
            ("wait-line", ["C-c"], 130),
            ("wait-records", ["C-c"], 130),
            ("wait-records", ["C-\\"], 131),
            ("wait-records", ["q"], 3),
        ]
        for mode, keys, status in cases:
            with self.subTest(mode=mode, keys=keys), tempfile.TemporaryDirectory() as tmp, \
                    Tmux(shell(mode, tmp)) as t:
                t.wait_text("ready")
                mouse = "#{mouse_any_flag}#{mouse_sgr_flag}"
                if mode == "wait-records":
                    t.wait(lambda ls: t.run("display-message", "-p", "-t", "0", mouse).strip()
                           == "11", "mouse reporting on")
                time.sleep(0.1)
                t.keys(*keys)
                t.wait_text("status %d" % status)
                t.wait(lambda ls: os.path.exists(os.path.join(tmp, "after")) and
                       os.path.getsize(os.path.join(tmp, "after")) > 0, "stty after")
                with open(os.path.join(tmp, "before")) as b, open(os.path.join(tmp, "after")) as a:
                    self.assertEqual(b.read(), a.read())
                # tmux's own view of the pane: reporting modes off again.
                self.assertEqual(t.run("display-message", "-p", "-t", "0", mouse).strip(), "00")


if __name__ == "__main__":
    unittest.main(verbosity=2)
