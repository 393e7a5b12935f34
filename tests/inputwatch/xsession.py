"""A private X server (Xvfb) for a test, and xdotool to drive it.

Xvfb picks a free display number itself (-displayfd), so tests running in parallel, or beside
another area's X tests, never share a server. Every process started here is stopped by its pid.
"""
import ctypes
import os
import signal
import subprocess
import time

from ptychild import stop_process

BIN = os.environ.get("HWTOOLS_BIN", "build/bin")


def die_with_parent():
    """For Popen's preexec_fn: the child gets SIGTERM when the test that started it goes,
    however it goes (a test killed by its time-out runs no clean-up of its own)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class XServer:
    def __init__(self, width=1024, height=768):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not name its display")
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args, timeout=10, check=True):
        """Runs xdotool on this display; its output. With check=False a failure gives ""."""
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              check=check, timeout=timeout, capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def hold(self, *keysyms):
        """Presses exactly these keys (XTest), nothing else."""
        self._xtest_key("down", keysyms)

    def release(self, *keysyms):
        self._xtest_key("up", keysyms)

    def _xtest_key(self, how, keysyms):
        subprocess.run([os.path.join(BIN, "xtest_key"), how] + list(keysyms), env=self.env,
                       check=True, timeout=10)

    def close(self):
        stop_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
