"""A small Linux guest under QEMU whose first UART is a pseudo-terminal on the host.

The guest's COM1 (/dev/ttyS0, driven by the kernel's own 8250 driver) is wired to a host pty
that QEMU makes; its COM2 (/dev/ttyS1) is its console, wired to a unix socket in the test's own
directory and read here as a terminal would show it. Nothing is wired to the host's own serial
ports. Every wait is bounded; stop() ends QEMU by its pid whatever state it is in.
"""
import ctypes
import glob
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time

import pyte

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
sys.path.insert(0, os.path.join(SOURCE, "tools", "uart-guest"))
import mkinitramfs  # noqa: E402
from ptysession import stop_process  # noqa: E402

QEMU = "qemu-system-x86_64"
# Bounds of one boot, up to the console's shell: a working KVM boots in a second or two.
KVM_BOOT_SECONDS = 10.0
TCG_BOOT_SECONDS = 60.0
PROMPT = "guest# "  # set by the guest's /init
BUSYBOX = "/bin/busybox"

# CSI and OSC sequences, other two-byte escapes, and the carriage returns of the console.
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-_]|\r")


def plain(data):
    """The text a byte stream shows, with its escape sequences taken out."""
    return ESCAPES.sub(b"", data).decode("utf-8", "replace")


def find_qemu():
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep) + ["/usr/bin"]:
        path = os.path.join(d, QEMU)
        if os.access(path, os.X_OK):
            return path
    return None


def find_kernel():
    """The newest readable kernel of Debian's linux-image packages, or None."""
    kernels = [k for k in glob.glob("/boot/vmlinuz-*") if os.access(k, os.R_OK)]
    if not kernels:
        return None

    def version(path):
        return [int(n) for n in re.findall(r"\d+", os.path.basename(path))]
    return max(kernels, key=version)


def why_not_runnable():
    """A reason the guest cannot be booted on this machine at all, or None."""
    qemu = find_qemu()
    if not qemu:
        return "%s is not installed (Debian package qemu-system-x86)" % QEMU
    try:
        r = subprocess.run([qemu, "-version"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        if r.returncode != 0:
            return "%s does not run here: %s" % (QEMU, r.stderr.decode(errors="replace").strip())
    except (OSError, subprocess.TimeoutExpired) as e:
        return "%s does not run here: %s" % (QEMU, e)
    if not find_kernel():
        return "no readable guest kernel /boot/vmlinuz-* (Debian package linux-image-amd64)"
    if not os.path.exists(BUSYBOX) or not mkinitramfs.is_static_elf(BUSYBOX):
        return "%s is no static build (Debian package busybox-static)" % BUSYBOX
    return None


def die_with_parent():
    """Run in QEMU's child before exec: should the test itself be killed, QEMU goes too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def kvm_usable():
    try:
        fd = os.open("/dev/kvm", os.O_RDWR)
    except OSError:
        return False
    os.close(fd)
    return True


class Console:
    """The guest's console as a terminal shows it: raw bytes, plain text and a pyte screen."""

    def __init__(self, sock, cols=200, rows=50):
        self.sock = sock
        self.raw = bytearray()
        self.screen = pyte.Screen(cols, rows)
        # The guest's line editor may ask where the cursor is; answer as a terminal would.
        self.screen.write_process_input = lambda text: self.send(text)
        self.stream = pyte.ByteStream(self.screen)
        self.closed = False
        self.serial = 0

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.sock.sendall(data)

    def pump(self, timeout=0.05):
        if self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], timeout)
        if r:
            data = self.sock.recv(65536)
            if not data:
                self.closed = True
                return False
            self.raw += data
            self.stream.feed(data)
        return True

    def cells(self, needle):
        """The screen's cells from where `needle` shows on it, as pyte Chars; [] if it doesn't."""
        for row in range(self.screen.lines):
            cells = [self.screen.buffer[row][x] for x in range(self.screen.columns)]
            at = "".join(c.data for c in cells).find(needle)
            if at >= 0:
                return cells[at:at + len(needle)]
        return []

    def mark(self):
        return len(self.raw)

    def text(self, since=0):
        return plain(bytes(self.raw[since:]))

    def wait_text(self, needle, since=0, timeout=10.0):
        """Pumps until needle (a text or a compiled pattern) shows after position `since`;
        returns the text up to the end of its first match."""
        deadline = time.monotonic() + timeout
        pattern = needle if isinstance(needle, re.Pattern) else re.compile(re.escape(needle))
        find, what = pattern.search, (pattern.pattern if pattern is needle else needle)
        while True:
            shown = self.text(since)
            m = find(shown)
            if m:
                return shown[:m.end()]
            if time.monotonic() > deadline:
                raise AssertionError("guest console: timed out after %gs waiting for %r; "
                                     "it shows:\n%s" % (timeout, what, shown[-3000:]))
            if not self.pump(0.05) and not find(self.text(since)):
                raise AssertionError("guest console closed while waiting for %r; it shows:\n%s"
                                     % (what, shown[-3000:]))

    def settle(self, quiet=0.3, timeout=5.0):
        deadline = time.monotonic() + timeout
        last, since = len(self.raw), time.monotonic()
        while time.monotonic() < deadline and self.pump(0.02):
            if len(self.raw) != last:
                last, since = len(self.raw), time.monotonic()
            elif time.monotonic() - since >= quiet:
                return

    def wait_prompt(self, since=0, timeout=10.0):
        """Waits for the shell's prompt after `since`; returns the text before it."""
        return self.wait_text(PROMPT, since, timeout)[:-len(PROMPT)]

    def wait_status(self, marker, since=0, timeout=10.0):
        """Waits for `marker` followed by an exit status, and then for the shell's prompt.

        Returns (text before the marker, status). Nothing is typed before the shell asks again:
        what is typed ahead would be echoed twice, or read by the program that is just ending.
        """
        pattern = re.compile(re.escape(marker) + r"(\d+)\n[\s\S]*?" + re.escape(PROMPT))
        shown = self.wait_text(pattern, since, timeout)
        m = pattern.search(shown)
        return shown[:m.start()], int(m.group(1))

    def shell(self, command, timeout=10.0):
        """Runs one command line at the guest's shell; returns what it printed, and keeps its
        exit status in self.status.

        The end marker is printed by arithmetic, so the echo of the typed line never matches it.
        """
        self.serial += 1
        n = self.serial * 10
        start = self.mark()
        typed = "echo \"@@$((%d+1))@@$?\"" % n
        self.send("%s; %s\n" % (command, typed))
        shown, self.status = self.wait_status("@@%d@@" % (n + 1), start, timeout)
        # What the command printed starts on the line after the echo of the typed line.
        echo_end = shown.find("\n", shown.find(typed))
        return shown[echo_end + 1:]

    def shell_ok(self, command, timeout=10.0):
        """As shell(), and fails unless the command's exit status is 0."""
        out = self.shell(command, timeout)
        if self.status != 0:
            raise AssertionError("guest command %r ended with status %d:\n%s"
                                 % (command, self.status, out))
        return out


class Guest:
    """One boot of the guest, in the caller's work directory."""

    def __init__(self, workdir, guest_files, memory_mb=256):
        self.workdir = workdir
        self.kernel = find_kernel()
        self.initrd = os.path.join(workdir, "initramfs.cpio")
        mkinitramfs.build(self.initrd, BUSYBOX, guest_files)
        self.proc = None
        self.console = None
        self.uart_pty = None
        self.memory_mb = memory_mb
        self.kvm = kvm_usable()

    def start(self):
        """Boots the guest up to its console shell; returns self.

        KVM is tried first where /dev/kvm opens, but a nested or broken KVM can hang the guest
        without a word, so a KVM boot that shows no sign of life in time is stopped and the
        guest is booted again under plain emulation.
        """
        if self.kvm:
            try:
                return self._boot("kvm", KVM_BOOT_SECONDS)
            except AssertionError as e:
                self.stop()
                sys.stderr.write("guest: KVM did not boot the guest (%s); "
                                 "using plain emulation\n" % str(e).splitlines()[0])
        return self._boot("tcg", TCG_BOOT_SECONDS)

    def _boot(self, accel, timeout):
        self.accel = accel
        self.console = None
        self.uart_pty = None
        sock_path = os.path.join(self.workdir, "console.sock")
        if os.path.exists(sock_path):
            os.unlink(sock_path)
        self.out_path = os.path.join(self.workdir, "qemu.out")
        self.err_path = os.path.join(self.workdir, "qemu.err")
        argv = [find_qemu(),
                "-machine", "pc,accel=" + accel,
                "-m", str(self.memory_mb), "-smp", "1",
                "-nodefaults", "-no-user-config", "-display", "none", "-monitor", "none",
                "-no-reboot",
                "-kernel", self.kernel, "-initrd", self.initrd,
                "-append", "console=ttyS1 quiet loglevel=3 panic=-1",
                # COM1: the UART under test, its far end a host pty (never a host serial port).
                "-chardev", "pty,id=uart0",
                # COM2: the console, on a socket of this test's own; QEMU waits for us.
                "-chardev", "socket,id=console,path=%s,server=on,wait=on" % sock_path,
                "-serial", "chardev:uart0", "-serial", "chardev:console"]
        if accel == "kvm":
            argv += ["-cpu", "host"]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         cwd=self.workdir, preexec_fn=die_with_parent)
        deadline = time.monotonic() + timeout
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Kept at once, so that stop() closes it whatever happens next.
        self.console = Console(sock)
        while True:
            self._check_alive("before its console was connected")
            try:
                sock.connect(sock_path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise AssertionError("QEMU made no console socket within %gs" % timeout)
                time.sleep(0.05)
        while self.uart_pty is None:
            self._check_alive("before it named its pty")
            with open(self.out_path, "rb") as f:
                m = re.search(rb"char device redirected to (/dev/pts/\d+) \(label uart0\)",
                              f.read())
            if m:
                self.uart_pty = m.group(1).decode()
            elif time.monotonic() > deadline:
                raise AssertionError("QEMU did not name the pty of COM1 within %gs" % timeout)
            else:
                time.sleep(0.05)
        self.console.wait_text("guest: up", timeout=max(1.0, deadline - time.monotonic()))
        self.console.wait_prompt(timeout=10.0)
        return self

    def _check_alive(self, when):
        if self.proc.poll() is not None:
            with open(self.err_path, "rb") as f:
                err = f.read().decode(errors="replace")
            raise AssertionError("QEMU ended (status %s) %s:\n%s"
                                 % (self.proc.returncode, when, err))

    def wait_poweroff(self, timeout=20.0):
        """Waits for QEMU to end after the guest powered itself off; returns its status."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("the guest did not power off within %gs" % timeout)
            if self.console:
                self.console.pump(0.05)
            else:
                time.sleep(0.05)
        return self.proc.returncode

    def stop(self):
        """Ends QEMU by its pid (politely, then for sure) and closes the console."""
        if self.proc:
            stop_process(self.proc)
        if self.console:
            self.console.sock.close()

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
