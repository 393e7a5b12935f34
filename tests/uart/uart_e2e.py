"""portchat on a real serial driver: a QEMU guest's COM1 against a host pseudo-terminal.

In the guest, portchat opens COM1, the kernel's 8250 driver on QEMU's emulated 16550 UART; the
UART's far end is a pty on the host, where a second portchat opens it by its pts/N name. The
guest is driven through its console (its COM2) as a user at a serial terminal would drive it.
One guest is booted for the whole class and powers itself off at the end.
"""
import os
import re
import time

import guest as guestvm
from guest_portchat import GuestPortchat, settings_block


class PortchatOnARealUart(GuestPortchat, guestvm.GuestCase):
    programs = ("portchat", "modem_lines")

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        super().setUpClass()

    @classmethod
    def guest_ready(cls):
        cls.line_ready("/dev/ttyS0", cls.vm.uart_pty[len("/dev/"):])

    # Cases -----------------------------------------------------------------------------------

    def open_both_ends(self):
        """portchat on the host's pty and on the guest's COM1, both at their menus.

        Returns the host session, the guest run's (mark, end marker) and the line's settings
        before the guest's portchat opened it.
        """
        host = self.host_portchat()
        before = self.guest_line_settings()
        start, ended = self.guest_portchat()
        self.assertIn("Port has been succesfully opened.", self.console.text(start))
        self.assertIn("Timeouts set.", self.console.text(start))
        return host, (start, ended), before

    def close_both_ends(self, host, guest_run, before):
        """Ends both portchats with choice 0 from their menus; each closed its port."""
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(*guest_run), 1)
        host.send("0\r")
        self.assertEqual(host.wait_exit(5), 1)
        # Closing the port gave the 8250 line back its own settings.
        self.assertEqual(self.guest_line_settings(), before)

    def uart_counters(self):
        """The 8250 driver's own count of bytes sent and received on COM1 (ttyS0)."""
        out = self.console.shell_ok("cat /proc/tty/driver/serial")
        m = re.search(r"^0: uart:(\S+) port:000003F8 irq:4 tx:(\d+) rx:(\d+)", out, re.M)
        self.assertTrue(m, "no ttyS0 in the driver's report:\n" + out)
        self.assertEqual(m.group(1), "16550A")
        return int(m.group(2)), int(m.group(3))

    def test_1_guest_com1_and_host_pty_chat_both_ways(self):
        tx_before, rx_before = self.uart_counters()
        host, guest_run, before = self.open_both_ends()
        wire = {"host": 0, "guest": 0}

        def say(who, line):
            """Types a chat line; counts what it puts on the wire: at most 39 characters
            (with the line end when the line fits) and the NUL."""
            (host.send if who == "host" else self.console.send)(line + "\r")
            wire[who] += (39 if len(line) >= 39 else len(line) + 1) + 1

        # The settings display reads the 8250 driver's state: the line's settings after boot.
        shown = self.console.wait_text("COM port is set to default.", self.guest_choose("1"))
        self.assertEqual(settings_block(shown), ["Baud rate:    9600", "Parity:         0",
                                                 "Bytesize:       8", "StopBits:       0"])

        # What the host sends while the guest sits at its menu waits in the guest driver's
        # queue, and the guest's chat purges it when it starts.
        host.send("3\r")
        host.settle(0.3)
        say("host", "queued before the chat")
        host.settle(1.5)
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        say("host", "after the purge")
        self.console.wait_text("COM2:after the purge\n", chat)
        # Shown at a real serial terminal in the chat's colours: the peer's label on blue.
        cells = self.console.cells("COM2:after the purge")
        self.assertEqual([c.bg for c in cells[:4]], ["blue"] * 4)
        self.assertNotIn("blue", [c.bg for c in cells[4:]])

        # A line typed in the guest shows on the host with the guest's label, and back.
        say("guest", "hello from the guest COM1")
        host.wait_text("COM1:hello from the guest COM1")
        back = self.console.mark()
        say("host", "and hello from the host")
        self.console.wait_text("COM2:and hello from the host\n", back)

        # The longest message, 39 characters and the NUL, comes through the UART's 16-byte
        # FIFO whole; the rest of the typed line is never sent.
        longest = self.console.mark()
        say("host", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ")
        self.console.wait_text("COM2:0123456789abcdefghijklmnopqrstuvwxyzABC", longest)
        say("host", "y")
        self.console.wait_text("COM2:y\n", longest)
        shown = self.console.text(longest)
        self.assertIn("COM2:0123456789abcdefghijklmnopqrstuvwxyzABCCOM2:y\n", shown)
        self.assertNotIn("DEFGHIJ", shown)
        self.assertNotIn("queued before the chat", self.console.text(chat))

        # x ends each chat, and still reaches the other end.
        leave = self.console.mark()
        say("guest", "x")
        host.wait_text("COM1:x")
        self.console.wait_text("Select : ", leave)
        say("host", "x")
        self.host_menu(host)
        self.close_both_ends(host, guest_run, before)

        # Every byte went through the UART, and nothing else did.
        tx_after, rx_after = self.uart_counters()
        self.assertEqual((tx_after - tx_before, rx_after - rx_before),
                         (wire["guest"], wire["host"]))

    def test_2_each_test_transmitter_is_seen_by_the_other(self):
        host, guest_run, before = self.open_both_ends()
        # The guest chats; the host's test transmitter reaches it once a second.
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        host.send("2\r")
        self.wait_host_count(host, "'A' succesfully sent", 2, 10)
        self.wait_guest_count("COM2:A\n", chat, 2, 10)

        # The key that stops the transmitter becomes the host's next menu answer: its chat.
        host.send("3")
        host.wait_for(lambda s: "Select : 3" in s.text(), 5, "the 3 echoed at the menu")
        sent = host.text().count("'A' succesfully sent")
        host.send("\r")
        host.settle(0.5)
        self.assertEqual(host.text().count("'A' succesfully sent"), sent, "still transmitting")

        # The guest leaves its chat and transmits to the host's chat.
        self.console.send("x\r")
        host.wait_text("COM1:x")
        transmit = self.guest_choose("2")
        self.wait_guest_count("'A' succesfully sent", transmit, 2, 10)
        self.wait_host_count(host, "COM1:A", 2, 10)
        self.assertNotIn("Error", self.console.text(transmit))

        # Hitting Enter stops the transmitter: an empty menu answer.
        self.console.send("\r")
        self.console.wait_text("Incorrect data", transmit)
        host.send("x\r")
        self.host_menu(host)
        self.close_both_ends(host, guest_run, before)

    def test_3_settings_display_shows_what_the_driver_reports(self):
        cases = [
            # stty settings of the line, and what the display shows of them
            ("19200 cs7 cstopb parenb inpck",
             ["Baud rate:    19200", "Parity:         1", "Bytesize:       7",
              "StopBits:       2"]),
            ("115200 cs8 -cstopb -parenb -inpck",
             ["Baud rate:    115200", "Parity:         0", "Bytesize:       8",
              "StopBits:       0"]),
            ("1200 cs5 cstopb",
             ["Baud rate:    1200", "Parity:         0", "Bytesize:       5",
              "StopBits:       1"]),
        ]
        for stty, expected in cases:
            with self.subTest(stty=stty):
                self.console.shell_ok("stty -F /dev/ttyS0 " + stty)
                before = self.guest_line_settings()
                start, ended = self.guest_portchat()
                shown = self.console.wait_text("COM port is set to default.",
                                               self.guest_choose("1"))
                self.assertEqual(settings_block(shown), expected)
                # The second display shows the defaults that the first one set in the record.
                shown = self.console.wait_text("COM port is set to default.",
                                               self.guest_choose("1"))
                self.assertEqual(settings_block(shown), [
                    "Baud rate:    9600", "Parity:         0", "Bytesize:       8",
                    "StopBits:       1"])
                self.guest_choose("0")
                self.assertEqual(self.guest_exit_status(start, ended), 1)
                # The record's defaults were never applied; the line keeps what it had.
                self.assertEqual(self.guest_line_settings(), before)
        self.console.shell_ok("stty -F /dev/ttyS0 9600 cs8 -cstopb -parenb -inpck")

    def test_4_a_second_opener_in_the_guest_is_refused(self):
        c = self.console
        # The first opener runs in the background on a fifo. Once it has the port, it has put
        # the line in raw mode, which stty shows.
        c.shell_ok("mkfifo /tmp/holder.in && exec 3<>/tmp/holder.in && "
                   "line=$(stty -F /dev/ttyS0 -g)")
        c.shell_ok("portchat <&3 >/tmp/holder.out 2>&1 & holder=$!; echo COM1 >&3")
        c.shell_ok("i=0; while [ \"$(stty -F /dev/ttyS0 -g)\" = \"$line\" ] && [ $i -lt 100 ]; "
                   "do i=$((i+1)); sleep 0.1; done; [ $i -lt 100 ]")
        start, ended = self.guest_portchat()
        shown = c.text(start)
        self.assertIn("\nError:  Port can not be opened.\n", shown)
        self.assertIn("Error: Timeouts not set!", shown)
        self.assertNotIn("succesfully opened", shown)
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 0)

        # The holder still has its port: it closes it on choice 0 with status 1.
        out = c.shell("echo 0 >&3; wait $holder; echo \"holder=$?\"; cat /tmp/holder.out; "
                      "exec 3>&-; rm /tmp/holder.in")
        self.assertIn("holder=1", out)
        self.assertIn("Port has been succesfully opened.", out)
        # Its lock went with it: the next opener gets the port.
        start, ended = self.guest_portchat()
        self.assertIn("Port has been succesfully opened.", c.text(start))
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)

    def test_4b_flow_control_holds_the_writes_and_never_the_close(self):
        """crtscts, and CTS held low by the UART's own loopback with RTS off: nothing can leave
        the UART, so every test message times out and is reported; CTS high lets them go."""
        c = self.console
        c.shell_ok("stty -F /dev/ttyS0 9600 crtscts")
        before = self.guest_line_settings()
        self.background_portchat()
        held = ("+loop", "-rts", "recheck")
        lines = self.modem_lines(*held)
        self.assertEqual((lines["loop"], lines["cts"]), ("1", "0"), lines)
        self.feed("2", 3.5)
        # What could not be sent was dropped: the driver's queue does not grow.
        self.assertEqual(self.modem_lines("-rts")["outq"], "0")
        c.shell_ok("sleep 1.2")
        self.assertEqual(self.modem_lines("-rts")["outq"], "0")
        self.feed("", 0.5)  # Enter stops the transmitter: an empty menu answer

        # CTS high again: the messages flow (through the loopback, back into the line).
        self.assertEqual(self.modem_lines("+rts", "recheck")["cts"], "1")
        self.feed("2", 3.5)
        self.feed("", 0.5)

        # CTS low once more, messages failing, and 0 ends portchat within a second.
        self.assertEqual(self.modem_lines(*held)["cts"], "0")
        self.feed("2", 2.5)
        self.feed("", 0.5)
        status, took, out = self.end_background_portchat()
        self.assertEqual(status, 1)
        self.assertLess(took, 1.0)
        held, flowing, held_again = out.split("Incorrect data")[:3]
        self.assertGreaterEqual(held.count("\nError\n"), 4, held)
        self.assertNotIn("succesfully sent", held)
        self.assertGreaterEqual(flowing.count("'A' succesfully sent"), 3, flowing)
        self.assertNotIn("Error", flowing)
        self.assertGreaterEqual(held_again.count("\nError\n"), 2, held_again)
        self.assertNotIn("succesfully sent", held_again)
        self.modem_lines("-loop", "+rts")
        self.assertEqual(self.guest_line_settings(), before)
        c.shell_ok("stty -F /dev/ttyS0 -crtscts")

    def test_4c_a_peer_that_sends_no_nuls_at_9600_baud(self):
        """The host end writes lines as an instrument would: CR LF and no NUL, every half
        second; the guest's chat shows each as a message of its own."""
        self.console.shell_ok("stty -F /dev/ttyS0 9600")
        fd = os.open(self.guest.uart_pty, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        start, ended = self.guest_portchat()
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        readings = ["temp=21.%d" % i for i in range(4)]
        for r in readings:
            os.write(fd, r.encode() + b"\r\n")
            self.console.wait_text(re.compile(re.escape("COM2:" + r) + r"\r*\n"), chat,
                                   timeout=2)
            time.sleep(0.5)
        shown = self.console.text(chat)
        self.assertEqual(re.findall(r"COM2:(temp=[\d.]+)", shown), readings)
        leave = self.guest_choose("x")
        self.console.wait_text("Select : ", leave)
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)

    def test_4d_a_line_without_carrier_opens_at_once_and_works(self):
        """A line without local mode (-clocal) whose carrier is low: with the UART's loopback,
        DCD follows OUT2, which a holder of the line keeps low while portchat opens it."""
        c = self.console
        c.shell_ok("stty -F /dev/ttyS0 9600 -clocal -crtscts")
        before = self.guest_line_settings()
        c.shell_ok("modem_lines /dev/ttyS0 +loop -out2 hold=100 >/tmp/ml.out 2>&1 & ml=$!; "
                   "sleep 0.5")
        self.addCleanup(c.shell, "kill $ml 2>/dev/null; wait $ml")
        lines = dict(kv.split("=") for kv in c.shell_ok("cat /tmp/ml.out").split())
        self.assertEqual((lines["loop"], lines["dcd"]), ("1", "0"), lines)
        asked = time.monotonic()
        start, ended = self.guest_portchat()
        self.assertLess(time.monotonic() - asked, 5.0)  # no wait for carrier
        self.assertIn("Port has been succesfully opened.", self.console.text(start))
        self.assertIn("Timeouts set.", self.console.text(start))
        chat = self.guest_choose("3")
        self.console.settle(0.5)
        # What is sent comes back through the loopback, as a message from the peer.
        self.console.send("over the loop\r")
        self.console.wait_text("COM2:over the loop", chat)
        # Reads keep their time-outs: a key is noticed within a read or two.
        self.console.settle(0.5)
        typed = self.console.mark()
        pressed = time.monotonic()
        self.console.send("q")
        self.console.wait_text("COM1:q", typed, timeout=5)
        self.assertLess(time.monotonic() - pressed, 1.5)
        self.console.send("\r")
        self.console.wait_text("COM2:q", typed)
        leave = self.guest_choose("x")
        self.console.wait_text("Select : ", leave)
        self.guest_choose("0")
        self.assertEqual(self.guest_exit_status(start, ended), 1)
        c.shell_ok("kill $ml; wait $ml; true")
        self.assertEqual(self.guest_line_settings(), before)
        c.shell_ok("modem_lines /dev/ttyS0 -loop +out2 && stty -F /dev/ttyS0 clocal")

    def test_5_the_guest_powers_itself_off(self):
        self.console.send("exit\n")
        self.assertEqual(self.guest.wait_poweroff(20), 0)
        took = time.monotonic() - self.started
        print("\nguest under %s; whole run %.1fs" % (self.guest.accel, took))


if __name__ == "__main__":
    # Tells CTest that nothing ran, rather than passing, where QEMU cannot: its SKIP_RETURN_CODE.
    guestvm.run_tests()
