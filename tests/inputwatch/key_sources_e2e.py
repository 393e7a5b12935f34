"""When GetAsyncKeyState's sources must step aside: the X source without a reachable display,
and the input-device source whenever standard input is not one of the machine's own virtual
consoles (a pseudo-terminal, as over ssh, or a pipe), where those devices are not necessarily
the user's keyboard."""
import os
import subprocess
import unittest

from ptysession import PtySession, binary

NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}


class RefusedSources(unittest.TestCase):
    def test_refused_here(self):
        # (source, environment, how standard input is connected)
        cases = [
            ("x11", NO_DISPLAY, "pipe"),
            ("x11", dict(NO_DISPLAY, DISPLAY=""), "pipe"),
            ("x11", dict(NO_DISPLAY, DISPLAY=":" + str(60000 + os.getpid() % 5000)), "pipe"),
            ("evdev", NO_DISPLAY, "pipe"),
            ("evdev", NO_DISPLAY, "pty"),
        ]
        for source, env, stdin in cases:
            with self.subTest(source=source, display=env.get("DISPLAY"), stdin=stdin):
                argv = [binary("key_source_probe"), source]
                if stdin == "pipe":
                    done = subprocess.run(argv, env=env, input="", capture_output=True,
                                          text=True, timeout=20)
                    out, status = done.stdout, done.returncode
                else:
                    with PtySession(argv, env=env) as s:
                        status = s.wait_exit(20)
                        out = s.text()
                self.assertEqual(status, 2)
                self.assertIn("no source", out)


if __name__ == "__main__":
    unittest.main()
