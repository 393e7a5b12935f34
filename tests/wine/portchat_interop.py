"""A Linux portchat and a Windows portchat under Wine on the two ends of one null-modem.

The Linux terminal opens one end by its pts/N name; the Windows one opens COM2, which the Wine
runner (HWTOOLS_RUNNER) maps to the other end. Each one's test messages and chat lines reach
the other whole: both speak the same framing on the wire.
"""
import os
import unittest

import scenario
from portchat_driver import peer_label
from scenario import terminal as Terminal


# A port numbered 10 or more, which Windows opens only by its device-namespace name: COM10 of
# the test's prefix, wired to a null-modem of its own before Wine first starts and maps it.
com10 = None


def setUpModule():
    global com10
    wine = scenario.runner()
    if wine.under_wine:
        com10 = scenario.NullModem(links=[os.path.join(wine.prefix, "com10"),
                                          os.path.join(wine.prefix, "com11")])


def tearDownModule():
    if com10 is not None:
        com10.stop()
    scenario.close_runner()


class LinuxToWindows(unittest.TestCase):
    def setUp(self):
        self.wine = scenario.runner()
        if not self.wine.under_wine:
            raise unittest.SkipTest("needs a Wine runner: HWTOOLS_RUNNER=wine-i686 or wine-x86_64")
        self.native = scenario.NativeRunner()
        linux_argv = self.native.program("portchat")
        windows_argv = self.wine.program("portchat")
        modem, names = self.wine.null_modem()
        self.linux_name = modem.devices[0][len("/dev/"):]
        self.windows_name = names[1]
        self.linux = Terminal(linux_argv, self.native.env(), self.linux_name)
        self.addCleanup(self.linux.close)
        self.windows = Terminal(windows_argv, self.wine.env(), self.windows_name)
        self.addCleanup(self.windows.close)

    def back_to_menu(self, t):
        t.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")

    def test_each_sees_the_others_test_messages(self):
        for sender, receiver in [(self.linux, self.windows), (self.windows, self.linux)]:
            with self.subTest(sender=sender.port_name):
                label = peer_label(receiver.port_name) + ":A"
                before = receiver.count(label)
                receiver.choose("3")
                receiver.settle(0.5)
                sender.choose("2")
                sender.wait_count("'A' succesfully sent", sender.count("'A' succesfully sent")
                                  + 3, timeout=15)
                receiver.wait_count(label, before + 2, timeout=10)
                sender.type("\r")
                sender.wait_text("Incorrect data")
                self.back_to_menu(sender)
                receiver.type("x\r")
                self.back_to_menu(receiver)
        self.linux.choose("0")
        self.windows.choose("0")
        self.assertEqual(self.linux.wait_exit(15), 1)
        self.assertEqual(self.windows.wait_exit(15), 1)

    def test_they_chat_both_ways(self):
        self.linux.choose("3")
        self.windows.choose("3")
        self.windows.settle(0.5)
        lines = [(self.linux, self.windows, "hello from Linux"),
                 (self.windows, self.linux, "hello from Windows"),
                 (self.linux, self.windows, "a" * 38),
                 (self.windows, self.linux, "")]
        for sender, receiver, text in lines:
            with self.subTest(sender=sender.port_name, text=text):
                shown = peer_label(receiver.port_name) + ":" + text
                before = receiver.count(shown)
                sender.type(text + "\r")
                receiver.wait_count(shown, before + 1, timeout=10)
                receiver.settle(0.3)
                self.assertEqual(receiver.shown()[-1], shown)
        # x ends each side's chat; the other side sees it like any line.
        self.linux.type("x\r")
        self.windows.wait_text(peer_label(self.windows_name) + ":x")
        self.back_to_menu(self.linux)
        self.windows.type("x\r")
        self.back_to_menu(self.windows)
        self.linux.choose("0")
        self.windows.choose("0")
        self.assertEqual(self.linux.wait_exit(15), 1)
        self.assertEqual(self.windows.wait_exit(15), 1)



class TwoDigitPort(unittest.TestCase):
    def test_windows_portchat_on_com10_chats_with_linux(self):
        wine = scenario.runner()
        if not wine.under_wine:
            raise unittest.SkipTest("needs a Wine runner: HWTOOLS_RUNNER=wine-i686 or wine-x86_64")
        native = scenario.NativeRunner()
        windows_argv = wine.program("portchat")  # starts the prefix's server: COM10 is wired
        with_ports = wine.env()
        ports = scenario.run(["wine", "reg", "query", r"HKLM\Software\Wine\Ports", "/v", "COM10"],
                             with_ports)[1].decode(errors="replace")
        self.assertIn(com10.links[0], ports, "COM10 of the prefix is not on its null-modem")
        windows = Terminal(windows_argv, with_ports, "COM10")
        self.addCleanup(windows.close)
        self.assertIn("Port has been succesfully opened.", windows.shown())
        linux_name = com10.devices[1][len("/dev/"):]
        linux = Terminal(native.program("portchat"), native.env(), linux_name)
        self.addCleanup(linux.close)
        windows.choose("3")
        linux.choose("3")
        linux.settle(0.5)
        windows.type("from COM10\r")
        linux.wait_text(peer_label(linux_name) + ":from COM10", timeout=10)
        linux.type("to COM10\r")
        # The typed name stays the label: COM10's fourth character is 1, so the peer is COM2.
        windows.wait_text("COM2:to COM10", timeout=10)
        for t in (windows, linux):
            t.type("x\r")
            t.wait_for(lambda s: s.shown()[-1] == "Select :", 10, "the menu prompt")
            t.choose("0")
            self.assertEqual(t.wait_exit(15), 1)


if __name__ == "__main__":
    scenario.main()
