"""Input that has ended (standard input at the end of an empty file) and output to a file:
the programs that read lines end by themselves with their status, and their output stops
growing. (The input monitor is not among them: it ends only on Escape, and with no records to
read it keeps redrawing at its own pace, as it does on the platform when its input is no
console.)"""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from faults_rig import binary

QUIET_AFTER = 2.0  # seconds a program may take to settle


def run_at_end_of_input(program, tmp):
    """Starts the program with its input at the end; returns (status or None, sizes of its
    output at two moments one second apart)."""
    out_path = os.path.join(tmp, program + ".out")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    with open(os.devnull, "rb") as stdin, open(out_path, "wb") as out:
        proc = subprocess.Popen([binary(program)], stdin=stdin, stdout=out,
                                stderr=subprocess.DEVNULL, env=env)
    try:
        try:
            status = proc.wait(QUIET_AFTER)
        except subprocess.TimeoutExpired:
            status = None
        first = os.path.getsize(out_path)
        time.sleep(1.0)
        second = os.path.getsize(out_path)
        if status is None:
            status = proc.poll()
        return status, first, second
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait(5)


CASES = [  # program, the status it ends with when it ends
    ("portchat", 0),  # no port was named, so there is none to close
    ("cpuvendor", 0),
    ("conpaint", 0),
]


class EndOfInput(unittest.TestCase):
    def test_programs_that_end(self):
        for program, status in CASES:
            with self.subTest(program=program), tempfile.TemporaryDirectory() as tmp:
                got, first, second = run_at_end_of_input(program, tmp)
                self.assertEqual(got, status)
                self.assertEqual(first, second)


if __name__ == "__main__":
    unittest.main(verbosity=2)
