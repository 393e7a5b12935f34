"""The test transmitter, seen by a chatting peer, and the key that stops it."""
import os
import time
import unittest

from nullmodem import NullModem, port_name
from portchat_driver import ATTRIBUTES, Portchat as Terminal

SENT = "'A' succesfully sent"


class Transmitter(unittest.TestCase):
    def setUp(self):
        self.modem = NullModem()
        self.addCleanup(self.modem.stop)
        self.sender = Terminal()
        self.addCleanup(self.sender.close)
        self.sender.open(port_name(self.modem.a))

    def test_peer_in_chat_sees_A_every_second_and_key_1_runs_choice_1(self):
        peer = Terminal()
        self.addCleanup(peer.close)
        peer.open(port_name(self.modem.b))
        peer.start_chat()
        started = time.monotonic()
        self.sender.choose("2")
        self.sender.wait_for(lambda s: s.count(SENT) >= 3, timeout=6, what="three sends")
        elapsed = time.monotonic() - started
        self.assertGreater(elapsed, 1.8)  # one a second, not faster
        peer.wait_for(lambda s: len(s.received_lines("COM1")) >= 3, timeout=5, what="three As")
        self.assertEqual(set(peer.received_lines("COM1")), {"A"})
        row, col = peer.find("COM1:A")
        self.assertEqual({peer.attribute_at(row, c) for c in range(col, col + 4)},
                         {ATTRIBUTES[0x18]})
        self.assertEqual({peer.attribute_at(row, c) for c in range(col + 4, col + 6)},
                         {ATTRIBUTES[0x08]})
        # Each report starts a line of its own, with no line end after it.
        self.assertTrue(all(l == SENT for l in self.sender.lines() if SENT in l))

        self.sender.send("1")  # stops the sender and becomes the next menu answer
        self.sender.wait_text("Select : 1")
        sends = self.sender.count(SENT)
        self.sender.settle(1.5)
        self.assertEqual(self.sender.count(SENT), sends, "still sending after the key")
        self.assertNotIn("Baud rate:", self.sender.text())  # nothing runs before Enter
        self.sender.send("\r")
        self.sender.wait_text("COM port is set to default.")
        self.assertNotIn("Incorrect data", self.sender.text())

    def test_enter_stops_it_with_an_empty_answer(self):
        self.sender.choose("2")
        self.sender.wait_text(SENT, timeout=3)
        self.sender.send("\r")
        self.sender.wait_text("Incorrect data")
        self.sender.choose("0")
        self.assertEqual(self.sender.wait_exit(5), 1)

    def test_a_key_already_waiting_stops_it_before_anything_is_sent(self):
        far = self.modem.far_end(self.modem.b)
        self.addCleanup(os.close, far)
        self.sender.send("2\r1")  # the 1 waits in the console's queue as choice 2 starts
        self.sender.wait_text("Select : 1")
        self.sender.settle(1.2)
        self.assertNotIn(SENT, self.sender.text())
        with self.assertRaises(BlockingIOError):
            os.read(far, 100)

    def test_a_vanished_line_reports_each_failed_send(self):
        self.modem.stop()
        self.sender.choose("2")
        self.sender.wait_for(lambda s: s.count("Error") >= 2, timeout=5, what="two errors")
        self.assertNotIn(SENT, self.sender.text())
        self.sender.send("0")
        self.sender.wait_text("Select : 0")
        self.sender.send("\r")
        self.assertEqual(self.sender.wait_exit(5), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
