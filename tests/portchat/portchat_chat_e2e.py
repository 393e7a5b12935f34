"""Two portchat terminals chatting on a virtual null-modem, and portchat against a raw peer."""
import os
import time
import unittest

from nullmodem import NullModem, port_name
from portchat_driver import ATTRIBUTES, Portchat as Terminal

PEER = "COM1"  # a pts/N name has no 1 as its fourth character


def attributes_of(t, row, col, length):
    return {t.attribute_at(row, c) for c in range(col, col + length)}


class TwoTerminals(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.one = Terminal()
        self.addCleanup(self.one.close)
        self.two = Terminal()
        self.addCleanup(self.two.close)
        self.one.open(port_name(self.modem.a))
        self.two.open(port_name(self.modem.b))
        self.one.start_chat()
        self.two.start_chat()

    def expect_shown(self, t, text):
        t.wait_text(PEER + ":" + text, timeout=5)
        row, col = t.find(PEER + ":" + text)
        self.assertEqual(attributes_of(t, row, col, 4), {ATTRIBUTES[0x18]})
        self.assertEqual(attributes_of(t, row, col + 4, 1 + len(text)), {ATTRIBUTES[0x08]})

    def test_chat_both_ways_with_labels_and_colours(self):
        one, two = self.one, self.two
        own = port_name(self.modem.a)
        one.type_line("hello there")
        self.expect_shown(two, "hello there")
        # The sender's own line: its label, then the colon and the echo of what was typed.
        one.settle(0.2)
        row, col = one.find(own + ":hello there")
        self.assertEqual(attributes_of(one, row, col, len(own)), {ATTRIBUTES[0x1F]})
        self.assertEqual(attributes_of(one, row, col + len(own), 12), {ATTRIBUTES[0x0F]})

        two.type_line("and back")
        self.expect_shown(one, "and back")

        # A line beginning with x is sent, then ends the chat; the menu follows in 0x07.
        one.type_line("x marks the end")
        self.expect_shown(two, "x marks the end")
        def back_at_menu(s):
            lines = s.lines()
            return any(l.startswith(own + ":x marks") and lines[i + 2:i + 3] == ["Select :"]
                       for i, l in enumerate(lines))

        one.wait_for(back_at_menu, what="the menu prompt after the chat")
        row, col = one.find("Select :")
        self.assertEqual(attributes_of(one, row, col, 8), {ATTRIBUTES[0x07]})
        one.choose("1")
        one.wait_text("COM port is set to default.")
        row, col = one.find("Baud rate:")
        self.assertEqual(attributes_of(one, row, col, 10), {ATTRIBUTES[0x07]})
        # X, or a blank then x, does not end a chat.
        two.type_line("X is not the end")
        two.type_line(" x neither")
        two.settle(0.3)
        two.type_line("still here")
        two.wait_text(port_name(self.modem.b) + ":still here")
        self.assertNotIn("Select : ", "\n".join(two.lines()[15:]))
        one.choose("0")
        self.assertEqual(one.wait_exit(5), 1)

    def test_the_key_that_ends_a_receive_phase_is_the_lines_first(self):
        own = port_name(self.modem.a)
        self.one.send("q")
        self.one.wait_text(own + ":q")
        self.one.send("uick\r")
        self.expect_shown(self.two, "quick")

    def test_empty_long_and_overlong_lines(self):
        one, two = self.one, self.two
        one.type_line("")  # a line end and a NUL
        two.wait_for(lambda s: PEER + ":" in s.lines(), what="an empty message")
        row, col = two.find(PEER + ":")
        self.assertEqual(two.lines()[row], PEER + ":")
        self.assertEqual(two.lines()[row + 1], "")

        one.type_line("a" * 39)  # fits without its line end: the peer's line goes on
        one.type_line("next")
        two.wait_text(PEER + ":" + "a" * 39 + PEER + ":next")

        one.type_line("b" * 39 + "REST-NEVER-SENT")
        one.type_line("after")
        two.wait_text(PEER + ":" + "b" * 39 + PEER + ":after")
        two.settle(0.3)
        self.assertNotIn("REST", two.text())
        self.assertEqual(two.text().count(PEER + ":"), 5)


class RawPeer(unittest.TestCase):
    """The far end is the test itself, writing bytes as any peer on the line might."""

    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.far = self.modem.far_end(self.modem.b)
        self.addCleanup(os.close, self.far)
        self.t = Terminal()
        self.addCleanup(self.t.close)
        self.t.open(port_name(self.modem.a))

    def test_purge_at_chat_start(self):
        os.write(self.far, b"stale\n\0")
        time.sleep(0.3)
        self.t.start_chat()
        os.write(self.far, b"fresh\n\0")
        self.t.wait_text(PEER + ":fresh")
        self.t.settle(0.3)
        self.assertNotIn("stale", self.t.text())

    def test_receiver_cases(self):
        cases = [
            ("lone NUL", [b"\0"], [""]),
            ("split over reads", [b"hel", b"lo\n\0"], ["hello"]),
            ("split in three", [b"o", b"n", b"e\n\0"], ["one"]),
            ("two in one write", [b"first\n\0second\n\0"], ["first", "second"]),
            ("a message and part of the next", [b"m1\n\0m", b"2\n\0"], ["m1", "m2"]),
        ]
        self.t.start_chat()
        for what, pieces, shown in cases:
            with self.subTest(what):
                before = self.t.received_lines(PEER)
                for p in pieces:
                    os.write(self.far, p)
                    time.sleep(0.1)  # far longer than the read's 2 ms gap: separate reads
                os.write(self.far, b"-- end of %s\n\0" % what.encode())
                self.t.wait_text(PEER + ":-- end of " + what)
                got = self.t.received_lines(PEER)[len(before):]
                self.assertEqual(got, shown + ["-- end of " + what])

    def test_several_messages_while_typing_are_all_shown_once(self):
        t = self.t
        t.start_chat()
        t.send("h")  # the typing phase begins: nothing is read meanwhile
        t.wait_text(port_name(self.modem.a) + ":h")
        for i in range(1, 6):
            os.write(self.far, b"during %d\n\0" % i)
            time.sleep(0.05)
        time.sleep(0.2)
        self.assertNotIn(PEER + ":during", t.text())
        t.send("i\r")
        self.assertEqual(read_exactly(self.far, 4), b"hi\n\0")
        t.wait_text(PEER + ":during 5")
        t.settle(0.3)
        self.assertEqual(t.received_lines(PEER), ["during %d" % i for i in range(1, 6)])

    def test_a_peer_that_sends_lines_without_nuls(self):
        """An instrument printing a reading every half second, each line ending in CR LF."""
        self.t.start_chat()
        readings = ["temp=21.%d" % i for i in range(4)]
        for i, r in enumerate(readings):
            written = time.monotonic()
            os.write(self.far, r.encode() + b"\r\n")
            # Shown once the line has been quiet for one read (210 ms), well within two seconds.
            self.t.wait_text(PEER + ":" + r, timeout=2.0)
            self.assertGreater(time.monotonic() - written, 0.2, r)
            time.sleep(max(0.0, written + 0.5 - time.monotonic()))  # the next half second
        self.t.settle(0.5)
        self.assertEqual(self.t.received_lines(PEER), readings)
        # A message of a portchat peer right after is shown at its NUL, as ever.
        os.write(self.far, b"from portchat\n\0")
        self.t.wait_text(PEER + ":from portchat")
        self.assertEqual(self.t.received_lines(PEER), readings + ["from portchat"])

    def test_peer_bytes_never_drive_the_terminal(self):
        self.t.start_chat()
        os.write(self.far, b"\x1b]0;owned\x07\x1b[2J\x1b[31mred\n\0")
        self.t.wait_text("red")
        self.t.settle(0.2)
        self.assertNotIn(b"\x1b]0;owned", bytes(self.t.raw))
        self.assertNotIn(b"\x1b[2J", bytes(self.t.raw))
        self.assertIn("Type name of the port:", self.t.text())  # the screen was not cleared


def read_exactly(fd, n, timeout=3.0):
    import select
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < n and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                got += os.read(fd, n - len(got))
            except BlockingIOError:
                pass
    return got


if __name__ == "__main__":
    unittest.main(verbosity=2)
