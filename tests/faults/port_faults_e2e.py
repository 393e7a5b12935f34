"""The far end of the null-modem vanishing under portchat: at the menu, in the test
transmitter and in the chat. The terminal neither crashes nor hangs, the menu still answers,
and choice 0 ends with the result of closing the port."""
import os
import unittest

from faults_rig import line_with_far_end

SENT = "'A' succesfully sent"


def enter_menu(t):
    pass


def enter_transmitter(t):
    t.choose("2")
    t.wait_text(SENT, timeout=4)


def enter_chat(t):
    t.start_chat()
    t.type_line("before")


def leave_menu(t):
    t.choose("7")  # an answer on the dead line is still an answer
    t.wait_text("Incorrect data")


def leave_transmitter(t):
    # Each failed write is reported, and a key still stops the sending.
    t.wait_for(lambda s: s.count("Error") >= 2, timeout=5, what="two failed sends")
    t.send("\r")
    t.wait_text("Incorrect data")


def leave_chat(t):
    t.type_line("into the void")
    t.settle(0.3)
    t.type_line("x")


def cpu_seconds(pid):
    """The processor time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


PHASES = [  # name, how the terminal gets there, what it shows the far end, how it leaves
    ("menu", enter_menu, None, leave_menu),
    ("transmitter", enter_transmitter, b"A\n\0", leave_transmitter),
    ("chat", enter_chat, b"before\n\0", leave_chat),
]


class FarEndVanishes(unittest.TestCase):
    def test_each_phase(self):
        for name, enter, far_sees, leave in PHASES:
            with self.subTest(phase=name):
                modem, far, t = line_with_far_end(self)
                enter(t)
                if far_sees is not None:
                    got = bytearray()
                    t.wait_for(lambda s: far_sees in self._drain(far, got),
                               timeout=5, what="the far end to get %r" % far_sees)
                modem.stop()  # both ends of the line hang up at once
                t.settle(0.3)
                used = cpu_seconds(t.pid)
                t.settle(1.5, timeout=1.5)
                used = cpu_seconds(t.pid) - used
                self.assertTrue(t.running(), "the terminal ended when the line went")
                # Reads on the dead line still take their time-out: no loop turns flat out.
                self.assertLess(used, 0.5, "%.2f s of processor in 1.5 s" % used)
                leave(t)
                menus = t.count("Select :")
                t.wait_for(lambda s: s.count("Select :") >= menus, what="the menu")
                t.settle(0.2)
                t.choose("1")
                t.wait_text("COM port is set to default.")
                t.settle(0.2)
                t.choose("0")
                self.assertEqual(t.wait_exit(5), 1, "choice 0 gives the close's result")
                self.assertNotIn("Segmentation", t.text())

    def _drain(self, fd, got):
        """What the far end has received so far, with anything new appended to `got`."""
        try:
            got += os.read(fd, 4096)
        except (BlockingIOError, OSError):
            pass
        return bytes(got)


if __name__ == "__main__":
    unittest.main(verbosity=2)
