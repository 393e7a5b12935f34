"""The guest's initramfs as another cpio reader sees it: GNU cpio lists and unpacks it."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
sys.path.insert(0, os.path.join(SOURCE, "tools", "uart-guest"))
import mkinitramfs  # noqa: E402

CPIO = shutil.which("cpio") or "/usr/bin/cpio"


class InitramfsArchive(unittest.TestCase):
    def setUp(self):
        if not os.access(CPIO, os.X_OK):
            self.skipTest("GNU cpio is not installed (Debian package cpio)")
        self.dir = tempfile.mkdtemp(prefix="hwtools-initramfs-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # Stand-ins for busybox and a program, with sizes that need padding and none.
        self.busybox_bytes = b"\x7fELF-busybox" + bytes(range(256)) * 3
        self.busybox = self.write("busybox", self.busybox_bytes)
        self.program = self.write("program", b"0123456789abcdef")
        self.odd = self.write("odd", b"abc")
        self.archive = os.path.join(self.dir, "initramfs.cpio")
        mkinitramfs.build(self.archive, self.busybox,
                          {"/bin/portchat": self.program, "/usr/share/odd": self.odd})

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def cpio(self, *args, cwd=None):
        with open(self.archive, "rb") as f:
            r = subprocess.run([CPIO, "--quiet"] + list(args), stdin=f, capture_output=True,
                               cwd=cwd, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r.stdout.decode()

    def test_listing_holds_every_entry_with_its_kind(self):
        listing = {}
        for line in self.cpio("-itv").splitlines():
            fields = line.split()
            listing[fields[-1] if "->" not in fields else fields[-3]] = line
        expected_kinds = {
            "dev": "d", "dev/console": "c", "proc": "d", "sys": "d", "tmp": "d",
            "bin/busybox": "-", "bin/sh": "l", "init": "-", "bin/portchat": "-",
            "usr/share/odd": "-", "usr/share": "d",
        }
        for name, kind in expected_kinds.items():
            with self.subTest(name=name):
                self.assertIn(name, listing)
                self.assertEqual(listing[name][0], kind, listing[name])
        self.assertIn("5,", listing["dev/console"])  # char device 5,1
        self.assertIn("-> busybox", listing["bin/sh"])

    def test_unpacked_files_hold_their_bytes_and_modes(self):
        out = os.path.join(self.dir, "root")
        os.mkdir(out)
        # Unpacked as an unprivileged reader would: no device nodes, so leave /dev/console out.
        self.cpio("-idm", "--no-absolute-filenames", "--nonmatching", "dev/console", cwd=out)
        with open(mkinitramfs.INIT_SCRIPT, "rb") as f:
            init = f.read()
        for name, data in [("bin/busybox", self.busybox_bytes),
                           ("bin/portchat", b"0123456789abcdef"), ("usr/share/odd", b"abc"),
                           ("init", init)]:
            with self.subTest(name=name):
                path = os.path.join(out, name)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)
        self.assertEqual(os.readlink(os.path.join(out, "bin/sh")), "busybox")

    def test_only_a_static_program_passes_as_static(self):
        guest_portchat = os.environ.get("HWTOOLS_GUEST_PORTCHAT", "")
        cases = [
            (self.program, False),  # no ELF at all
            (shutil.which("ls") or "/bin/ls", False),  # dynamically linked on Debian
            (guest_portchat, True),  # the guest's build, linked with -static
        ]
        for path, static in cases:
            with self.subTest(path=path):
                if not os.path.exists(path):
                    self.skipTest("%r is not there to look at" % path)
                self.assertEqual(mkinitramfs.is_static_elf(path), static)


if __name__ == "__main__":
    unittest.main(verbosity=2)
