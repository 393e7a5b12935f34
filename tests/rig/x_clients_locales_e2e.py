"""The rig's X clients under every locale a fresh machine may have: the window manager and the
terminal start, and the terminal's window is managed and can be read, whatever LANG says."""
import time
import unittest

from terminals import Xterm
from xserver import WindowManager, XServer, missing

# (locale's name in LANG, or None for no locale variable at all)
LOCALES = ["C.UTF-8", "C", "POSIX", None]


def in_locale(env, name):
    env = {k: v for k, v in env.items() if k != "LANG" and not k.startswith("LC_")}
    if name is not None:
        env["LANG"] = name
    return env


@unittest.skipIf(missing("Xvfb", "twm", "xterm", "xdotool", "xwininfo", "import"),
                 "needs Xvfb, twm, xterm, xdotool, xwininfo and ImageMagick")
class ClientsInEachLocale(unittest.TestCase):
    def test_window_manager_and_terminal_start(self):
        for name in LOCALES:
            with self.subTest(LANG=name):
                server = XServer(640, 480)
                self.addCleanup(server.close)
                server.env = in_locale(server.env, name)
                wm = WindowManager(server)
                self.addCleanup(wm.close)
                term = Xterm(server, ["sh", "-c", "sleep 30"], 40, 10)
                self.addCleanup(term.close)
                # Managed: the window manager has put the terminal into a frame of its own.
                deadline = time.monotonic() + 10
                while True:
                    tree = server.run(["xwininfo", "-tree", "-id", str(term.window)]).stdout
                    parent = [line for line in tree.decode().splitlines()
                              if "Parent window id" in line]
                    if parent and "root window" not in parent[0]:
                        break
                    self.assertLess(time.monotonic(), deadline, "never framed: %s" % parent)
                    time.sleep(0.05)
                shot = term.screenshot()
                self.assertIsNotNone(shot)
                self.assertGreater(shot.width * shot.height, 0)
                term.close()
                wm.close()
                server.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
