"""The guest's initramfs as another cpio reader sees it (GNU cpio lists and unpacks it), and the
kernel modules it carries, in the order they must load."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("HWTOOLS_SOURCE",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
sys.path.insert(0, os.path.join(SOURCE, "tools", "guest"))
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
        # A kernel's module tree in small: one module needing two, one of which needs a third.
        self.modules_dir = os.path.join(self.dir, "modules")
        for path, body in [("kernel/a/base.ko", b"base"), ("kernel/a/mid-dep.ko", b"mid"),
                           ("kernel/b/leaf.ko", b"leaf"), ("kernel/b/top.ko", b"top")]:
            os.makedirs(os.path.dirname(os.path.join(self.modules_dir, path)), exist_ok=True)
            self.write(os.path.join("modules", path), body)
        self.write("modules/modules.dep",
                   b"kernel/b/top.ko: kernel/a/mid-dep.ko kernel/b/leaf.ko kernel/a/base.ko\n"
                   b"kernel/a/mid-dep.ko: kernel/a/base.ko\n"
                   b"kernel/b/leaf.ko:\n"
                   b"kernel/a/base.ko:\n")
        mkinitramfs.build(self.archive, self.busybox,
                          {"/bin/portchat": self.program, "/usr/share/odd": self.odd},
                          ["top"], self.modules_dir)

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
            "usr/share/odd": "-", "usr/share": "d", "etc/guest-modules": "-",
            "lib/modules/kernel/a/base.ko": "-", "lib/modules/kernel/b/top.ko": "-",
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
        # /init loads the modules in the listed order, each after what it needs.
        with open(os.path.join(out, mkinitramfs.MODULE_LIST)) as f:
            self.assertEqual(f.read().split(), ["kernel/a/base.ko", "kernel/a/mid-dep.ko",
                                                "kernel/b/leaf.ko", "kernel/b/top.ko"])
        with open(os.path.join(out, "lib/modules/kernel/a/mid-dep.ko"), "rb") as f:
            self.assertEqual(f.read(), b"mid")

    def test_modules_load_after_what_they_need(self):
        cases = [
            # names asked for, and the load order
            (["leaf"], ["kernel/b/leaf.ko"]),
            (["mid_dep"], ["kernel/a/base.ko", "kernel/a/mid-dep.ko"]),
            (["mid-dep", "base"], ["kernel/a/base.ko", "kernel/a/mid-dep.ko"]),
            (["top", "mid-dep"], ["kernel/a/base.ko", "kernel/a/mid-dep.ko", "kernel/b/leaf.ko",
                                  "kernel/b/top.ko"]),
        ]
        for names, order in cases:
            with self.subTest(names=names):
                self.assertEqual(mkinitramfs.module_load_order(self.modules_dir, names), order)
        with self.assertRaises(LookupError):
            mkinitramfs.module_load_order(self.modules_dir, ["absent"])

    def test_the_kernels_own_modules_resolve(self):
        kernel = mkinitramfs.newest_kernel()
        modules_dir = kernel and mkinitramfs.kernel_modules_dir(kernel)
        if not modules_dir or not os.path.exists(os.path.join(modules_dir, "modules.dep")):
            self.skipTest("no kernel modules installed (Debian package linux-image-amd64)")
        order = [mkinitramfs.module_name(p)
                 for p in mkinitramfs.module_load_order(modules_dir, ["bochs", "evdev"])]
        # The bochs DRM driver comes after the DRM core and its helpers, each once.
        self.assertEqual(order[-2:], ["bochs", "evdev"])
        self.assertLess(order.index("drm"), order.index("drm_kms_helper"))
        self.assertEqual(len(order), len(set(order)))
        self.assertTrue({"drm", "ttm", "drm_vram_helper"} <= set(order), order)

    def test_only_a_static_program_passes_as_static(self):
        guest_portchat = os.environ.get("HWTOOLS_GUEST_PORTCHAT", "")
        cases = [
            (self.program, False),  # no ELF at all
            (shutil.which("ls") or "/bin/ls", False),  # dynamically linked on Debian
            (guest_portchat, True),  # the guest's build, linked with -static
            # a 32-bit ARM guest's program (a 32-bit ELF), from the armhf cross-build
            (os.path.join(os.environ.get("HWTOOLS_GUEST_BIN_ARMHF", ""), "portchat"), True),
        ]
        for path, static in cases:
            with self.subTest(path=path):
                if not os.path.exists(path):
                    self.skipTest("%r is not there to look at" % path)
                self.assertEqual(mkinitramfs.is_static_elf(path), static)


if __name__ == "__main__":
    unittest.main(verbosity=2)
