"""A child process at its own pseudo-terminal, started and stopped by its pid, and figures of
a running process from /proc. Needs nothing beyond the standard library."""
import ctypes
import fcntl
import os
import pty
import signal
import struct
import subprocess
import termios
import time


def resident_kib(pid):
    """The resident set of a running process in kB (0 once it has none, as a zombie)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def spawn(argv, env=None, cwd=None, stdin_fd=None, size=None, controlling=True):
    """Forks `argv` at a new pseudo-terminal; returns (its pid, the terminal's fd). `size`
    (columns, rows[, width and height in pixels]) is set by the child before it runs the
    program, so that the program never sees a change of size it did not ask for (a resize after
    the start would reach it as one). With `controlling` false the terminal is the program's
    standard input and output but not its controlling terminal, so the kernel sends it no
    SIGHUP when the terminal hangs up."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if size is not None:
                set_window_size(1, *size)
            if not controlling:
                # Giving up the controlling terminal hangs up our own process group: ignored.
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
                fcntl.ioctl(0, termios.TIOCNOTTY)
                signal.signal(signal.SIGHUP, signal.SIG_DFL)
            if stdin_fd is not None:
                os.dup2(stdin_fd, 0)
            if cwd:
                os.chdir(cwd)
            os.execvpe(argv[0], argv, env if env is not None else os.environ)
        finally:
            os._exit(127)
    return pid, fd


def set_window_size(fd, cols, rows, width=0, height=0):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, width, height))


def children(pid):
    """The pids of a process's children (from /proc), oldest first."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def until(predicate, timeout, what):
    """Polls until predicate() gives something true, and returns it; AssertionError after
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def die_with_parent():
    """For Popen's preexec_fn: the child gets SIGTERM when the test that started it goes,
    however it goes (a test killed by its time-out runs no clean-up of its own)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_process(proc, timeout=5):
    """Ends a subprocess.Popen this test started, by its pid: TERM, then KILL if it lingers."""
    if proc.poll() is None:
        try:
            os.kill(proc.pid, signal.SIGTERM)
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait(timeout)
        except ProcessLookupError:
            pass


class PtyChild:
    """A child at its own pseudo-terminal: `pid`, `fd`, and `status` (None while it may run).
    Closing kills it if it has not ended, and closes the terminal."""

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            self.status = -9
        try:
            os.close(self.fd)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
