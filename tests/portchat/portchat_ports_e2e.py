"""portchat on COM1 and COM2 (a private mount namespace binds them to a null-modem), and a
line that vanishes in the middle of a chat."""
import fcntl
import os
import signal
import struct
import subprocess
import tempfile
import termios
import unittest

from nullmodem import NULLMODEM_NS, NullModem, port_name
from portchat_driver import ATTRIBUTES, Portchat as Terminal


def namespaces_permitted(a, b):
    r = subprocess.run([NULLMODEM_NS, a, b, "--", "true"], capture_output=True, timeout=20)
    return r.returncode == 0, r.stderr.decode().strip()


class ComPorts(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        ok, why = namespaces_permitted(self.modem.a, self.modem.b)
        if not ok:
            self.skipTest("COM1/COM2 need a private mount namespace: " + why)
        ns = (self.modem.a, self.modem.b)
        self.com1 = Terminal(ns=ns)
        self.addCleanup(self.com1.close)
        self.com2 = Terminal(ns=ns)
        self.addCleanup(self.com2.close)

    def test_com1_and_com2_chat_with_the_right_labels(self):
        self.com1.open("COM1")
        self.com2.open("COM2")
        for t in (self.com1, self.com2):
            self.assertIn("Port has been succesfully opened.", t.lines())
            t.start_chat()
        self.com1.type_line("from one")
        self.com2.wait_text("COM1:from one")
        self.com2.type_line("from two")
        self.com1.wait_text("COM2:from two")
        self.com2.wait_text("COM2:from two")  # its own echo
        for t, own, peer in ((self.com1, "COM1", "COM2"), (self.com2, "COM2", "COM1")):
            row, col = t.find(peer + ":")
            self.assertEqual({t.attribute_at(row, c) for c in range(col, col + 4)},
                             {ATTRIBUTES[0x18]})
            row, col = t.find(own + ":from")
            self.assertEqual({t.attribute_at(row, c) for c in range(col, col + 4)},
                             {ATTRIBUTES[0x1F]})
        self.com1.type_line("x")
        self.com2.wait_text("COM1:x")
        self.com1.wait_text("Select :")
        self.com1.settle(0.2)
        self.com1.choose("0")
        self.assertEqual(self.com1.wait_exit(5), 1)

    def test_com1_is_held_exclusively(self):
        self.com1.open("COM1")
        self.com2.open("COM1")
        self.assertIn("Error:  Port can not be opened.", self.com2.lines())
        self.com2.choose("0")
        self.assertEqual(self.com2.wait_exit(5), 0)
        self.com1.choose("0")
        self.assertEqual(self.com1.wait_exit(5), 1)


class NotATerminal(unittest.TestCase):
    def test_com1_that_is_no_terminal_is_refused_and_never_written(self):
        """COM1 bound to a file or to a device that is no terminal, as a disk would be."""
        with tempfile.TemporaryDirectory() as d:
            disk = os.path.join(d, "disk")
            content = bytes(range(256)) * 16
            with open(disk, "wb") as f:
                f.write(content)
            for stand_in in (disk, "/dev/zero"):
                ok, why = namespaces_permitted(stand_in, stand_in)
                if not ok:
                    self.skipTest("COM1 needs a private mount namespace: " + why)
                with self.subTest(stand_in), Terminal(ns=(stand_in, stand_in)) as t:
                    t.open("COM1")
                    self.assertIn("Error:  Port can not be opened.", t.lines())
                    self.assertIn("Error: Timeouts not set!", t.lines())
                    t.choose("2")  # every send fails
                    t.wait_text("Error")
                    t.send("\r")
                    t.wait_text("Incorrect data")
                    t.choose("3")
                    t.settle(0.3)
                    t.type_line("hello disk")
                    t.type_line("x")
                    t.settle(0.3)
                    t.choose("0")
                    self.assertEqual(t.wait_exit(5), 0)
            with open(disk, "rb") as f:
                self.assertEqual(f.read(), content)


TIOCGEXCL = 0x80045440  # Linux: whether a terminal is held exclusively


def exclusive(fd):
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, struct.pack("i", 0)))[0] != 0


class GivenBack(unittest.TestCase):
    """The line's own settings, and its exclusivity, go back on every way out."""

    def test_every_way_out(self):
        modem = NullModem()
        self.addCleanup(modem.stop)
        fd = os.open(modem.a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        cooked = termios.tcgetattr(fd)
        cooked[0] |= termios.ICRNL | termios.IXON
        cooked[1] |= termios.OPOST | termios.ONLCR
        cooked[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        termios.tcsetattr(fd, termios.TCSANOW, cooked)
        before = termios.tcgetattr(fd)
        ways = [
            ("choice 0", lambda t: (t.type_line("x"), t.settle(0.2), t.choose("0")), 1),
            ("Ctrl+C", lambda t: t.send("\x03"), -signal.SIGINT),
            ("SIGTERM", lambda t: os.kill(t.pid, signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", lambda t: os.kill(t.pid, signal.SIGHUP), -signal.SIGHUP),
            ("SIGQUIT", lambda t: os.kill(t.pid, signal.SIGQUIT), -signal.SIGQUIT),
        ]
        for what, way_out, status in ways:
            with self.subTest(what), Terminal() as t:
                t.open(port_name(modem.a))
                self.assertIn("Port has been succesfully opened.", t.lines())
                during = termios.tcgetattr(fd)
                self.assertEqual(during[3] & (termios.ICANON | termios.ECHO), 0)
                self.assertTrue(exclusive(fd))
                t.choose("3")  # in the middle of a chat
                t.settle(0.3)
                way_out(t)
                self.assertEqual(t.wait_exit(5), status)
                self.assertEqual(termios.tcgetattr(fd), before)
                self.assertFalse(exclusive(fd))


class VanishingLine(unittest.TestCase):
    def test_far_end_vanishing_mid_chat(self):
        modem = NullModem()
        self.addCleanup(modem.stop)
        one = Terminal()
        self.addCleanup(one.close)
        two = Terminal()
        self.addCleanup(two.close)
        one.open(port_name(modem.a))
        two.open(port_name(modem.b))
        one.start_chat()
        two.start_chat()
        two.type_line("before")
        one.wait_text("COM1:before")
        modem.stop()  # the line is gone: both ends hang up
        one.settle(0.5)
        self.assertTrue(one.running())
        one.type_line("into the void")  # the send fails without a word
        one.settle(0.3)
        one.end_chat()
        one.choose("1")  # the menu still works
        one.wait_text("COM port is set to default.")
        one.choose("3")  # a chat on the dead line still ends on x
        one.settle(0.3)
        one.type_line("x")
        one.wait_for(lambda s: s.count("Select :") >= 4, what="the menu after the second chat")
        one.settle(0.2)
        one.choose("0")
        self.assertEqual(one.wait_exit(5), 1)
        self.assertTrue(two.running())
        two.end_chat()
        two.choose("0")
        self.assertEqual(two.wait_exit(5), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
