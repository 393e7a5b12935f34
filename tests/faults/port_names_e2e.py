"""Port names at the seven-byte limit and past it, made of every kind of byte a user can
type, in a private mount namespace where COM1 and COM2 are a null-modem and no machine port
exists. portchat opens only what the names name, never takes the rest of a long name as a
menu answer, and its menu answers afterwards."""
import subprocess
import unittest

from faults_rig import NULLMODEM_NS, NullModem, Terminal, binary, namespaces_permitted

OPENED = "Port has been succesfully opened."
REFUSED = "Error:  Port can not be opened."

CASES = [  # what is typed at the prompt (before Enter), whether it names a port
    (b"COM1", True),
    (b"COM2", True),
    (b"COM2\x7f1", True),                 # edited: Backspace, then 1
    (b"COM1\t1", True),                  # a tab ends the name; the 1 is dropped with the line
    (b"COM1  1", True),
    (b"COM3", False),                    # no such line here
    (b"COM1abc", False),                 # exactly seven bytes
    (b"COM1abc1", False),                # eight: cut to seven, the 1 never a menu answer
    (b"COM21111111111111111111", False),
    (b"x" * 200 + b"1", False),
    (b"pts/..1", False),                 # a folder, not a terminal
    (b"../../1", False),
    (b"/dev/tt", False),
    (b"tty", False),                     # the user's own terminal is never the port
    (b"null111", False),
    (b"%s%n%x1", False),
    (b"\x01\x02\x05\x06\x07\x0b1", False),
    (b"\x1b[A\x1b[D1", False),           # arrow keys
    ("Ç€ü½░1".encode(), False),          # characters of the code page and one it lacks
    (b"\xff\xfe\xc3(1", False),          # bytes that are no UTF-8
    (b"\x00COM1", True),                # Ctrl+@ types no character into the line
]


class PortNames(unittest.TestCase):
    def test_every_kind_of_name(self):
        modem = NullModem()
        self.addCleanup(modem.stop)
        ok, why = namespaces_permitted(modem.a, modem.b)
        if not ok:
            self.skipTest("COM1/COM2 need a private mount namespace: " + why)
        for typed, opens in CASES:
            with self.subTest(name=typed):
                t = Terminal(ns=(modem.a, modem.b))
                try:
                    t.wait_text("Type name of the port:")
                    t.settle(0.1)
                    t.send(typed + b"\r")
                    t.wait_text("0 - EXIT", timeout=10)
                    t.settle(0.3)
                    self.assertIn(OPENED if opens else REFUSED, t.lines())
                    self.assertNotIn("COM port is set to default.", t.text())
                    self.assertNotIn("Incorrect data", t.text())
                    t.choose("1")
                    t.wait_text("COM port is set to default.")
                    t.settle(0.2)
                    t.choose("0")
                    self.assertEqual(t.wait_exit(5), 1 if opens else 0)
                finally:
                    t.close()


PIPED = [  # the bytes of the name's line, whether it names a port
    (b"COM1", True),
    (b"COM1abc", False),
    (b"COM2" + bytes(range(0x80, 0x100)), False),
    (bytes(range(0x21, 0x80)), False),
    (bytes(b for b in range(1, 0x20) if b not in b"\t\n\v\f\r") + b"COM1", False),
    (b"\x00COM1", False),  # read as it is, the name ends at its first byte
    (b"\xff" * 4096, False),
]


class PipedPortNames(unittest.TestCase):
    """The same names read from a pipe, where every byte reaches the read as it is."""

    def test_every_byte(self):
        modem = NullModem()
        self.addCleanup(modem.stop)
        ok, why = namespaces_permitted(modem.a, modem.b)
        if not ok:
            self.skipTest("COM1/COM2 need a private mount namespace: " + why)
        for name, opens in PIPED:
            with self.subTest(name=name[:40]):
                r = subprocess.run([NULLMODEM_NS, modem.a, modem.b, "--", binary("portchat")],
                                   input=name + b"\n1\n0\n", capture_output=True, timeout=20)
                out = r.stdout.decode("latin-1")
                self.assertIn(OPENED if opens else REFUSED, out)
                self.assertEqual(out.count("COM port is set to default."), 1, out[-500:])
                self.assertNotIn("Incorrect data", out)
                self.assertEqual(r.returncode, 1 if opens else 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
