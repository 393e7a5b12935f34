#!/usr/bin/python3
"""The guest machines and the one QEMU command line that boots each, for the test bench
(tests/rig/guest.py) and for a boot by hand (tools/guest/boot.sh).

Each machine has a UART under test, wired to a host pty that QEMU makes (never to a host
serial port), and a console with the guest's control shell on a second line:

    x86_64  the PC: COM1 (the 8250 driver, /dev/ttyS0) under test, COM2 (/dev/ttyS1) the
            console; Debian's amd64 kernel and busybox of the build machine itself
    arm64   QEMU's virt board with a 64-bit ARM processor: its PL011 UART (/dev/ttyAMA0)
            under test, a virtio console (/dev/hvc0) for the shell; Debian's arm64 kernel
    armhf   the same board with a 32-bit ARM processor (cortex-a15), Debian's armmp kernel

The ARM machines' kernels, modules and busybox are Debian's packages of those architectures,
unpacked into a folder of their own by tools/guest/fetch-roots.sh.

    machine.py command ARCH [--display] [--append TEXT] [--cpu MODEL] KERNEL INITRD

prints the command line of an interactive boot (console and QEMU's monitor on the terminal,
the UART on a pty), NUL-separated, for boot.sh.
"""
import glob
import os
import re
import sys


class Machine:
    def __init__(self, arch, qemu, board, uart, console, cpu=None, console_modules=(),
                 kernel_names="vmlinuz-*", debian_arch=None, display_device=None):
        self.arch = arch
        self.qemu = qemu
        self.board = board
        self.uart = uart  # the guest's device of the UART under test
        self.console = console  # the guest's device of the control console
        self.cpu = cpu
        # Modules /init loads before it can reach the console (virtio transport and console).
        self.console_modules = tuple(console_modules)
        self.kernel_names = kernel_names
        self.debian_arch = debian_arch or arch
        self.display_device = display_device


MACHINES = {
    "x86_64": Machine("x86_64", "qemu-system-x86_64", "pc", "ttyS0", "ttyS1",
                      debian_arch="amd64"),
    # GICv3: processor models that have its system registers (a64fx) stop at their first
    # use on the board's default GICv2.
    "arm64": Machine("arm64", "qemu-system-aarch64", "virt,gic-version=3", "ttyAMA0", "hvc0",
                     cpu="cortex-a72", console_modules=("virtio_mmio", "virtio_console"),
                     display_device="virtio-gpu-device"),
    "armhf": Machine("armhf", "qemu-system-arm", "virt,highmem=off", "ttyAMA0", "hvc0",
                     cpu="cortex-a15", console_modules=("virtio_mmio", "virtio_console")),
}


def host_machine():
    return MACHINES["x86_64"]


def newest_kernel(root="/"):
    """The newest readable kernel of Debian's linux-image packages under root, or None."""
    kernels = [k for k in glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
               if os.access(k, os.R_OK)]
    if not kernels:
        return None

    def version(path):
        return [int(n) for n in re.findall(r"\d+", os.path.basename(path))]
    return max(kernels, key=version)


def kernel_modules_dir(kernel):
    """ROOT/lib/modules/RELEASE of the kernel ROOT/boot/vmlinuz-RELEASE."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(kernel)))
    return os.path.join(root, "lib", "modules", os.path.basename(kernel)[len("vmlinuz-"):])


def qemu_command(machine, kernel, initrd, append="", accel="tcg", memory_mb=256, cpu=None,
                 console="stdio", qmp=None, display=None, devices=(), firmware_log=None):
    """QEMU's arguments for one boot of `machine`.

    console is "stdio" (the terminal, with QEMU's monitor on Ctrl-A C) or the path of a unix
    socket that QEMU waits on; the UART under test is a pty that QEMU names on its standard
    output ("char device redirected to /dev/pts/N (label uart0)"). qmp is the path of the
    machine protocol's socket, or None. display is None (no display card), "gtk" (a window,
    by hand) or "std" (the PC's standard VGA card, or the virt board's virtio GPU, without a
    window). firmware_log is a file for the PC firmware's debug port: its first sign of life.
    """
    argv = [machine.qemu, "-machine", "%s,accel=%s" % (machine.board, accel),
            "-m", str(memory_mb), "-smp", "1", "-nodefaults", "-no-user-config",
            "-display", "gtk" if display == "gtk" else "none", "-no-reboot"]
    model = "host" if accel == "kvm" else (cpu or machine.cpu)
    if model:
        argv += ["-cpu", model]
    argv += ["-kernel", kernel, "-initrd", initrd,
             "-append", ("console=%s quiet loglevel=3 panic=-1 %s" % (machine.console, append))
             .strip(),
             # The UART under test, its far end a host pty (never a host serial port).
             "-chardev", "pty,id=uart0"]
    if console == "stdio":
        argv += ["-chardev", "stdio,id=console,mux=on,signal=off",
                 "-mon", "chardev=console,mode=readline"]
    else:
        argv += ["-chardev", "socket,id=console,path=%s,server=on,wait=on" % console,
                 "-monitor", "none"]
    if machine.console.startswith("ttyS"):
        argv += ["-serial", "chardev:uart0", "-serial", "chardev:console"]
    else:
        # The board's virtio-mmio transport in its modern form: the kernel's virtio GPU and
        # input drivers take no legacy device.
        argv += ["-global", "virtio-mmio.force-legacy=false", "-serial", "chardev:uart0",
                 "-device", "virtio-serial-device", "-device", "virtconsole,chardev=console"]
    if qmp:
        argv += ["-qmp", "unix:%s,server=on,wait=off" % qmp]
    if firmware_log and machine.board == "pc":
        argv += ["-chardev", "file,id=firmware,path=" + firmware_log,
                 "-device", "isa-debugcon,iobase=0x402,chardev=firmware"]
    if display:
        if machine.board == "pc":
            argv += ["-vga", "std"]
        elif machine.display_device:
            argv += ["-device", machine.display_device]
    return argv + list(devices)


def main(argv):
    if len(argv) < 2 or argv[1] != "command":
        sys.stderr.write(__doc__)
        return 2
    args = argv[2:]
    if not args or args[0] not in MACHINES:
        sys.stderr.write("machine.py command: one of %s first\n" % ", ".join(MACHINES))
        return 2
    machine = MACHINES[args.pop(0)]
    display, append, cpu, rest = "std", "", None, []
    while args:
        arg = args.pop(0)
        if arg == "--display":
            display = "gtk"
        elif arg == "--append" and args:
            append += " " + args.pop(0)
        elif arg == "--cpu" and args:
            cpu = args.pop(0)
        else:
            rest.append(arg)
    if len(rest) != 2:
        sys.stderr.write("machine.py command: KERNEL and INITRD\n")
        return 2
    command = qemu_command(machine, rest[0], rest[1], append.strip(), cpu=cpu,
                           display=display, accel=os.environ.get("GUEST_ACCEL", "tcg"))
    sys.stdout.write("".join(a + "\0" for a in command))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
