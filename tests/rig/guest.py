"""A small Linux guest under QEMU: real kernel drivers for the tests, driven as a user would.

One bench for every guest test. The guest runs Debian's kernel (linux-image-amd64) from an
initramfs of busybox-static, the static programs a test names and the kernel modules it asks
for (with the modules they need, from modules.dep). Its COM1 (/dev/ttyS0, the kernel's 8250
driver) is wired to a host pty that QEMU makes; its COM2 (/dev/ttyS1) is its console and a
control shell, wired to a unix socket in the test's own directory and read here as a terminal
would show it. A display (VGA text, a VESA framebuffer, or the bochs DRM driver's) gives the
guest its virtual consoles; QMP on a second socket types keys, moves the mouse and dumps the
screen. Nothing is wired to the host's own serial ports. Every wait is bounded; stop() ends
QEMU by its pid whatever state it is in; a machine where QEMU cannot run is told by
why_not_runnable(), and run_tests() reports such a run to CTest as skipped (status 77).

That is the PC. The same bench boots the ARM machines of tools/guest/machine.py (arch "arm64"
or "armhf", a QEMU processor model in cpu): QEMU's virt board with Debian's kernel and busybox
of that architecture (unpacked into HWTOOLS_GUEST_ROOTS/ARCH), its PL011 UART (/dev/ttyAMA0)
on the host pty, its console a virtio console (/dev/hvc0), its display ("virtio") the virtio
GPU, and the programs of that architecture's cross-build.
"""
import ctypes
import json
import os
import re
import select
import signal
import socket
import subprocess
import shutil
import sys
import tempfile
import time
import unittest

import pyte

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
sys.path.insert(0, os.path.join(SOURCE, "tools", "guest"))
import machine as machines  # noqa: E402
import mkinitramfs  # noqa: E402
from ptysession import stop_process  # noqa: E402
from xserver import read_ppm  # noqa: E402

QEMU = machines.host_machine().qemu
# Bounds of one boot, up to the console's shell: a working KVM boots in a second or two.
KVM_BOOT_SECONDS = 10.0
TCG_BOOT_SECONDS = 60.0
# The firmware writes its log to the debug port within milliseconds of the start; a KVM that
# shows nothing there in this time never will (a broken nested KVM hangs without a word).
KVM_FIRST_SIGN_SECONDS = 3.0
PROMPT = "guest# "  # set by the guest's /init
BUSYBOX = "/bin/busybox"
# Where the build puts the static programs for the guest (tests/guest/CMakeLists.txt).
GUEST_BIN = os.environ.get("HWTOOLS_GUEST_BIN", "")
# The guests of other architectures: their Debian kernels and busybox unpacked here, one
# folder for each (tools/guest/fetch-roots.sh), and our programs from their cross-builds.
GUEST_ROOTS = os.environ.get("HWTOOLS_GUEST_ROOTS", "")
CROSS_BUILDS = {"arm64": "aarch64", "armhf": "armhf"}

# CSI and OSC sequences, other two-byte escapes, and the carriage returns of the console.
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-_]|\r")

# The displays a guest can have: the QEMU options, the kernel's and the modules it needs.
#   text   the standard VGA card in its text mode: the VGA text console, no framebuffer
#   vesa   the same card in the VESA mode of `vga_mode` (0x318: 1024x768 at 24 bits per
#          pixel; 0x317: at 16), set up before the kernel starts: the vesafb framebuffer
#   bochs  the same card driven by the bochs DRM driver: its framebuffer at 32 bits per pixel
DISPLAYS = ("text", "vesa", "bochs")
BOCHS_MODULES = ("bochs",)
# The ARM board's display: QEMU's virtio GPU (on its virtio-mmio bus), the kernel's DRM driver.
VIRTIO_GPU_MODULES = ("virtio_gpu",)
# What a framebuffer console would draw over a test's picture: the boot logo, the cursor.
FRAMEBUFFER_QUIET = "logo.nologo vt.global_cursor_default=0"


def plain(data):
    """The text a byte stream shows, with its escape sequences taken out."""
    return ESCAPES.sub(b"", data).decode("utf-8", "replace")


# The Debian packages that bring each machine's emulator.
QEMU_PACKAGES = {"qemu-system-x86_64": "qemu-system-x86", "qemu-system-aarch64": "qemu-system-arm",
                 "qemu-system-arm": "qemu-system-arm"}


def find_qemu(name=QEMU):
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep) + ["/usr/bin"]:
        path = os.path.join(d, name)
        if os.access(path, os.X_OK):
            return path
    return None


def guest_root(arch="x86_64"):
    """The folder of a machine's kernel, modules and busybox: this machine's own for the PC."""
    if arch == machines.host_machine().arch:
        return "/"
    return os.path.join(GUEST_ROOTS, arch) if GUEST_ROOTS else None


def find_kernel(arch="x86_64"):
    """The newest readable kernel of Debian's linux-image packages for arch, or None."""
    root = guest_root(arch)
    return root and mkinitramfs.newest_kernel(root)


def why_not_runnable(modules=False, arch="x86_64"):
    """A reason the guest of `arch` cannot be booted on this machine at all, or None. With
    modules, the kernel's modules must be there too."""
    machine = machines.MACHINES[arch]
    qemu = find_qemu(machine.qemu)
    if not qemu:
        return "%s is not installed (Debian package %s)" % (machine.qemu,
                                                            QEMU_PACKAGES[machine.qemu])
    try:
        r = subprocess.run([qemu, "-version"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        if r.returncode != 0:
            return "%s does not run here: %s" % (machine.qemu,
                                                 r.stderr.decode(errors="replace").strip())
    except (OSError, subprocess.TimeoutExpired) as e:
        return "%s does not run here: %s" % (machine.qemu, e)
    root = guest_root(arch)
    fetch = "" if root == "/" else " (tools/guest/fetch-roots.sh %s %s)" % (
        GUEST_ROOTS or "DIR", arch)
    kernel = find_kernel(arch)
    if not kernel:
        return "no readable guest kernel %s/boot/vmlinuz-*%s" % (
            (root or "$HWTOOLS_GUEST_ROOTS/" + arch).rstrip("/"),
            fetch or " (Debian package linux-image-amd64)")
    if modules or machine.console_modules:
        dep = os.path.join(mkinitramfs.kernel_modules_dir(kernel), "modules.dep")
        if not os.access(dep, os.R_OK):
            return "no %s for the guest's kernel%s" % (
                dep, fetch or " (Debian package linux-image-amd64)")
    busybox = os.path.join(root, "bin", "busybox") if root != "/" else BUSYBOX
    if not os.path.exists(busybox) or not mkinitramfs.is_static_elf(busybox):
        return "%s is no static build (Debian package busybox-static%s)" % (
            busybox, "" if root == "/" else ":" + arch)
    return None


def guest_bin(arch="x86_64"):
    """Where the static programs of arch's guest are: this build's own for the PC, the
    architecture's cross-build's (HWTOOLS_GUEST_BIN_<ARCH>) for another."""
    if arch == machines.host_machine().arch:
        return GUEST_BIN
    return os.environ.get("HWTOOLS_GUEST_BIN_" + arch.upper(), "")


def guest_program(name, arch="x86_64"):
    """The static build of one of our programs for the guest. For the PC it fails (not skips)
    when the build did not make it, since a normal build always does on Linux; for another
    architecture the cross-build is optional, and the test is skipped without it."""
    directory = guest_bin(arch)
    path = os.path.join(directory, name)
    if not directory or not os.access(path, os.X_OK):
        if arch != machines.host_machine().arch:
            raise unittest.SkipTest("no %s cross-build of %s in %r (tools/cross-build.sh %s)"
                                    % (arch, name, directory, CROSS_BUILDS.get(arch, arch)))
        raise AssertionError("the guest's static %s is not built: %r" % (name, path))
    if not mkinitramfs.is_static_elf(path):
        raise AssertionError("the guest's %s is not statically linked: %r" % (name, path))
    return path


def skip_unless_runnable(modules=False, arch="x86_64"):
    """Raises unittest.SkipTest with the reason the guest cannot boot here, if there is one."""
    reason = why_not_runnable(modules, arch)
    if reason:
        raise unittest.SkipTest("cannot boot a QEMU guest here: " + reason)


def run_tests():
    """unittest.main for a guest test script: status 77 (CTest's SKIP_RETURN_CODE) when
    every test was skipped, so that a machine without QEMU never reports them as passed."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and result.testsRun <= len(result.skipped) else 0)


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

    def leave(self, marker, since, keys, tries=3):
        """For a clean-up after a failed case: sends `keys` until the program started with
        `marker` (as wait_status() takes it) has ended, so that the next case finds the shell."""
        for _ in range(tries):
            try:
                self.wait_status(marker, since, timeout=2)
                return
            except AssertionError:
                self.send(keys)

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


class Qmp:
    """QEMU's machine protocol on a unix socket: one command at a time, its answer awaited."""

    def __init__(self, path, timeout):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.buf = b""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise AssertionError("QEMU made no QMP socket within %gs" % timeout)
                time.sleep(0.05)
        self._message(timeout)  # the greeting
        self.execute("qmp_capabilities")

    def _message(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            r, _, _ = select.select([self.sock], [], [], max(0.0, left))
            if not r:
                raise AssertionError("QMP: no answer within %gs" % timeout)
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("QMP: QEMU closed its socket")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, timeout=10.0, **arguments):
        """Runs one command; returns its result, raises AssertionError with QEMU's error."""
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        while True:
            answer = self._message(timeout)
            if "return" in answer:
                return answer["return"]
            if "error" in answer:
                raise AssertionError("QMP %s: %s" % (command, answer["error"]))
            # Anything else is an asynchronous event; it says nothing about this command.

    def close(self):
        self.sock.close()


class Guest:
    """One boot of the guest, in the caller's work directory.

    files maps guest paths to host files (the static programs); modules names kernel modules
    that /init loads before the shell starts; display is None (no display card, as on a
    serial-only machine) or one of DISPLAYS (on the ARM board: "virtio", its virtio GPU);
    devices are more QEMU options (-device ...); append is added to the kernel's command line.
    arch names the machine (tools/guest/machine.py), cpu a QEMU processor model of it.
    """

    def __init__(self, workdir, files, modules=(), display=None, vga_mode="0x318", devices=(),
                 append="", memory_mb=256, arch="x86_64", cpu=None):
        self.machine = machines.MACHINES[arch]
        displays = DISPLAYS if self.machine.board == "pc" else ("virtio",)
        if display is not None and display not in displays:
            raise ValueError("no display %r; one of %s" % (display, ", ".join(displays)))
        self.workdir = workdir
        self.arch = arch
        self.cpu = cpu
        self.root = guest_root(arch)
        self.kernel = find_kernel(arch)
        self.display = display
        self.devices = list(devices)
        self.append = append
        self.modules = list(self.machine.console_modules) + list(modules)
        if display == "bochs":
            self.modules += [m for m in BOCHS_MODULES if m not in self.modules]
        if display == "virtio":
            self.modules += [m for m in VIRTIO_GPU_MODULES if m not in self.modules]
        if display == "vesa":
            self.append += " vga=" + vga_mode
        if display in ("vesa", "bochs", "virtio"):
            self.append += " " + FRAMEBUFFER_QUIET
        self.initrd = os.path.join(workdir, "initramfs.cpio")
        busybox = BUSYBOX if self.root == "/" else os.path.join(self.root, "bin", "busybox")
        mkinitramfs.build(self.initrd, busybox, files, self.modules,
                          mkinitramfs.kernel_modules_dir(self.kernel) if self.modules else None,
                          console=None if self.machine.console.startswith("ttyS")
                          else self.machine.console)
        self.proc = None
        self.console = None
        self.qmp = None
        self.uart_pty = None
        self.memory_mb = memory_mb
        self.kvm = self.machine.board == "pc" and kvm_usable()
        self.dumps = 0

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
        self.qmp = None
        self.uart_pty = None
        sock_path = os.path.join(self.workdir, "console.sock")
        qmp_path = os.path.join(self.workdir, "qmp.sock")
        for path in (sock_path, qmp_path):
            if os.path.exists(path):
                os.unlink(path)
        self.out_path = os.path.join(self.workdir, "qemu.out")
        self.err_path = os.path.join(self.workdir, "qemu.err")
        firmware_log = os.path.join(self.workdir, "firmware.log")
        if os.path.exists(firmware_log):
            os.unlink(firmware_log)
        # The UART under test on a host pty; the console on a socket of this test's own, which
        # QEMU waits for; the firmware's log (on the PC) the first sign of life.
        argv = machines.qemu_command(
            self.machine, self.kernel, self.initrd, self.append.strip(), accel=accel,
            memory_mb=self.memory_mb, cpu=self.cpu, console=sock_path, qmp=qmp_path,
            display="std" if self.display else None, devices=self.devices,
            firmware_log=firmware_log)
        argv[0] = find_qemu(self.machine.qemu)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         cwd=self.workdir, preexec_fn=die_with_parent)
        deadline = time.monotonic() + timeout
        if accel == "kvm":
            first_sign = time.monotonic() + KVM_FIRST_SIGN_SECONDS
            while not os.path.exists(firmware_log) or os.path.getsize(firmware_log) == 0:
                self._check_alive("before its firmware started")
                if time.monotonic() > first_sign:
                    raise AssertionError("no firmware output within %gs" % KVM_FIRST_SIGN_SECONDS)
                time.sleep(0.05)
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
        self.qmp = Qmp(qmp_path, max(1.0, deadline - time.monotonic()))
        up = self.console.wait_text("guest: up", timeout=max(1.0, deadline - time.monotonic()))
        self.console.wait_prompt(timeout=10.0)
        if "did not load" in up:
            raise AssertionError("the guest's kernel modules did not all load:\n" + up)
        return self

    def _check_alive(self, when):
        if self.proc.poll() is not None:
            with open(self.err_path, "rb") as f:
                err = f.read().decode(errors="replace")
            raise AssertionError("QEMU ended (status %s) %s:\n%s"
                                 % (self.proc.returncode, when, err))

    # Input through QMP ---------------------------------------------------------------------

    def send_events(self, *events):
        self.qmp.execute("input-send-event", events=list(events))

    def keys(self, down, *qcodes):
        """Presses (down) or releases each key, named by QEMU's key codes ("ctrl", "alt_r",
        "f1", "esc", "a"), in the order given."""
        self.send_events(*[{"type": "key", "data": {"down": down,
                                                     "key": {"type": "qcode", "data": q}}}
                           for q in qcodes])

    def tap(self, qcode, pause=0.05):
        self.keys(True, qcode)
        time.sleep(pause)
        self.keys(False, qcode)

    # QEMU's key codes of the characters that type() types, on a US keyboard.
    KEY_OF = dict([(c, c) for c in "abcdefghijklmnopqrstuvwxyz0123456789"] +
                  [(" ", "spc"), ("\n", "ret"), ("-", "minus"), (".", "dot"), (",", "comma"),
                   ("/", "slash"), ("=", "equal")])

    def type(self, text, pause=0.02):
        """Types text on the guest's keyboard as a user would, Shift for capitals."""
        for ch in text:
            shifted = ch.isupper()
            key = self.KEY_OF.get(ch.lower())
            if key is None:
                raise ValueError("no key types %r" % ch)
            if shifted:
                self.keys(True, "shift")
            self.keys(True, key)
            time.sleep(pause)
            self.keys(False, key)
            if shifted:
                self.keys(False, "shift")
            time.sleep(pause)

    # QEMU's PS/2 mouse puts at most this much motion into one packet and keeps only a few
    # packets, so a longer motion is sent as several, one packet each.
    MOUSE_STEP = 100

    def mouse_move(self, dx, dy):
        """A relative motion of the mouse (a PS/2 mouse takes it)."""
        while True:
            sx = max(-self.MOUSE_STEP, min(self.MOUSE_STEP, dx))
            sy = max(-self.MOUSE_STEP, min(self.MOUSE_STEP, dy))
            self.send_events({"type": "rel", "data": {"axis": "x", "value": sx}},
                             {"type": "rel", "data": {"axis": "y", "value": sy}})
            dx, dy = dx - sx, dy - sy
            if dx == 0 and dy == 0:
                return

    # QEMU's absolute axes run from 0 to this, whatever the screen's size.
    ABS_MAX = 0x7FFF

    def pointer_at(self, x, y):
        """An absolute position (a tablet takes it), each axis 0 to ABS_MAX."""
        self.send_events({"type": "abs", "data": {"axis": "x", "value": x}},
                         {"type": "abs", "data": {"axis": "y", "value": y}})

    def button(self, down, button="left"):
        self.send_events({"type": "btn", "data": {"down": down, "button": button}})

    # Devices plugged in and pulled out while the guest runs -------------------------------

    def device_add(self, driver, id, **properties):
        """Plugs in a device (QMP device_add), named `id` for device_del()."""
        self.qmp.execute("device_add", driver=driver, id=id, **properties)

    def device_del(self, id):
        """Pulls out a device that device_add() plugged in, and waits until QEMU has let it go
        (the guest gives it up first)."""
        self.qmp.execute("device_del", id=id)
        deadline = time.monotonic() + 10.0
        while any(d.get("name") == id for d in self._peripherals()):
            if time.monotonic() > deadline:
                raise AssertionError("QEMU still holds device %r 10s after device_del" % id)
            time.sleep(0.05)

    def _peripherals(self):
        return self.qmp.execute("qom-list", path="/machine/peripheral")

    def screendump(self):
        """The guest's screen as QEMU's display shows it now, as an xserver.Picture."""
        self.dumps += 1
        path = os.path.join(self.workdir, "screen%d.ppm" % self.dumps)
        self.qmp.execute("screendump", filename=path)
        with open(path, "rb") as f:
            image = read_ppm(f.read())
        if image is None:
            raise AssertionError("%s is empty" % path)
        return image

    # The virtual consoles ------------------------------------------------------------------

    def vt_rows(self, n=1):
        """The text of virtual console n, one string per row, read through /dev/vcsaN (its
        size first, then a character and an attribute per cell)."""
        # A virtio console under a busy emulator now and then loses a piece of a long output:
        # a read cut short is read again.
        for attempt in range(3):
            out = self.console.shell_ok("od -An -v -tu1 /dev/vcsa%d" % n, timeout=20)
            data = bytes(int(v) for v in out.split())
            rows, cols = data[0], data[1]
            cells = data[4:4 + 2 * rows * cols]
            if len(cells) == 2 * rows * cols:
                break
            if attempt == 2:
                raise AssertionError("/dev/vcsa%d gave %d bytes for %dx%d"
                                     % (n, len(data), cols, rows))
        text = cells[0::2].decode("latin-1")
        return [text[r * cols:(r + 1) * cols] for r in range(rows)]

    def run_on_vt(self, command, n=1):
        """Starts a shell command on virtual console n as its controlling terminal (busybox
        openvt), after clearing that console; the shell's command status goes to a file that
        vt_status() reads. Returns at once."""
        status = "/tmp/vt%d.status" % n
        self.console.shell_ok("rm -f %s; printf '\\033[H\\033[2J' >/dev/tty%d" % (status, n))
        self.console.shell_ok("openvt -c %d -w -- sh -c '%s; echo $? >%s.new; mv %s.new %s' "
                              "</dev/null >/dev/null 2>&1 & true" % (n, command, status, status, status))

    def vt_status(self, n=1, timeout=10.0):
        """The status of what run_on_vt() started, once it has ended; fails after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.console.shell("cat /tmp/vt%d.status 2>/dev/null" % n)
            if self.console.status == 0 and out.strip():
                return int(out.strip())
            if time.monotonic() > deadline:
                raise AssertionError("what runs on tty%d did not end within %gs" % (n, timeout))
            time.sleep(0.1)

    def wait_path(self, path, timeout=10.0):
        """Waits until `path` exists in the guest (a device node a driver makes as it probes)."""
        self.console.shell_ok("i=0; while [ ! -e %s ] && [ $i -lt %d ]; do i=$((i+1)); "
                              "sleep 0.1; done; [ -e %s ]" % (path, timeout * 10, path),
                              timeout=timeout + 5)

    def wait_vt(self, predicate, what, n=1, timeout=10.0):
        """Reads virtual console n until predicate(rows) holds; returns those rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.vt_rows(n)
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("tty%d: timed out after %gs waiting for %s; it shows:\n%s"
                                     % (n, timeout, what, "\n".join(r.rstrip() for r in rows)))
            time.sleep(0.05)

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
        """Ends QEMU by its pid (politely, then for sure) and closes its sockets."""
        if self.proc:
            stop_process(self.proc)
        if self.qmp:
            self.qmp.close()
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


class GuestCase(unittest.TestCase):
    """Test cases on one guest per class, booted before the first case and stopped after the
    last. A class names its guest with these attributes and may wait for its devices in
    guest_ready(); the class is skipped where QEMU cannot run."""

    programs = ()  # our static programs to put into /bin
    arch = "x86_64"  # the machine (tools/guest/machine.py)
    cpu = None  # a QEMU processor model of it
    modules = ()
    display = None
    vga_mode = "0x318"
    devices = ()
    append = ""
    vm = None
    workdir = None

    @classmethod
    def setUpClass(cls):
        skip_unless_runnable(modules=bool(cls.modules) or cls.display == "bochs", arch=cls.arch)
        files = {"/bin/" + p: guest_program(p, cls.arch) for p in cls.programs}
        cls.workdir = tempfile.mkdtemp(prefix="hwtools-guest-")
        try:
            cls.vm = Guest(cls.workdir, files, modules=cls.modules, display=cls.display,
                           vga_mode=cls.vga_mode, devices=cls.devices, append=cls.append,
                           arch=cls.arch, cpu=cls.cpu)
            cls.vm.start()
            cls.guest_ready()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def guest_ready(cls):
        """Runs once the guest's shell is up, before the first case."""

    @classmethod
    def tearDownClass(cls):
        if cls.vm:
            cls.vm.stop()
            cls.vm = None
        if cls.workdir:
            shutil.rmtree(cls.workdir, ignore_errors=True)
