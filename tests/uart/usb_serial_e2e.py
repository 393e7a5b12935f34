"""portchat on a USB serial adapter: QEMU's emulated FTDI adapter on an xHCI controller, the
guest's ftdi_sio driver giving /dev/ttyUSB0, its far end a host pseudo-terminal where a second
portchat opens it by its pts/N name. The adapter is then pulled out through QEMU's machine
protocol in the middle of a chat, and plugged back in.

QEMU connects the emulated adapter only while its character device's host end is open, so the
test opens the host pty as soon as QEMU names it, before the guest's kernel loads the driver.
"""
import os
import re
import threading
import time

import guest as guestvm
from guest_portchat import GuestPortchat, settings_block

ADAPTER = {"driver": "usb-serial", "chardev": "usb0", "id": "adapter"}
# The guest's label for its peer: the fourth character of "ttyUSB0" is no 1.
PEER = "COM1"


class HostEndOpener(threading.Thread):
    """Opens the host end of the adapter's character device as soon as QEMU names it."""

    def __init__(self, out_path):
        """out_path() is QEMU's output file, or None until the guest's folder is made."""
        super().__init__(daemon=True)
        self.out_path = out_path
        self.device = None
        self.fd = None
        self.done = threading.Event()

    def run(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not self.done.is_set():
            path = self.out_path()
            if path is None:
                time.sleep(0.01)
                continue
            try:
                with open(path, "rb") as f:
                    m = re.search(rb"char device redirected to (/dev/pts/\d+) \(label usb0\)",
                                  f.read())
            except FileNotFoundError:
                m = None
            if m:
                self.device = m.group(1).decode()
                self.fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                break
            time.sleep(0.01)
        self.done.set()


class PortchatOnAUsbAdapter(GuestPortchat, guestvm.GuestCase):
    programs = ("portchat",)
    modules = ("usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio")
    devices = ("-device", "qemu-xhci,id=xhci",
               "-chardev", "pty,id=usb0",
               "-device", "usb-serial,chardev=usb0,id=adapter")
    opener = None

    @classmethod
    def setUpClass(cls):
        # Watches for the pty from the moment the guest's work directory exists.
        cls.opener = HostEndOpener(lambda: cls.workdir and os.path.join(cls.workdir, "qemu.out"))
        cls.opener.start()
        super().setUpClass()

    @classmethod
    def guest_ready(cls):
        cls.opener.done.wait(10)
        if cls.opener.fd is None:
            raise AssertionError("QEMU did not name the adapter's pty")
        cls.line_ready("/dev/ttyUSB0", cls.opener.device[len("/dev/"):])

    @classmethod
    def tearDownClass(cls):
        if cls.opener is not None:
            cls.opener.done.set()
            if cls.opener.fd is not None:
                os.close(cls.opener.fd)
            cls.opener = None
        super().tearDownClass()

    def wait_adapter(self, present, timeout=20):
        """Waits in the guest until /dev/ttyUSB0 is there (or gone)."""
        test = "-c /dev/ttyUSB0" if present else "! -e /dev/ttyUSB0"
        self.console.shell_ok("i=0; while ! [ %s ] && [ $i -lt %d ]; do i=$((i+1)); sleep 0.1; "
                              "done; [ %s ]" % (test, timeout * 10, test), timeout=timeout + 10)

    def test_1_chat_both_ways_settings_and_test_messages(self):
        self.wait_adapter(True)
        driver = self.console.shell_ok("readlink /sys/class/tty/ttyUSB0/device/driver")
        self.assertIn("ftdi_sio", driver)
        self.console.shell_ok("stty -F /dev/ttyUSB0 19200 cs7 parenb inpck cstopb")
        before = self.guest_line_settings()
        host = self.host_portchat()
        start, ended = self.guest_portchat("ttyUSB0")
        self.assertIn("Port has been succesfully opened.", self.console.text(start))
        self.assertIn("Timeouts set.", self.console.text(start))
        # The settings display reads what the driver reports of the line.
        shown = self.console.wait_text("COM port is set to default.", self.guest_choose("1"))
        self.assertEqual(settings_block(shown), ["Baud rate:    19200", "Parity:         1",
                                                 "Bytesize:       7", "StopBits:       2"])

        host.send("3\r")
        host.settle(0.3)
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        self.console.send("hello over USB\r")
        host.wait_text("COM1:hello over USB")
        host.send("and back over USB\r")
        self.console.wait_text(PEER + ":and back over USB", chat)
        leave = self.console.mark()
        self.console.send("x\r")
        host.wait_text("COM1:x")
        self.console.wait_text("Select : ", leave)

        # The guest's test messages reach the host's chat, and the host's the guest's.
        transmit = self.guest_choose("2")
        self.wait_guest_count("'A' succesfully sent", transmit, 2, 10)
        self.wait_host_count(host, "COM1:A", 2, 10)
        self.assertNotIn("Error", self.console.text(transmit))
        self.console.send("\r")
        self.console.wait_text("Incorrect data", transmit)
        host.send("x\r")
        self.host_menu(host)
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        host.send("2\r")
        self.wait_host_count(host, "'A' succesfully sent", 2, 10)
        self.wait_guest_count(PEER + ":A", chat, 2, 10)
        host.send("\r")
        host.wait_text("Incorrect data")
        self.guest_leave_chat()

        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)
        host.send("0\r")
        self.assertEqual(host.wait_exit(5), 1)
        # Closing the port gave the adapter's line back its own settings.
        self.assertEqual(self.guest_line_settings(), before)
        self.console.shell_ok("stty -F /dev/ttyUSB0 9600 cs8 -parenb -inpck -cstopb")

    def cpu_ticks(self, seconds):
        """The processor time $pc used over `seconds`, in clock ticks (100 a second)."""
        out = self.console.shell_ok(
            "a=$(awk '{print $14 + $15}' /proc/$pc/stat); sleep %g; "
            "b=$(awk '{print $14 + $15}' /proc/$pc/stat); echo ticks=$((b - a))" % seconds,
            timeout=seconds + 20)
        return int(re.search(r"ticks=(-?\d+)", out).group(1))

    def test_2_unplugged_mid_chat_then_plugged_back(self):
        self.wait_adapter(True)
        host = self.host_portchat()
        host.send("3\r")
        host.settle(0.3)
        self.background_portchat("ttyUSB0")
        self.feed("3", 0.5)  # the guest's portchat chats
        host.send("before the unplug\r")
        host.settle(0.5)

        self.guest.qmp.execute("device_del", id=ADAPTER["id"])
        self.wait_adapter(False)
        # Nothing arrives, and the chat waits for it without spinning: at most 1% of a core.
        ticks = self.cpu_ticks(5)
        self.assertLessEqual(ticks, 5, "portchat used %d ticks in 5 s" % ticks)
        self.feed("a line into nowhere", 0.5)  # lost without a word
        self.feed("x", 0.5)  # back to the menu
        self.feed("2", 3.3)  # the test transmitter: Error once a second
        ticks = self.cpu_ticks(3)
        self.assertLessEqual(ticks, 3, "portchat used %d ticks in 3 s" % ticks)
        self.feed("", 0.5)
        status, took, out = self.end_background_portchat()
        self.assertEqual(status, 1)
        self.assertLess(took, 2.0)
        self.assertIn(PEER + ":before the unplug", out)
        after = out[out.index(PEER + ":before the unplug"):]
        self.assertGreaterEqual(after.count("\nError\n"), 5, after)
        self.assertNotIn("succesfully sent", after)
        self.assertIn("Incorrect data", after)

        # Plugged back in: a new ttyUSB0, which a new portchat opens and chats on.
        self.guest.qmp.execute("device_add", **ADAPTER)
        self.wait_adapter(True)
        start, ended = self.guest_portchat("ttyUSB0")
        self.assertIn("Port has been succesfully opened.", self.console.text(start))
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        host.send("after the replug\r")
        self.console.wait_text(PEER + ":after the replug", chat)
        self.console.send("back again\r")
        host.wait_text("COM1:back again")
        self.guest_leave_chat()
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)
        host.send("x\r")
        self.host_menu(host)
        host.send("0\r")
        self.assertEqual(host.wait_exit(5), 1)

    def test_3_the_guest_powers_itself_off(self):
        self.console.send("exit\n")
        self.assertEqual(self.guest.wait_poweroff(20), 0)


if __name__ == "__main__":
    guestvm.run_tests()
