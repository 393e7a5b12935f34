"""tools/nullmodem for a test: two pseudo-terminals wired to each other, raw and without echo.

Both ends stay usable across any number of opens and closes; the far end vanishes (reads and
writes fail with a hang-up) only when the null-modem stops. It is started and stopped by its
pid, and gets SIGTERM when the test that started it goes.
"""
import os
import select
import subprocess
import time

from ptychild import die_with_parent, stop_process

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
NULLMODEM = os.path.join(SOURCE, "tools", "nullmodem")
NULLMODEM_NS = os.path.join(SOURCE, "tools", "nullmodem-ns")


def port_name(device):
    """The name a user types for a device: pts/N."""
    assert device.startswith("/dev/"), device
    return device[len("/dev/"):]


class NullModem:
    """`a` and `b` are the two devices (also `devices`); with `links` (two paths) the ends are
    reached there too, as `links`; `command` is the null-modem to run (an installed one, say)."""

    def __init__(self, links=None, command=NULLMODEM):
        self.links = list(links or [])
        argv = [command]
        for link in self.links:
            argv += ["--link", link]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     preexec_fn=die_with_parent)
        lines = []
        deadline = time.monotonic() + 10
        buf = b""
        while len(lines) < 2:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                self.stop()
                raise AssertionError("the null-modem did not name its ends")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                self.stop()
                raise AssertionError("the null-modem ended at start")
            buf += chunk
            lines = buf.decode().splitlines()
        self.a = lines[0].split()[1]
        self.b = lines[1].split()[1]
        self.devices = [self.a, self.b]
        for dev in self.devices:
            assert dev.startswith("/dev/pts/"), "null-modem end is not a pty: " + dev

    def far_end(self, device):
        """Opens a null-modem end directly, as a peer that is not portchat would."""
        return os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def stop(self):
        """Stops the relay (its links go with it): both ends now hang up."""
        stop_process(self.proc)
        if self.proc.stdout:
            self.proc.stdout.close()
        for link in self.links:  # left behind only if it had to be killed
            if os.path.islink(link):
                os.unlink(link)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Wire:
    """The far end of a null-modem, read and written directly by the test as a peer would."""

    def __init__(self, device):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def read_for(self, seconds):
        data = bytearray()
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return bytes(data)
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass

    def drain(self):
        self.read_for(0.2)

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
