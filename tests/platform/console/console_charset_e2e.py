"""Console text in the character set of the user's locale, at a real pseudo-terminal.

The probe prints what a serial peer could send (every control byte, a title change, a screen
clear, the code page's upper half) and reads typed lines. In the plain locales (C, POSIX,
C.UTF-8, none) this always runs. With HWTOOLS_CHARSET_TESTS=8bit it runs in 8-bit locales
(ISO-8859-1, KOI8-R) generated for the test with localedef into a private directory; where
they cannot be made the run is reported to CTest as skipped (status 77).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from ptysession import PtySession, binary

PROBE = binary("console_probe")
EIGHT_BIT = os.environ.get("HWTOOLS_CHARSET_TESTS") == "8bit"

PEER_TITLE = b"hi \xbc2;PWNED\x07 there"
PEER_CLEAR = b"\xbe?5h\xbe2J"


def locale_env(name, locpath=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    if name is not None:
        env["LC_ALL"] = name
    if locpath is not None:
        env["LOCPATH"] = locpath
    return env


def run_probe(mode, env, typed=None):
    """The probe's raw output at a pty, after `typed` (then end of input) if given."""
    with PtySession([PROBE, mode], env=env) as s:
        if typed is not None:
            s.wait_for(lambda t: b">" in bytes(t.raw), what="the prompt")
            s.send(typed)
            s.settle(0.2)
            s.send(b"\x04")
        s.wait_exit(10)
        return bytes(s.raw)


def check_locale(test, env, utf8, peer_shown, typed_cases):
    """What every locale must give: no control from the text, the peer's texts as the set
    shows them, typed lines read back in the set."""
    raw = run_probe("controls", env)
    test.assertIn(b"red", raw)
    test.assertNotIn(b"\x1b", raw, "an escape from the text reached the terminal")
    if utf8:
        c1 = [c for c in raw.decode("utf-8") if 0x80 <= ord(c) < 0xA0]
        test.assertEqual(c1, [])
    else:
        high = sorted({b for b in raw if 0x80 <= b < 0xA0})
        test.assertEqual(high, [], "bytes an 8-bit terminal takes for controls")
    controls = sorted({b for b in raw if b < 0x20} - set(b"\b\t\a\r\n"))
    test.assertEqual(controls, [])

    raw = run_probe("peer", env)
    for shown in peer_shown:
        test.assertIn(shown, raw)
    test.assertNotIn(b"\x1b", raw)

    for typed, shown in typed_cases:
        raw = run_probe("lines", env, typed + b"\r")
        test.assertIn(shown, raw, "typed %r" % typed)


class PlainLocales(unittest.TestCase):
    CASES = [
        # LC_ALL, UTF-8?, the peer's texts as shown, typed bytes and the line read back
        ("C", False, [b"hi ?2;PWNED\x07 there", b"??5h?2J"], [(b"ok\xc3\xa9", b"[ok??] 4+nl")]),
        ("POSIX", False, [b"hi ?2;PWNED\x07 there", b"??5h?2J"], [(b"\xe9", b"[?] 1+nl")]),
        (None, False, [b"hi ?2;PWNED\x07 there", b"??5h?2J"], [(b"a", b"[a] 1+nl")]),
        ("C.UTF-8", True, ["hi ╝2;PWNED\x07 there".encode(), "╛?5h╛2J".encode()],
         [("é".encode(), "[é] 1+nl".encode())]),
    ]

    def test_each_locale(self):
        for name, utf8, peer_shown, typed_cases in self.CASES:
            with self.subTest(locale=name):
                check_locale(self, locale_env(name), utf8, peer_shown, typed_cases)


class EightBitLocales(unittest.TestCase):
    CASES = [
        # locale source, charmap, the peer's texts as shown, typed bytes and the line read back
        ("en_US", "ISO-8859-1", [b"hi ?2;PWNED\x07 there", b"??5h?2J"],
         [(b"caf\xe9", b"[caf\xe9] 4+nl"), (b"\xa4", b"[?] 1+nl")]),
        ("ru_RU", "KOI8-R", [b"hi \xae" b"2;PWNED\x07 there", b"\xac?5h\xac2J"],
         [(b"\xa0\xa5", b"[\xa0\xa5] 2+nl"), (b"\xc1", b"[?] 1+nl")]),
    ]

    @classmethod
    def setUpClass(cls):
        cls.locpath = tempfile.mkdtemp(prefix="hwtools-locales-")
        if shutil.which("localedef") is None:
            raise unittest.SkipTest("no localedef (Debian package locales) to make 8-bit locales")
        for source, charmap, *_ in cls.CASES:
            r = subprocess.run(["localedef", "-i", source, "-f", charmap,
                                os.path.join(cls.locpath, "%s.%s" % (source, charmap))],
                               capture_output=True, timeout=60)
            if not os.path.isdir(os.path.join(cls.locpath, "%s.%s" % (source, charmap))):
                raise unittest.SkipTest("localedef could not make %s.%s: %s"
                                        % (source, charmap, r.stderr.decode(errors="replace")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locpath, ignore_errors=True)

    def test_each_locale(self):
        for source, charmap, peer_shown, typed_cases in self.CASES:
            with self.subTest(locale="%s.%s" % (source, charmap)):
                env = locale_env("%s.%s" % (source, charmap), self.locpath)
                check_locale(self, env, False, peer_shown, typed_cases)


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(
        EightBitLocales if EIGHT_BIT else PlainLocales)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # Nothing ran where the locales could not be made: CTest's SKIP_RETURN_CODE, not a pass.
    sys.exit(77 if result.skipped and result.testsRun <= len(result.skipped) else 0)
