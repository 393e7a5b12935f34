"""portchat's start-up, menu and settings as a user meets them, at a real terminal."""
import fcntl
import os
import select
import subprocess
import time
import unittest

from nullmodem import NullModem, port_name
from portchat_driver import PORTCHAT, STARTUP, Portchat as Terminal

def read_for(fd, want, timeout=3.0, quiet=0.3):
    """What arrives at `fd` until `want` bytes have come (and a quiet spell after), or timeout."""
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        wait = quiet if len(got) >= want else deadline - time.monotonic()
        if not select.select([fd], [], [], max(0.0, wait))[0]:
            if len(got) >= want:
                break
            continue
        try:
            got += os.read(fd, 4096)
        except BlockingIOError:
            pass
    return got


FAILED_OPEN = ["Error:  Port can not be opened.", "Error: Timeouts not set!"]


class Startup(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.name = port_name(self.modem.a)

    def test_start_up_screen_then_choice_0(self):
        with Terminal() as t:
            t.open(self.name)
            t.settle(0.2)
            self.assertEqual(t.lines()[:15], ["Type name of the port:", self.name, ""] + STARTUP)
            t.choose("0")
            self.assertEqual(t.wait_exit(5), 1)

    def test_menu_answers(self):
        settings = ["", "Baud rate:    38400", "Parity:         0", "Bytesize:       8",
                    "StopBits:       0", "COM port is set to default."]
        cases = [
            # (what, answers, lines after the menu, exit status)
            ("12 runs 1 only", ["12", "0"], ["12"] + settings + ["", "Select : 0"], 1),
            ("empty line", ["", "0"], ["", "Incorrect data", "", "Select : 0"], 1),
            ("leading blank", [" 1", "0"], [" 1", "Incorrect data", "", "Select : 0"], 1),
            ("out of range", ["7", "0"], ["7", "Incorrect data", "", "Select : 0"], 1),
            ("0 first", ["0"], ["0"], 1),
        ]
        for what, answers, after, status in cases:
            with self.subTest(what), Terminal() as t:
                t.open(self.name)
                for a in answers:
                    t.choose(a)
                    t.settle(0.15)
                self.assertEqual(t.wait_exit(5), status)
                self.assertEqual(t.lines()[:15], ["Type name of the port:", self.name, ""] +
                                 STARTUP, t.text())
                shown = t.lines()[15:]
                while shown and shown[-1] == "":
                    shown.pop()
                self.assertEqual(shown, after)

    def test_end_of_input_before_the_first_choice_closes_the_port(self):
        with Terminal() as t:
            t.open(self.name)
            t.send("\x04")  # Ctrl+D at the start of a line
            self.assertEqual(t.wait_exit(5), 1)
        # The port was closed: it opens again at once.
        with Terminal() as t:
            t.open(self.name)
            self.assertIn("Port has been succesfully opened.", t.text())
            t.choose("0")
            self.assertEqual(t.wait_exit(5), 1)

    def test_overlong_name_is_cut_and_its_rest_never_chosen(self):
        with Terminal() as t:
            t.open("COM1ABCDEFGH")  # COM1ABC: no such port
            for line in FAILED_OPEN:
                self.assertIn(line, t.lines())
            t.choose("0")
            self.assertEqual(t.wait_exit(5), 0)  # closing a port that never opened
            self.assertNotIn("Incorrect data", t.text())

    def test_blanks_before_the_name_and_words_after_it(self):
        with Terminal() as t:
            t.wait_text("Type name of the port:")
            t.settle(0.1)
            t.send("\r   \r  %s 2 3\r" % self.name)
            t.wait_text("0 - EXIT")
            self.assertIn("Port has been succesfully opened.", t.lines())
            t.choose("0")
            self.assertEqual(t.wait_exit(5), 1)
            self.assertNotIn("Incorrect data", t.text())

    def test_names_that_are_no_serial_line_do_not_open(self):
        for name in ["sda", "null", "zero", "tty", "ptmx", "../pts", "pts/999", "COM0"]:
            with self.subTest(name), Terminal() as t:
                t.open(name)
                for line in FAILED_OPEN:
                    self.assertIn(line, t.lines())
                t.choose("0")
                self.assertEqual(t.wait_exit(5), 0)

    def test_own_terminal_is_never_the_port(self):
        with Terminal() as t:
            t.wait_text("Type name of the port:")
            own = os.readlink("/proc/%d/fd/0" % t.pid)
            self.assertTrue(own.startswith("/dev/pts/"), own)
            t.open(port_name(own))
            for line in FAILED_OPEN:
                self.assertIn(line, t.lines())
            t.choose("0")
            self.assertEqual(t.wait_exit(5), 0)

    def test_a_second_opener_is_refused(self):
        with Terminal() as first:
            first.open(self.name)
            self.assertIn("Port has been succesfully opened.", first.lines())
            with Terminal() as second:
                second.open(self.name)
                self.assertIn(FAILED_OPEN[0], second.lines())
                second.choose("0")
                self.assertEqual(second.wait_exit(5), 0)
            # Another program's lock is honoured both ways: it can't take ours...
            fd = os.open(self.modem.a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                with self.assertRaises(OSError):
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            finally:
                os.close(fd)
            first.choose("0")
            self.assertEqual(first.wait_exit(5), 1)
        # ...and while it holds the port, we can't open it.
        fd = os.open(self.modem.a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with Terminal() as t:
                t.open(self.name)
                self.assertIn(FAILED_OPEN[0], t.lines())
                t.choose("0")
                self.assertEqual(t.wait_exit(5), 0)
        finally:
            os.close(fd)


class Settings(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.name = port_name(self.modem.a)

    def shown_after(self, t, marker_count):
        """The four values of the settings display number `marker_count` (from 1)."""
        lines = t.lines()
        starts = [i for i, l in enumerate(lines) if l.startswith("Baud rate:")]
        i = starts[marker_count - 1]
        return lines[i:i + 5]

    def test_show_reset_edit_and_masking(self):
        cases = [
            # answers typed at the four prompts (None: one line answers all), then shown
            ("each at its prompt", ["300", "1", "7", "2"], ["300", "1", "7", "2"]),
            ("one line answers all", ["300 1 7 2"], ["300", "1", "7", "2"]),
            ("only the low bits", ["-1 3 264 257"], ["-1", "1", "8", "1"]),
            ("parity 2 is off", ["1200 2 8 0"], ["1200", "0", "8", "0"]),
            ("not a number leaves all", ["x"], ["9600", "0", "8", "1"]),
        ]
        for what, answers, shown in cases:
            with self.subTest(what), Terminal() as t:
                t.open(self.name)
                t.choose("1")
                t.wait_text("COM port is set to default.")
                self.assertEqual(self.shown_after(t, 1),
                                 ["Baud rate:    38400", "Parity:         0",
                                  "Bytesize:       8", "StopBits:       0",
                                  "COM port is set to default."])
                t.wait_text("Select :")
                t.choose("4")
                t.wait_text("Set Baud rate :")
                prompts = ["Set Baud rate :", "Set Parity :", "Set Bytesize :", "Set Stopbits :"]
                for i, a in enumerate(answers):
                    if len(answers) == 4:
                        t.wait_text(prompts[i])
                    t.send(a + "\r")
                t.wait_text("Set Stopbits :")
                t.settle(0.2)
                t.choose("1")
                t.wait_for(lambda s: s.text().count("COM port is set to default.") == 2,
                           what="second display")
                self.assertEqual(self.shown_after(t, 2),
                                 ["Baud rate:    %s" % shown[0], "Parity:         %s" % shown[1],
                                  "Bytesize:       %s" % shown[2],
                                  "StopBits:       %s" % shown[3],
                                  "COM port is set to default."])
                if len(answers) == 1:
                    # One line: the four prompts stand on one line, no waiting between them.
                    t.find("Set Baud rate : " + answers[0])
                    self.assertIn("Set Parity : Set Bytesize : Set Stopbits :", t.text())
                self.assertNotIn("Incorrect data", t.text())
                t.choose("0")
                self.assertEqual(t.wait_exit(5), 1)


class Piped(unittest.TestCase):
    def test_piped_sessions_end_by_themselves(self):
        with NullModem() as modem:
            far = modem.far_end(modem.b)
            try:
                cases = [
                    ("%s\n3\nhello\nx\n0\n", b"hello\n\0x\n\0", 1),
                    ("%s\n3\nhello\n", b"hello\n\0", 1),   # end of input in the chat
                    ("%s\n5\n", b"", 1),                   # end of input at the menu
                    ("%s\n4\n", b"", 1),                   # end of input in the edit
                    ("%s\n2\n", b"", 1),                   # end of input stops the sender
                    ("", b"", 0),                          # end of input before a name
                ]
                for script, wire, status in cases:
                    with self.subTest(script):
                        r = subprocess.run([PORTCHAT],
                                           input=(script % port_name(modem.a)
                                                  if "%s" in script else script).encode(),
                                           capture_output=True, timeout=20)
                        self.assertEqual(r.returncode, status, r.stdout)
                        self.assertEqual(read_for(far, len(wire)), wire)
                        self.assertNotIn(b"\x1b", r.stdout)
            finally:
                os.close(far)


if __name__ == "__main__":
    unittest.main(verbosity=2)
