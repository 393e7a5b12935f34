"""The rig's reading of strace's record: only the bytes each write reports as written."""
import unittest

from strace_writes import written

TTY = "<\\x2f\\x64\\x65\\x76\\x2f\\x70\\x74\\x73\\x2f\\x33>"  # /dev/pts/3
NULL = "<\\x2f\\x64\\x65\\x76\\x2f\\x6e\\x75\\x6c\\x6c>"  # /dev/null


def hexed(data):
    return "".join("\\x%02x" % b for b in data)


def write(data, result, path=TTY):
    return '4242  write(1%s, "%s", %d) = %s' % (path, hexed(data), len(data), result)


def writev(pieces, result):
    iovs = ", ".join('{iov_base="%s", iov_len=%d}' % (hexed(p), len(p)) for p in pieces)
    return "4242  writev(1%s, [%s], %d) = %s" % (TTY, iovs, len(pieces), result)


class Written(unittest.TestCase):
    def test_only_what_each_call_wrote(self):
        cases = [
            ("whole writes", [write(b"ab", "2"), write(b"cd", "2")], b"abcd"),
            # A signal cut the first write short; the program wrote the rest again.
            ("a partial write and its rest", [write(b"row\nlave", "4"), write(b"lave", "4")],
             b"row\nlave"),
            ("interrupted before any byte", [write(b"xy", "? ERESTARTSYS (To be restarted if "
                                                     "SA_RESTART is set)"), write(b"xy", "2")],
             b"xy"),
            ("a failed write", [write(b"zz", "-1 EAGAIN (Resource temporarily unavailable)")],
             b""),
            ("another device", [write(b"no", "2", NULL), write(b"yes", "3")], b"yes"),
            ("gathered writes", [writev([b"ab", b"cd"], "4")], b"abcd"),
            ("a partial gathered write", [writev([b"ab", b"cd"], "3"), write(b"d", "1")],
             b"abcd"),
        ]
        for name, lines, expected in cases:
            with self.subTest(name):
                self.assertEqual(written(lines, b"/dev/pts/3"), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
