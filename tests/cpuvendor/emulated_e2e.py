"""cpuvendor built for other processors, run under QEMU's user-mode emulation (Debian's
qemu-user-static) as one runs such a program on this machine.

The emulator gives the program the build machine's own /proc/cpuinfo and no sysfs of the
emulated processor, so on 64-bit ARM the maker comes from the main ID register itself, which
the emulator lets a program read as the kernel does: each processor model names its own. On
32-bit ARM nothing names it there, and on RISC-V the build machine's /proc/cpuinfo has no
vendor id: "unknown" (the guests name them from their kernels).
"""
import os
import shutil
import subprocess
import unittest

CASES = [
    # emulator, program's cross-build, processor model, what cpuvendor prints
    ("qemu-aarch64-static", "ARM64", "cortex-a72", "ARM"),
    ("qemu-aarch64-static", "ARM64", "neoverse-n1", "ARM"),
    ("qemu-aarch64-static", "ARM64", "a64fx", "Fujitsu"),
    ("qemu-arm-static", "ARMHF", "cortex-a15", "unknown"),
    ("qemu-riscv64-static", "RISCV64", "sifive-u54", "unknown"),
    ("qemu-riscv64-static", "RISCV64", "rv64", "unknown"),
]


class CpuvendorUnderEmulation(unittest.TestCase):
    def test_each_model(self):
        for emulator, build, cpu, expected in CASES:
            with self.subTest(emulator=emulator, cpu=cpu):
                program = os.path.join(os.environ.get("HWTOOLS_GUEST_BIN_" + build, ""),
                                       "cpuvendor")
                if not shutil.which(emulator):
                    self.skipTest("%s is not installed (Debian package qemu-user-static)"
                                  % emulator)
                if not os.access(program, os.X_OK):
                    self.skipTest("no static cpuvendor of the %s cross-build at %r "
                                  "(tools/cross-build.sh)" % (build.lower(), program))
                with open("/proc/cpuinfo") as f:
                    self.assertNotIn("mvendorid", f.read())  # what the emulator passes on
                r = subprocess.run([emulator, "-cpu", cpu, program], input=b"\n",
                                   capture_output=True, timeout=30)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (0, ("Vyrobca: %s\n" % expected).encode(), b""))


def main():
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        raise SystemExit(1)
    raise SystemExit(77 if result.skipped and result.testsRun <= len(result.skipped) else 0)


if __name__ == "__main__":
    main()
