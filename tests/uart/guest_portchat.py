"""What the guest tests of portchat on real serial drivers share: portchat on the host at a
pty of its own, portchat at the guest's console or in the guest's background, the line's
settings and modem lines. A test class mixes this in and sets, in setUpClass, `guest`,
`pts` (the host pty's pts/N name of the line's far end) after boot() has booted the guest.
"""
import os
import re
import time

from ptysession import PtySession, binary

HOST_PORTCHAT = binary("portchat")

MENU_END = "0 - EXIT"


def settings_block(text):
    """The four lines of a settings display, as the user reads them."""
    m = re.search(r"(Baud rate:.*)\n(Parity:.*)\n(Bytesize:.*)\n(StopBits:.*)\n"
                  r"COM port is set to default\.", text)
    if not m:
        raise AssertionError("no settings display in:\n" + text[-2000:])
    return [line.rstrip() for line in m.groups()]


class GuestPortchat:
    @classmethod
    def line_ready(cls, line, pts):
        """Called from the class's guest_ready(): the guest's line under test is the device
        `line`, its far end the host pty `pts` (pts/N)."""
        cls.guest = cls.vm
        cls.console = cls.vm.console
        cls.line = line
        cls.pts = pts
        cls.runs = 0

    def host_menu(self, host):
        host.wait_for(lambda s: s.text().rstrip().endswith("Select :"), 5, "the host's menu")

    def guest_leave_chat(self):
        """Types x in the guest's chat; returns once its menu asks again."""
        leave = self.console.mark()
        self.console.send("x\r")
        self.console.wait_text("Select : ", leave)

    def tearDown(self):
        # A failed case may leave a guest program at the console; break into it so that the
        # next case finds the shell.
        for _ in range(3):
            if self.guest.proc.poll() is not None:
                return
            try:
                self.console.shell("true", timeout=3)
                return
            except AssertionError:
                self.console.send("\x03")
                self.console.settle(0.5)

    # Helpers ---------------------------------------------------------------------------------

    def host_portchat(self):
        """Starts portchat on the host at a pty of its own and opens QEMU's end of COM1."""
        env = dict(os.environ, TERM="xterm")
        host = PtySession([HOST_PORTCHAT], env=env)
        self.addCleanup(host.close)
        host.wait_text("Type name of the port:")
        host.send(self.pts + "\r")
        host.wait_text("Port has been succesfully opened.")
        host.wait_text("Timeouts set.")
        host.wait_text(MENU_END)
        return host

    def guest_portchat(self, port="COM1"):
        """Starts portchat at the guest's console and answers its prompt with `port`.

        Returns (mark, end marker): the console position before the start, and the text that the
        shell prints when portchat has ended, followed there by its exit status.
        """
        cls = type(self)
        cls.runs += 1
        n = 700 + cls.runs
        mark = self.console.mark()
        self.console.send("portchat; echo \"@@ended$((%d+1))@@ $?\"\n" % (n - 1))
        self.console.wait_text("Type name of the port:", mark)
        self.console.send(port + "\r")
        self.console.wait_text(MENU_END, mark)
        return mark, "@@ended%d@@ " % n

    def guest_exit_status(self, mark, marker, timeout=10.0):
        return self.console.wait_status(marker, mark, timeout)[1]

    def guest_line_settings(self):
        return self.console.shell_ok("stty -F %s -g" % self.line).strip()

    def guest_choose(self, choice):
        mark = self.console.mark()
        self.console.send(choice + "\r")
        return mark

    def guest_count(self, needle, since):
        return self.console.text(since).count(needle)

    def wait_guest_count(self, needle, since, count, timeout):
        deadline = time.monotonic() + timeout
        while self.guest_count(needle, since) < count:
            if time.monotonic() > deadline:
                raise AssertionError("guest console: %r shown %d times, not %d; it shows:\n%s"
                                     % (needle, self.guest_count(needle, since), count,
                                        self.console.text(since)[-2000:]))
            self.console.pump(0.05)

    def wait_host_count(self, host, needle, count, timeout):
        host.wait_for(lambda s: s.text().count(needle) >= count, timeout,
                      "%d times %r" % (count, needle))

    def modem_lines(self, *changes):
        """Sets the line's modem lines (+rts, -rts, +loop...); returns what they are then."""
        out = self.console.shell_ok("modem_lines %s %s" % (self.line, " ".join(changes))).strip()
        return dict(kv.split("=") for kv in out.split())

    def background_portchat(self, port="COM1"):
        """portchat in the background on the line (named `port`), its input a FIFO (fed with
        feed()), its output in /tmp/bg.out (held until it ends, as output to a file is), its
        pid in $pc; returns once it holds the port, which its raw mode on the line shows."""
        c = self.console
        c.shell_ok("rm -f /tmp/bg.in && mkfifo /tmp/bg.in && exec 3<>/tmp/bg.in && "
                   "line=$(stty -F %s -g)" % self.line)
        c.shell_ok("portchat <&3 >/tmp/bg.out 2>&1 & pc=$!; echo %s >&3" % port)
        self.addCleanup(c.shell, "kill $pc 2>/dev/null; wait $pc; exec 3>&-")
        c.shell_ok("i=0; while [ \"$(stty -F %s -g)\" = \"$line\" ] && [ $i -lt 100 ]; "
                   "do i=$((i+1)); sleep 0.1; done; [ $i -lt 100 ]" % self.line)

    def feed(self, line, then_wait=0.0):
        """Types a line into the background portchat, then lets `then_wait` seconds pass in the
        guest."""
        self.console.shell_ok("echo '%s' >&3; sleep %g" % (line, then_wait), timeout=30)

    def end_background_portchat(self):
        """Sends 0; returns portchat's exit status, how long it took to end (in seconds, as the
        guest's own clock counts them) and all it printed."""
        out = self.console.shell_ok(
            "a=$(cut -d' ' -f1 /proc/uptime); echo 0 >&3; wait $pc; s=$?; "
            "b=$(cut -d' ' -f1 /proc/uptime); exec 3>&-; "
            "echo \"status=$s took=$(echo $a $b | awk '{print $2 - $1}')\"", timeout=60)
        m = re.search(r"status=(\d+) took=([\d.]+)", out)
        self.assertTrue(m, out)
        return int(m.group(1)), float(m.group(2)), self.console.shell_ok("cat /tmp/bg.out")

