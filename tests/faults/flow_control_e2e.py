"""Output to a terminal that stops reading: portchat in a chat while a peer floods the line
and the terminal reads nothing for a few seconds. The program waits for the terminal (flow
control held), loses nothing it received, shows each message once, in order, and then goes
on as before."""
import os
import platform
import random
import re
import select
import time
import unittest

from faults_rig import line_with_far_end, plain

HOLD_SECONDS = 3.0
MESSAGES = 3000


def syscall_of(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0]
    except (OSError, IndexError):
        return None


class StoppedTerminal(unittest.TestCase):
    def test_flood_while_the_terminal_reads_nothing(self):
        rng = random.Random(8)
        texts = ["m%05d%s" % (i, "".join(rng.choice("abcdefghij")
                                           for _ in range(rng.randrange(0, 30))))
                 for i in range(MESSAGES)]
        wire = b"".join(t.encode() + b"\n\0" for t in texts)
        _, far, t = line_with_far_end(self)
        t.start_chat()

        # The peer writes everything while the terminal's reader is away.
        sent = 0
        held_until = time.monotonic() + HOLD_SECONDS
        while sent < len(wire) or time.monotonic() < held_until:
            if time.monotonic() > held_until + 20:
                self.fail("the null-modem took only %d of %d bytes" % (sent, len(wire)))
            if sent < len(wire) and select.select([], [far], [], 0.05)[1]:
                try:
                    sent += os.write(far, wire[sent:sent + 4096])
                except BlockingIOError:
                    pass
            elif sent == len(wire):
                time.sleep(0.05)
        self.assertTrue(t.running())
        state = syscall_of(t.pid)
        if platform.machine() == "x86_64" and state is not None:
            self.assertIn(state, ("1", "20"), "not waiting to write while the terminal is stopped")

        t.wait_for(lambda s: ("m%05d" % (MESSAGES - 1)) in plain(s.raw), timeout=60,
                   what="the last message")
        t.settle(0.5)
        shown = re.findall(r"COM1:(m\d{5}[a-j]*)\r?\n", plain(t.raw))
        self.assertEqual(len(shown), MESSAGES, "messages lost or doubled")
        self.assertEqual(shown, texts, "messages out of order or corrupted")

        t.end_chat()
        t.choose("0")
        self.assertEqual(t.wait_exit(5), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
