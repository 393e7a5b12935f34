"""conpaint's temporary title in xterm: the terminal's own title comes back exactly, however
long it is and whatever its characters, read from the window's properties byte for byte.

xterm takes no title over 1000 characters from an escape sequence, neither set nor popped
from its title stack, and names its window in ISO 8859-1 (WM_NAME of type STRING) where the
title fits that set.
"""
import os
import shlex
import tempfile
import time
import unittest

from ptysession import binary
from terminals import Xterm
from window_properties import WindowProperties
from xserver import XServer, missing

CONPAINT = binary("conpaint")
TOOLS = ("Xvfb", "xterm", "xdotool")


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def as_text(prop):
    """The property's text in its own encoding."""
    kind, raw = prop
    if kind == "STRING":
        return raw.decode("latin-1")
    if kind == "UTF8_STRING":
        return raw.decode("utf-8")
    raise AssertionError("unexpected title encoding %s" % kind)


@unittest.skipIf(missing(*TOOLS), "needs %s" % ", ".join(missing(*TOOLS)))
class TitleComesBackInXterm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = XServer()
        cls.props = WindowProperties(cls.server.display)

    @classmethod
    def tearDownClass(cls):
        cls.props.close()
        cls.server.close()

    def run_under_title(self, title, locale, typed):
        """conpaint in an xterm named `title`, ended by a typed Enter or, with `typed` false,
        by its input at its end: the window's name properties before the program starts and
        after it has ended."""
        tmp = tempfile.mkdtemp(prefix="conpaint-title-")
        go, status = os.path.join(tmp, "go"), os.path.join(tmp, "status")
        command = ("i=0; while [ ! -e %s ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
                   "%s%s; echo $? > %s"
                   % (shlex.quote(go), shlex.quote(CONPAINT), "" if typed else " < /dev/null",
                      shlex.quote(status)))
        term = Xterm(self.server, ["sh", "-c", command], title=title, options=["-hold"],
                     env={"LANG": locale, "LC_ALL": locale})
        self.addCleanup(term.close)
        deadline = time.monotonic() + 10
        while self.props.get(term.window, "WM_NAME") is None:
            self.assertLess(time.monotonic(), deadline, "the terminal shows no title")
            time.sleep(0.05)
        before = {p: self.props.get(term.window, p) for p in ("WM_NAME", "_NET_WM_NAME")}
        open(go, "w").close()
        if typed:
            time.sleep(1.0)  # the lookup is long over
            term.type("", enter=True)
        deadline = time.monotonic() + 10
        while not read(status):
            self.assertLess(time.monotonic(), deadline, "conpaint did not end")
            time.sleep(0.05)
        self.assertEqual(read(status), "0")
        # The terminal may still be dealing with the title (a loaded machine): its name as it
        # settles, once it is the one from before or after 5 s, then 0.3 s more.
        deadline = time.monotonic() + 5
        while (time.monotonic() < deadline and
               self.props.get(term.window, "WM_NAME") != before["WM_NAME"]):
            time.sleep(0.05)
        time.sleep(0.3)
        after = {p: self.props.get(term.window, p) for p in ("WM_NAME", "_NET_WM_NAME")}
        return before, after

    def check_back(self, title, locale="C.UTF-8"):
        for typed in (False, True):
            with self.subTest(ended_by="Enter" if typed else "end of input"):
                self.check_back_once(title, locale, typed)

    def check_back_once(self, title, locale, typed):
        before, after = self.run_under_title(title, locale, typed)
        self.assertEqual(as_text(before["WM_NAME"]), title, "xterm did not take the title")
        name = after["WM_NAME"]
        self.assertIsNotNone(name)
        self.assertEqual(len(as_text(name)), len(title))
        self.assertEqual(as_text(name), title)
        if after["_NET_WM_NAME"] is not None:
            self.assertEqual(as_text(after["_NET_WM_NAME"]), title)

    def test_long_titles_come_back_whole(self):
        for length in (1000, 1001, 1500):
            with self.subTest(length=length):
                # Distinct characters at both ends, so that a cut or a shift would show.
                self.check_back("<" + "".join(chr(ord("a") + i % 26) for i in range(length - 2))
                                + ">")

    def test_latin1_window_name_comes_back_in_its_own_characters(self):
        self.check_back("caf\u00e9 \u00fc")


if __name__ == "__main__":
    unittest.main(verbosity=2)
