"""`cmake --install` into a scratch prefix, as a user installs into ~/.local: the programs,
their manual pages and the notes, nothing else; the installed programs and pages work."""
import os
import unittest

from packaged import BUILD, INSTALLED, InstalledPrograms, files_under, main, need, run


class Prefix(InstalledPrograms, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.prefix = tempfile.mkdtemp(prefix="hwtools-prefix-")
        cls.bin = os.path.join(cls.prefix, "bin")
        cls.man = os.path.join(cls.prefix, "share/man")
        cmake = need("cmake")
        status, out, err = run([cmake, "--install", BUILD, "--prefix", cls.prefix], timeout=120)
        if status != 0:
            raise AssertionError("cmake --install failed:\n%s%s" % (out.decode(), err.decode()))

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_the_prefix_holds_the_programs_pages_and_notes_only(self):
        self.assertEqual(files_under(self.prefix), INSTALLED)
        for path in INSTALLED:
            mode = os.stat(os.path.join(self.prefix, path)).st_mode & 0o777
            self.assertEqual(mode, 0o755 if path.startswith("bin/") else 0o644, path)


if __name__ == "__main__":
    main()
