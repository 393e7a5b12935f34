#!/usr/bin/python3
"""Builds the guest's initramfs: a "newc" cpio archive the kernel unpacks as its root.

The archive is written here rather than with cpio(1) so that device nodes and ownership need
no root and no fakeroot, and so that the same bytes come out on every machine.

    mkinitramfs.py OUTPUT [--root DIR] [--console NAME] [--module NAME ...]
                   [HOST_PATH=GUEST_PATH ...]

puts busybox (which must be a static build), the /init script beside this file, each named
file and each named kernel module with the modules it needs (of the newest kernel in /boot)
into OUTPUT. With --root, busybox, kernel and modules are those of another architecture
unpacked into DIR (tools/guest/fetch-roots.sh); --console names the device of the shell that
a module brings (hvc0). The tests build their archives through build() below.
"""
import glob
import os
import re
import stat
import sys

import machine

HERE = os.path.dirname(os.path.abspath(__file__))
INIT_SCRIPT = os.path.join(HERE, "init")


class Archive:
    def __init__(self):
        self.data = bytearray()
        self.inode = 1
        self.dirs = set()

    def _pad(self):
        self.data += b"\0" * (-len(self.data) % 4)

    def _entry(self, name, mode, body=b"", rdev=(0, 0)):
        encoded = name.encode() + b"\0"
        fields = [self.inode, mode, 0, 0, 2 if stat.S_ISDIR(mode) else 1, 0, len(body),
                  0, 0, rdev[0], rdev[1], len(encoded), 0]
        self.inode += 1
        self.data += b"070701" + b"".join(b"%08X" % f for f in fields) + encoded
        self._pad()
        self.data += body
        self._pad()

    def directory(self, name):
        parent = os.path.dirname(name)
        if parent and parent not in self.dirs:
            self.directory(parent)
        if name not in self.dirs:
            self.dirs.add(name)
            self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, body, executable=True):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFREG | (0o755 if executable else 0o644), body)

    def symlink(self, name, target):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def char_device(self, name, major, minor):
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def newest_kernel(root="/"):
    """The newest readable kernel of Debian's linux-image packages under root, or None."""
    return machine.newest_kernel(root)


def kernel_modules_dir(kernel):
    """ROOT/lib/modules/RELEASE of the kernel ROOT/boot/vmlinuz-RELEASE."""
    return machine.kernel_modules_dir(kernel)


def is_static_elf(path):
    """True for an ELF executable (32- or 64-bit, little-endian) with no program interpreter
    (PT_INTERP), i.e. static."""
    with open(path, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF" or head[4] not in (1, 2) or head[5] != 1:
            return False
        if head[4] == 2:
            phoff = int.from_bytes(head[32:40], "little")
            phentsize = int.from_bytes(head[54:56], "little")
            phnum = int.from_bytes(head[56:58], "little")
        else:
            phoff = int.from_bytes(head[28:32], "little")
            phentsize = int.from_bytes(head[42:44], "little")
            phnum = int.from_bytes(head[44:46], "little")
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    return all(int.from_bytes(table[i * phentsize:i * phentsize + 4], "little") != 3
               for i in range(phnum))


def module_name(path):
    """A module's name as the kernel knows it: its file name without .ko, '-' read as '_'."""
    base = os.path.basename(path)
    return base[:base.index(".ko")].replace("-", "_")


def module_load_order(modules_dir, names):
    """The modules named, each after the modules it needs, as paths relative to modules_dir.

    modules.dep lists for each module every module it needs; a module appears once, at its
    first use. A name that is no module of this kernel raises LookupError.
    """
    deps = {}
    with open(os.path.join(modules_dir, "modules.dep")) as f:
        for line in f:
            path, _, needs = line.partition(":")
            deps[path.strip()] = needs.split()
    by_name = {module_name(path): path for path in deps}
    order = []

    def visit(path, seen):
        if path in order:
            return
        if path in seen:
            raise LookupError("modules.dep has a loop through %s" % path)
        for need in deps.get(path, []):
            visit(need, seen | {path})
        order.append(path)

    for name in names:
        path = by_name.get(name.replace("-", "_"))
        if path is None:
            raise LookupError("no kernel module %r in %s" % (name, modules_dir))
        visit(path, frozenset())
    return order


# The list of modules /init loads, in order, before it starts the shell.
MODULE_LIST = "etc/guest-modules"
# The console device of the shell, where the kernel's own console comes only with a module.
CONSOLE_NAME = "etc/guest-console"


def build(output, busybox, files, modules=(), modules_dir=None, console=None):
    """Writes the archive; files maps guest paths (absolute) to host paths, modules names
    kernel modules of modules_dir (/lib/modules/RELEASE) that /init loads at boot; console
    names the device (hvc0) that /init gives the shell once those modules are loaded, where
    the kernel's console is not there from the start."""
    archive = Archive()
    for name in ("dev", "proc", "sys", "tmp", "bin", "sbin", "usr/bin", "usr/sbin"):
        archive.directory(name)
    # The kernel opens /dev/console for init before anything is mounted.
    archive.char_device("dev/console", 5, 1)
    with open(busybox, "rb") as f:
        archive.file("bin/busybox", f.read())
    archive.symlink("bin/sh", "busybox")
    with open(INIT_SCRIPT, "rb") as f:
        archive.file("init", f.read())
    # root, and one ordinary user for what a user without privileges may do (su user -c ...).
    archive.file("etc/passwd", b"root:x:0:0:root:/tmp:/bin/sh\n"
                 b"user:x:1000:1000:user:/tmp:/bin/sh\n", executable=False)
    archive.file("etc/group", b"root:x:0:\ntty:x:5:\nuser:x:1000:\n", executable=False)
    for guest, host in sorted(files.items()):
        with open(host, "rb") as f:
            archive.file(guest.lstrip("/"), f.read())
    order = module_load_order(modules_dir, modules) if modules else []
    for path in order:
        with open(os.path.join(modules_dir, path), "rb") as f:
            archive.file("lib/modules/" + path, f.read(), executable=False)
    archive.file(MODULE_LIST, "".join(p + "\n" for p in order).encode(), executable=False)
    if console:
        archive.file(CONSOLE_NAME, console.encode() + b"\n", executable=False)
    with open(output, "wb") as f:
        f.write(archive.finish())


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    files, modules, args, root, console = {}, [], argv[2:], "/", None
    while args:
        arg = args.pop(0)
        if arg == "--module" and args:
            modules.append(args.pop(0))
            continue
        if arg == "--root" and args:
            root = args.pop(0)
            continue
        if arg == "--console" and args:
            console = args.pop(0)
            continue
        host, _, guest = arg.partition("=")
        files[guest or "/bin/" + os.path.basename(host)] = host
    busybox = os.path.join(root, "bin", "busybox")
    if not os.path.exists(busybox) or not is_static_elf(busybox):
        sys.stderr.write("%s is not a static build (install busybox-static)\n" % busybox)
        return 1
    modules_dir = None
    if modules:
        kernel = newest_kernel(root)
        if not kernel:
            sys.stderr.write("no %s/boot/vmlinuz-*: install a linux-image package\n" % root)
            return 1
        modules_dir = kernel_modules_dir(kernel)
    build(argv[1], busybox, files, modules, modules_dir, console)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
