"""portchat as a user runs it, on the runner that HWTOOLS_RUNNER names (see scenario.py).

Every port is one end of a virtual null-modem: under Wine COM1 and COM2 lead there, natively
the ends are named by their pts/N names. The far end is either a second portchat or the test
itself, reading and writing the wire as a peer would.
"""
import os
import tempfile
import time
import unittest

import scenario
from nullmodem import Wire
from portchat_driver import BANNER, MENU, peer_label
from scenario import terminal as Terminal

# Console text attributes of the chat.
PEER_LABEL, PEER_TEXT, OWN_LABEL, OWN_TEXT, PLAIN = 0x18, 0x08, 0x1F, 0x0F, 0x07


def setUpModule():
    scenario.runner()


def tearDownModule():
    scenario.close_runner()


class PortchatCase(unittest.TestCase):
    def setUp(self):
        self.runner = scenario.runner()
        self.argv = self.runner.program("portchat")
        self.modem, self.names = self.runner.null_modem()
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()

    def terminal(self, end=0, name=None, cwd=None):
        t = Terminal(self.argv, self.runner.env(), name or self.names[end], cwd=cwd)
        self.sessions.append(t)
        return t

    def wire(self, end):
        w = Wire(self.modem.devices[end])
        self.addCleanup(w.close)
        return w

    def leave(self, t, status):
        """Choice 0 ends the program with the close result as its status."""
        t.choose("0")
        self.assertEqual(t.wait_exit(15), status)


class StartUpAndMenu(PortchatCase):
    def test_start_up_screen_of_an_opened_port(self):
        t = self.terminal()
        self.assertEqual(t.shown(), ["Type name of the port:", self.names[0],
                                     "Port has been succesfully opened.", "Timeouts set."]
                         + BANNER + ["Select :"] + MENU)
        # Blank lines where the texts put them: after the name, after the time-outs, before Select.
        lines = t.lines()
        self.assertEqual(lines[2], "")
        self.assertEqual(lines[5], "")
        self.assertEqual(lines[8], "")
        self.leave(t, 1)

    def unopened(self, cwd):
        t = self.terminal(name="ttyQQ9", cwd=cwd)  # no device and no file of that name
        shown = t.shown()
        self.assertEqual(shown[:4], ["Type name of the port:", "ttyQQ9",
                                     "Error:  Port can not be opened.",
                                     "Error: Timeouts not set!"])
        self.assertEqual(shown[4:], BANNER + ["Select :"] + MENU)
        return t

    def test_a_port_that_does_not_exist_is_reported_and_the_menu_still_runs(self):
        with tempfile.TemporaryDirectory() as empty:
            t = self.unopened(empty)
            t.choose("1")
            t.wait_text("COM port is set to default.")
            t.choose("0")
            self.assertIsNotNone(t.wait_exit(15))

    def test_a_file_or_a_device_that_is_no_port_is_refused_and_left_untouched(self):
        # A file in the current folder, and a character device that is no serial line.
        for name in ("victim", "NUL"):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder:
                victim = os.path.join(folder, "victim")
                with open(victim, "wb") as f:
                    f.write(b"precious data\n")
                t = self.terminal(name=name, cwd=folder)
                self.assertEqual(t.shown()[:4], ["Type name of the port:", name,
                                                 "Error:  Port can not be opened.",
                                                 "Error: Timeouts not set!"])
                t.choose("2")  # the test transmitter: every write fails
                t.wait_count("Error", 4)
                self.assertNotIn("succesfully sent", t.text())
                t.type("\r")
                t.wait_text("Incorrect data")
                t.choose("0")
                self.assertIsNotNone(t.wait_exit(15))
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"precious data\n")

    def test_a_port_that_was_never_opened_ends_with_status_0(self):
        scenario.differs_under_wine(self, "closing INVALID_HANDLE_VALUE reports success")
        with tempfile.TemporaryDirectory() as empty:
            self.leave(self.unopened(empty), 0)

    def test_answers_outside_the_menu(self):
        t = self.terminal()
        for answer in ["", "5", "a", " 1", "9x"]:
            with self.subTest(answer=answer):
                before = t.count("Incorrect data")
                t.choose(answer)
                t.wait_count("Incorrect data", before + 1)
                t.settle(0.3)
                self.assertEqual(t.shown()[-2:], ["Incorrect data", "Select :"])
                self.assertNotIn("Baud rate", t.text())
        self.leave(t, 1)

    def test_only_the_first_character_of_an_answer_counts(self):
        t = self.terminal()
        t.choose("12")
        t.wait_text("COM port is set to default.")
        t.settle(0.3)
        self.assertEqual(t.count("Baud rate:"), 1)
        self.assertEqual(t.shown()[-1], "Select :")
        self.assertNotIn("Incorrect data", t.text())
        self.leave(t, 1)


class Settings(PortchatCase):
    def show(self, t):
        """Choice 1: the four values shown, as numbers, in their order."""
        before = t.count("COM port is set to default.")
        t.choose("1")
        t.wait_count("COM port is set to default.", before + 1)
        t.settle(0.3)
        shown = t.shown()
        end = len(shown) - 1 - shown[::-1].index("COM port is set to default.")
        block = shown[end - 4:end]
        labels = ["Baud rate:    ", "Parity:         ", "Bytesize:       ", "StopBits:       "]
        for label, line in zip(labels, block):
            self.assertTrue(line.startswith(label) and line[len(label):].lstrip("-").isdigit(),
                            "%r is not a %r line" % (line, label))
        return [int(line.split(":")[1]) for line in block]

    def edit(self, t, answers):
        t.choose("4")
        for prompt, answer in zip(["Set Baud rate : ", "Set Parity : ", "Set Bytesize : ",
                                   "Set Stopbits : "], answers):
            t.wait_text(prompt.rstrip())
            t.type(answer + "\r")
        t.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")

    def test_shown_settings_are_then_reset_to_the_defaults(self):
        t = self.terminal()
        first = self.show(t)
        self.assertEqual(len(first), 4)
        self.assertEqual(self.show(t), [9600, 0, 8, 1])
        self.leave(t, 1)

    def test_edited_values_are_kept_as_the_record_stores_them(self):
        cases = [  # answers, then what choice 1 shows
            (["300", "1", "7", "2"], [300, 1, 7, 2]),
            (["-1", "2", "264", "257"], [-1, 0, 8, 1]),
            (["115200", "3", "5", "0"], [115200, 1, 5, 0]),
            (["1200", "-1", "6", "1"], [1200, 1, 6, 1]),
        ]
        t = self.terminal()
        for answers, shown in cases:
            with self.subTest(answers=answers):
                self.edit(t, answers)
                self.assertEqual(self.show(t), shown)
        self.leave(t, 1)

    def test_four_numbers_on_one_line_answer_every_prompt(self):
        t = self.terminal()
        t.choose("4")
        t.wait_text("Set Baud rate :")
        t.type("2400 1 7 2\r")
        t.wait_text("Set Stopbits :")
        self.assertEqual(self.show(t), [2400, 1, 7, 2])
        self.leave(t, 1)


class TestTransmitter(PortchatCase):
    def test_the_test_message_goes_out_once_a_second_in_its_framing(self):
        wire = self.wire(1)
        t = self.terminal(0)
        wire.drain()
        t.choose("2")
        t.wait_count("'A' succesfully sent", 1)
        got = wire.read_for(2.6)
        # One message a second, each the text A, a line end and the NUL.
        self.assertIn(got, [b"A\n\0" * n for n in (2, 3, 4)])
        t.wait_count("'A' succesfully sent", 3)
        t.type("1")  # the key that stops it is the first character of the next answer
        t.wait_for(lambda s: s.lines()[s.screen.cursor.y].startswith("Select : 1"), 5,
                   "the key echoed after the prompt")
        sent = t.count("'A' succesfully sent")
        t.send("\r")
        t.wait_text("COM port is set to default.")
        self.assertEqual(t.count("'A' succesfully sent"), sent)
        self.leave(t, 1)

    def test_enter_stops_it_as_an_empty_answer(self):
        t = self.terminal(0)
        t.choose("2")
        t.wait_count("'A' succesfully sent", 1)
        t.type("\r")
        t.wait_text("Incorrect data")
        t.settle(1.5)
        sent = t.count("'A' succesfully sent")
        t.settle(1.5)
        self.assertEqual(t.count("'A' succesfully sent"), sent, "still sending")
        self.leave(t, 1)

    def test_a_peer_in_the_chat_sees_each_test_message(self):
        a, b = self.terminal(0), self.terminal(1)
        b.choose("3")
        b.settle(0.5)
        a.choose("2")
        a.wait_count("'A' succesfully sent", 3, timeout=15)
        label = peer_label(self.names[1]) + ":A"
        b.wait_count(label, 2, timeout=10)
        self.assertEqual(b.attributes_of(label)[:4], [PEER_LABEL] * 4)
        self.assertEqual(b.attributes_of(label)[4:], [PEER_TEXT] * 2)
        a.type("\r")
        a.wait_text("Incorrect data")
        b.type("x\r")
        b.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")
        self.leave(a, 1)
        self.leave(b, 1)


class Chat(PortchatCase):
    def test_two_terminals_chat_with_labels_and_colours(self):
        a, b = self.terminal(0), self.terminal(1)
        a.choose("3")
        b.choose("3")
        a.settle(0.5)
        a.type("hello from A\r")
        b.wait_text(peer_label(self.names[1]) + ":hello from A", timeout=10)
        b.type("and from B\r")
        a.wait_text(peer_label(self.names[0]) + ":and from B", timeout=10)
        b.settle(0.5)  # B's own echo, too, is on its screen
        for t, own, peer, sent, got in [(a, self.names[0], self.names[1], "hello from A",
                                         "and from B"),
                                        (b, self.names[1], self.names[0], "and from B",
                                         "hello from A")]:
            with self.subTest(terminal=own):
                mine, theirs = own + ":" + sent, peer_label(own) + ":" + got
                self.assertEqual(t.attributes_of(mine),
                                 [OWN_LABEL] * len(own) + [OWN_TEXT] * (len(sent) + 1))
                self.assertEqual(t.attributes_of(theirs),
                                 [PEER_LABEL] * 4 + [PEER_TEXT] * (len(got) + 1))
        # A line that begins with x is sent, then ends the chat; the other one stays in it.
        a.type("xylophone\r")
        b.wait_text(peer_label(self.names[1]) + ":xylophone", timeout=10)
        a.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")
        a.choose("5")  # the menu answers again, in the plain colours
        a.wait_text("Incorrect data")
        self.assertEqual(a.attributes_of("Incorrect data"), [PLAIN] * 14)
        b.type("X is not x\r")
        b.settle(0.5)
        self.assertEqual(b.shown()[-1], self.names[1] + ":X is not x")
        b.type("x\r")
        b.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")
        self.leave(a, 1)
        self.leave(b, 1)

    def test_messages_on_the_wire(self):
        wire = self.wire(1)
        t = self.terminal(0)
        t.choose("3")
        t.settle(0.5)
        wire.drain()
        label = peer_label(self.names[0])
        cases = [  # what the peer sends, one write a piece; the messages; the last line then
            ([b"first\n\0"], 1, label + ":first"),
            ([b"two\n\0more\n\0"], 2, label + ":more"),
            ([b"spl", b"it\n\0"], 1, label + ":split"),
            # An empty text: the label and the colon, and the line stays open.
            ([b"\0"], 1, label + ":"),
            ([b"same line\n\0"], 1, label + ":" + label + ":same line"),
        ]
        for pieces, messages, last in cases:
            with self.subTest(pieces=pieces):
                before = t.count(label + ":")
                for piece in pieces:
                    wire.write(piece)
                    # Pieces come well apart, each to a read of its own, yet sooner than a
                    # whole quiet read (210 ms), after which waiting text is shown as it is.
                    time.sleep(0.1)
                t.settle(1.0)
                self.assertEqual(t.count(label + ":"), before + messages)
                self.assertEqual(t.shown()[-1], last)
        t.type("\r")  # off the open line
        self.assertEqual(wire.read_for(1.0), b"\n\0")
        # What is typed goes out as one message: its text, the line end and a NUL.
        for typed, sent in [("hi there", b"hi there\n\0"), ("", b"\n\0"),
                            ("a" * 45, b"a" * 39 + b"\0"), ("x", b"x\n\0")]:
            with self.subTest(typed=typed):
                t.type(typed + "\r")
                self.assertEqual(wire.read_for(1.0), sent)
        t.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")
        self.leave(t, 1)


if __name__ == "__main__":
    scenario.main()
