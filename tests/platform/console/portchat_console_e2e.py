"""portchat's own use of the console at a pseudo-terminal, on a virtual null-modem: Escape
stops the test transmitter as any key does, a long line at the port-name prompt leaves nothing
behind, end of input typed in a chat ends it, and a peer's text in an ASCII locale never
reaches the terminal as a control."""
import os
import time
import unittest

from nullmodem import NullModem, Wire, port_name
from portchat_driver import Portchat

MESSAGE = b"A\n\0"


def written(s):
    return bytes(s.raw)


class PortchatAtTheConsole(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.wire = Wire(self.modem.b)
        self.addCleanup(os.close, self.wire.fd)

    def portchat(self, env=None, opened=True):
        p = Portchat(env=env, port_name=port_name(self.modem.a) if opened else None)
        self.addCleanup(p.close)
        return p

    def test_escape_stops_the_transmitter_at_its_next_send(self):
        for name, key in [("q", b"q"), ("Escape", b"\x1b")]:
            with self.subTest(name), Portchat(port_name=port_name(self.modem.a)) as p:
                p.choose("2")
                sent = b""
                deadline = time.monotonic() + 5
                while sent.count(MESSAGE) < 2 and time.monotonic() < deadline:
                    sent += self.wire.read_for(0.05)
                    p.pump(0)
                self.assertEqual(sent.count(MESSAGE), 2)
                time.sleep(0.3)
                p.send(key)
                after = b""
                deadline = time.monotonic() + 2.5
                while time.monotonic() < deadline:
                    after += self.wire.read_for(0.05)
                    p.pump(0)
                self.assertEqual(after.count(MESSAGE), 0,
                                 "%s let a message more go out" % name)
                # The key that stopped it begins the next menu answer (Escape clears it).
                p.choose("")
                p.settle(0.2)
                p.choose("0")
                self.assertEqual(p.wait_exit(5), 1)

    def test_peer_text_in_an_ascii_locale(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
        env["LC_ALL"] = "C"
        p = self.portchat(env=env)
        p.start_chat()
        os.write(self.wire.fd, b"hi \xbc2;PWNED\x07 there\0\xbe?5h\xbe2J\0")
        p.wait_for(lambda s: b"2J" in written(s), what="the peer's text")
        p.settle(0.3)
        raw = written(p)
        self.assertIn(b"hi ?2;PWNED\x07 there", raw)
        self.assertIn(b"??5h?2J", raw)
        self.assertEqual(sorted({b for b in raw if 0x80 <= b < 0xA0}), [])
        self.assertNotIn(b"\x1b]", raw)

    def test_long_line_at_the_port_name_prompt_leaves_nothing_behind(self):
        p = self.portchat(opened=False)
        p.wait_text("Type name of the port:")
        p.settle(0.1)
        line = b"pts/999" + b"x" * 9000 + b"\r"
        for i in range(0, len(line), 512):
            p.send(line[i:i + 512])
            p.pump(0.01)
        p.wait_for(lambda s: b"0 - EXIT" in written(s), timeout=10, what="the menu")
        p.settle(0.5)
        self.assertNotIn(b"Incorrect data", written(p))
        p.choose("0")
        self.assertEqual(p.wait_exit(5), 0)

    def test_end_of_input_typed_in_a_chat_ends_it_and_the_program(self):
        p = self.portchat()
        p.start_chat()
        p.send(b"hello\x04")
        p.settle(0.3)
        p.send(b"\x04")
        got = b""
        deadline = time.monotonic() + 3
        while b"hello\0" not in got and time.monotonic() < deadline:
            got += self.wire.read_for(0.05)
        self.assertIn(b"hello\0", got)
        self.assertEqual(p.wait_exit(5), 1, "the menu took the end as 0 and closed the port")


if __name__ == "__main__":
    unittest.main(verbosity=2)
