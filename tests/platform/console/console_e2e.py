"""The console host at a real pseudo-terminal, and with pipes, as a user meets it.

A probe program (console_probe.cpp) runs one scenario of console calls per argument; the
screen is read through pyte, the raw bytes the program wrote are checked where a screen
cannot show the difference, and the terminal's modes are compared with `stty -g`.
"""
import os
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import pyte

from ptysession import PtySession, binary

PROBE = binary("console_probe")
CPUVENDOR = binary("cpuvendor")

# Code page 437's glyphs for the control bytes the probe prints (all but BS, TAB, LF, BEL, CR),
# then DEL; written out here on their own so that the layer's table is checked, not copied.
# The probe's terminal is pyte, which reads UTF-8: the probe runs in a UTF-8 locale whatever
# the test's own (console_charset_e2e.py runs it in the others).
UTF8 = dict({k: v for k, v in os.environ.items() if not k.startswith("LC_")}, LC_ALL="C.UTF-8")

LOW_GLYPHS = ("☺☻♥♦♣♠" "" "♂♀" "♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" "⌂")


def modes(fd):
    """The terminal's modes as `stty -g` reports them for the pty behind `fd`."""
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True,
                          timeout=5, check=True).stdout.strip()


def probe_in_shell(session_args, mode, tmp):
    """Runs the probe under sh, which records stty -g before and after it and its status."""
    script = ('trap ":" INT QUIT; stty -g > "$1"; "$2" "$3"; echo "status $?"; '
              'stty -g > "$4"; echo saved')
    before, after = os.path.join(tmp, "before"), os.path.join(tmp, "after")
    s = PtySession(["/bin/sh", "-c", script, "sh", before, PROBE, mode, after], **session_args)
    return s, before, after


def render(raw, cols=80, rows=24):
    """The screen for `raw`, without the keyboard protocol's pop (CSI < u), which pyte does not
    know and would print as a "u"; terminals that do not know it ignore it."""
    screen = pyte.Screen(cols, rows)
    pyte.ByteStream(screen).feed(bytes(raw).replace(b"\x1b[<u", b""))
    return screen


def read(path):
    with open(path) as f:
        return f.read().strip()


class LineInput(unittest.TestCase):
    def test_looked_at_key_is_echoed_by_the_read_and_backspace_erases_it(self):
        for backspace in (b"\x7f", b"\x08"):
            with self.subTest(backspace=backspace), PtySession([PROBE, "keyhit"]) as s:
                s.wait_text("waiting")
                s.send("x")
                s.wait_text("hit:")
                s.settle(0.1)
                self.assertNotIn("x", s.text(), "the key was echoed before a read took it")
                s.wait_text("hit:read:x")
                s.send(backspace + b"ok\r")
                s.wait_text("line=[ok]")
                s.wait_text("again=0")
                self.assertIn("hit:read:ok", s.lines())
                self.assertEqual(s.wait_exit(5), 0)

    def test_lines_typed_ahead_wait_for_their_reads(self):
        with PtySession([PROBE, "lines"]) as s:
            s.wait_text(">")
            s.send("one\rtwo\rthree\r")
            s.wait_text("[three] 5+nl")
            shown = [l for l in s.lines() if l.startswith("[")]
            self.assertEqual(shown, ["[one] 3+nl", "[two] 3+nl", "[three] 5+nl"])

    def test_editing_and_end_of_input(self):
        cases = [
            ("backspace over several", b"abc\x7f\x7fd\r", "[ad] 2+nl"),
            ("backspace on an empty line does nothing", b"\x7f\x7fz\r", "[z] 1+nl"),
            ("escape clears the line", [b"junk", b"\x1b", b"ok\r"], "[ok] 2+nl"),
            # The first Ctrl+D hands "ab" to the read; the line read asks again and gets none.
            ("ctrl+d after text ends the read without a line end", b"ab\x04\x04", "[ab] 2"),
            ("cursor keys type nothing", b"a\x1b[Db\r", "[ab] 2+nl"),
            ("UTF-8 typed arrives in code page 437", "é\r".encode(), "[é] 1+nl"),
            ("empty line", b"\r", "[] 0+nl"),
        ]
        for name, keys, shown in cases:
            with self.subTest(name), PtySession([PROBE, "lines"], env=UTF8) as s:
                s.wait_text(">")
                for chunk in keys if isinstance(keys, list) else [keys]:
                    s.send(chunk)
                    s.settle(0.1)  # typed by a person: slower than the Escape wait
                s.wait_text(shown)
                s.send(b"\x04")
                s.wait_text("<end>")
                self.assertEqual(s.wait_exit(5), 0)

    def test_echo_shows_typed_characters_as_typed(self):
        with PtySession([PROBE, "lines"]) as s:
            s.wait_text(">")
            s.send("hel")
            s.wait_text("> hel")
            s.send("\x7f")
            s.wait_for(lambda t: t.lines()[0] == "> he", what="the erased character")
            s.send("\x04")
            s.send("\x04")
            s.wait_exit(5)

    def test_discard_drops_the_rest_of_the_line_only(self):
        with PtySession([PROBE, "menu"]) as s:
            s.wait_text("Select:")
            s.send("12\r3\r")  # the second line is typed ahead: discard must not touch it
            s.wait_text("choice=1:3")
            shown = [l for l in s.lines() if "choice" in l]
            self.assertEqual([l.split("choice=")[1] for l in shown], ["1:1", "1:3"])
            s.send("\r")
            s.wait_text("choice=1:$")
            self.assertEqual(s.wait_exit(5), 0)


class Output(unittest.TestCase):
    def test_colours_and_cursor(self):
        with PtySession([PROBE, "colours"]) as s:
            self.assertEqual(s.wait_exit(5), 0)
            row = s.screen.buffer[0]
            expect = {  # text: (fg, bg, bold) as pyte renders the SGR
                "07": ("default", "default", False),
                "1F": ("white", "blue", True),
                "0C": ("red", "black", True),
                "18": ("black", "blue", True),
                "08": ("black", "black", True),
                "0F": ("white", "black", True),
                "2E": ("brown", "green", True),
            }
            text = "".join(row[x].data for x in range(16))
            self.assertEqual(text, "071F0C18080F2E07")
            for x in range(0, 16, 2):
                label = text[x:x + 2]
                cell = row[x]
                self.assertEqual((cell.fg, cell.bg, cell.bold), expect[label], label)
            self.assertEqual(s.lines()[5][10:14], "here")
            self.assertEqual(s.lines()[3][:3], "top")
            self.assertEqual(s.lines()[7], "done")
            # The platform's blue-green-red order became the terminal's red-green-blue.
            self.assertIn(b"\x1b[0;97;44m1F", bytes(s.raw))
            self.assertIn(b"\x1b[0;91;40m0C", bytes(s.raw))
            self.assertIn(b"\x1b[0m07", bytes(s.raw))
            self.assertIn(b"\x1b[6;11Hhere", bytes(s.raw))

    def test_control_bytes_are_shown_as_glyphs_never_sent(self):
        with PtySession([PROBE, "controls"], env=UTF8) as s:
            self.assertEqual(s.wait_exit(5), 0)
            raw = bytes(s.raw)
            self.assertNotIn(b"\x1b", raw, "an escape byte reached the terminal")
            for b in raw:
                self.assertFalse(b < 0x20 and b not in b"\r\n\b\t\x07" or b == 0x7F,
                                 "control byte %#x reached the terminal" % b)
            lines = s.lines()
            self.assertEqual(lines[0], "A" + LOW_GLYPHS + "Z")
            # The bell rings (it acts as on the console); the rest is shown, not obeyed.
            self.assertEqual(lines[1], "←]0;owned←[2J←]52;c;aGk=←[31mred")
            upper = bytes(range(0x80, 0x100)).decode("cp437")  # Python's own table
            self.assertEqual(lines[2], upper[:80])
            self.assertEqual(lines[3], upper[80:].rstrip())
            self.assertEqual(lines[4], "T       ab")
            self.assertEqual(lines[5], "123X5")
            self.assertEqual(s.screen.buffer[1][30].fg, "default", "the peer's colour took effect")

    def test_cpuvendor_at_a_terminal_echoes_and_ends_on_enter(self):
        with PtySession([CPUVENDOR]) as s:
            s.wait_text("Vyrobca: ")
            s.send("abc\x7fd\r")
            self.assertEqual(s.wait_exit(5), 0)
            self.assertEqual(s.lines()[1], "abd")


class InputRecords(unittest.TestCase):
    def run_records(self, sends, expect, cols=80, rows=24):
        with PtySession([PROBE, "records"], cols=cols, rows=rows) as s:
            s.wait_text("records")
            s.wait_for(lambda t: b"\x1b[?1003h" in t.raw, what="mouse reporting on")
            for item in sends:
                if isinstance(item, tuple):
                    s.resize(*item)  # the kernel signals the program; a second signal for
                    os.kill(s.pid, signal.SIGWINCH)  # the same size gives no second record
                else:
                    s.send(item)
                s.settle(0.05)
            s.send(b"\x1b")
            self.assertEqual(s.wait_exit(5), 0)
            lines = [l.rstrip() for l in render(s.raw, s.cols, s.rows).display]
            shown = [l for l in lines[1:] if l and not l.startswith("K 0")]
            self.assertEqual(shown[:len(expect)], expect)
            self.assertEqual(shown[len(expect):], ["K 1 vk=1B ch=1B st=0000"])
            return bytes(s.raw)

    def test_each_kind_of_record(self):
        cases = [
            ("motion", [b"\x1b[<35;10;5M"], ["M 9,4 b=00000000 f=1 st=0000"]),
            ("left press", [b"\x1b[<0;3;2M"], ["M 2,1 b=00000001 f=0 st=0000"]),
            ("wheel", [b"\x1b[<64;1;1M"], ["M 0,0 b=00780000 f=4 st=0000"]),
            ("focus", [b"\x1b[I", b"\x1b[O"], ["F 1", "F 0"]),
            ("key", [b"a"], ["K 1 vk=41 ch=61 st=0000"]),
            ("F1", [b"\x1bOP"], ["K 1 vk=70 ch=00 st=0000"]),
            ("resize", [(100, 30)], ["S 100x30"]),
            ("resize twice", [(100, 30), (90, 20)], ["S 100x30", "S 90x20"]),
        ]
        for name, sends, expect in cases:
            with self.subTest(name):
                raw = self.run_records(sends, expect)
                end = raw.rindex(b"\x1b[<u")
                self.assertIn(b"\x1b[?1003l", raw[end:], "mouse reporting left on")
                self.assertIn(b"\x1b[?1004l", raw[end:], "focus reporting left on")

    def test_peek_and_count_leave_the_records_for_the_read(self):
        with PtySession([PROBE, "peek"]) as s:
            s.wait_text("peek")
            s.send("q")  # one key: its press and its release
            s.wait_text("events=")
            self.assertEqual(s.wait_exit(5), 0)
            self.assertIn("events=2 peeked=2 first=51 still=2 read=51 left=1", s.text())

    def test_a_burst_read_slowly_keeps_every_report_whole(self):
        # More reports than the terminal's input buffer holds, taken by a program that pauses
        # after each record: the kernel holds the rest back until a read makes room, so a
        # report cut at the buffer's end gets its rest only when the program next reads, long
        # after the Escape it begins arrived. The rest came at once for all that.
        n = 1000
        reports = [(i % 200, 1 + (i // 200) % 20) for i in range(n)]
        burst = b"".join(b"\x1b[<35;%d;%dM" % (x + 1, y + 1) for x, y in reports)
        for pause in ("1", "0"):
            with self.subTest(pause_ms=pause), tempfile.TemporaryDirectory() as tmp:
                log = os.path.join(tmp, "records")
                with PtySession([PROBE, "records", log, pause]) as s:
                    s.wait_text("records")
                    s.wait_for(lambda t: b"\x1b[?1003h" in t.raw, what="mouse reporting on")
                    s.queue(burst)
                    s.wait_for(lambda t: not t.queued and read(log).count("\n") >= n - 1,
                               timeout=30, what="the burst's records")
                    s.send(b"\x1b")
                    self.assertEqual(s.wait_exit(5), 0)
                got = read(log).splitlines()
                want = ["M %d,%d b=00000000 f=1 st=0000" % r for r in reports]
                self.assertEqual([l for l in got if not l.startswith("M ")],
                                 ["K 1 vk=1B ch=1B st=0000"])
                self.assertEqual(got, want + ["K 1 vk=1B ch=1B st=0000"])

    def test_kitty_protocol_gives_real_releases(self):
        with PtySession([PROBE, "records"]) as s:
            s.wait_text("records")
            s.wait_for(lambda t: b"\x1b[>11u" in t.raw, what="keyboard protocol asked for")
            s.send(b"\x1b[?11u")  # the terminal's answer to the query
            s.send(b"\x1b[57442;5u\x1b[97;5u\x1b[97;5:3u\x1b[57442;1:3u\x1b[27u")
            self.assertEqual(s.wait_exit(5), 0)
            shown = [l.rstrip() for l in render(s.raw).display[1:] if l.strip()]
            self.assertEqual(shown, ["K 1 vk=11 ch=00 st=0008", "K 1 vk=41 ch=01 st=0008",
                                     "K 0 vk=41 ch=01 st=0008", "K 0 vk=11 ch=00 st=0000",
                                     "K 1 vk=1B ch=1B st=0000"])


class Restoring(unittest.TestCase):
    def test_each_signal_and_normal_end_restore_the_terminal(self):
        cases = [  # mode, how it ends, expected status
            ("wait-line", "enter", 0),
            ("wait-line", "ctrl-d", 0),
            ("wait-line", "ctrl-c", 128 + signal.SIGINT),
            ("wait-records", "ctrl-c", 128 + signal.SIGINT),
            ("wait-records", "kitty-ctrl-c", 128 + signal.SIGINT),
            ("wait-line", "ctrl-backslash", 128 + signal.SIGQUIT),
            ("wait-line", signal.SIGTERM, 128 + signal.SIGTERM),
            ("wait-records", signal.SIGTERM, 128 + signal.SIGTERM),
            ("wait-line", signal.SIGHUP, 128 + signal.SIGHUP),
            ("wait-records", signal.SIGQUIT, 128 + signal.SIGQUIT),
            ("wait-records", "q", 3),
        ]
        for mode, how, status in cases:
            with self.subTest(mode=mode, how=how), tempfile.TemporaryDirectory() as tmp:
                s, before, after = probe_in_shell({}, mode, tmp)
                with s:
                    s.wait_text("ready")
                    pid = int(s.text().split("ready ")[1].split()[0])
                    if mode == "wait-records":
                        s.wait_for(lambda t: b"\x1b[?1004h" in t.raw, what="reporting on")
                    keys = {"enter": b"x\r", "ctrl-d": b"\x04", "ctrl-c": b"\x03",
                            "ctrl-backslash": b"\x1c", "q": b"q",
                            "kitty-ctrl-c": b"\x1b[?11u\x1b[99;5u"}
                    if isinstance(how, str):
                        s.send(keys[how])
                    else:
                        os.kill(pid, how)
                    s.wait_text("saved")
                    self.assertIn("status %d" % status, s.text())
                    self.assertEqual(read(before), read(after))
                    raw = bytes(s.raw)
                    tail = raw[raw.rindex(b"ready"):]
                    self.assertIn(b"\x1b[0m", tail, "colours left set")
                    if mode == "wait-records":
                        self.assertIn(b"\x1b[?1003l", tail)
                        self.assertIn(b"\x1b[<u", tail)
                    screen = render(s.raw)
                    line = screen.buffer[[i for i, l in enumerate(screen.display)
                                          if l.startswith("status")][0]]
                    self.assertEqual((line[0].fg, line[0].bg), ("default", "default"))
                    s.wait_exit(5)

    def test_ctrl_z_gives_the_shell_a_sane_terminal_and_fg_takes_it_back(self):
        env = dict(os.environ, PS1="$ ", TERM="xterm")
        for mode in ("wait-line", "wait-records"):
            with self.subTest(mode), tempfile.TemporaryDirectory() as tmp, \
                    PtySession(["/bin/bash", "--norc", "--noprofile", "-i"], env=env) as s:
                s.wait_text("$")
                s.send('cd %s; stty -g > before; %s %s\r' % (tmp, PROBE, mode))
                s.wait_text("ready")
                s.settle(0.2)
                s.send(b"\x1a")
                s.wait_text("Stopped")
                stopped_at = len(s.raw)
                s.send("stty -g > stopped; echo marker$((6*7))\r")
                s.wait_text("marker42")
                self.assertEqual(read(os.path.join(tmp, "before")),
                                 read(os.path.join(tmp, "stopped")))
                raw = bytes(s.raw)
                if mode == "wait-records":
                    self.assertIn(b"\x1b[?1003l", raw[raw.rindex(b"ready"):stopped_at])
                self.assertIn(b"\x1b[0m", raw[raw.rindex(b"ready"):stopped_at])
                fg_at = len(s.raw)
                s.send("fg\r")
                s.settle(0.3)
                raw = bytes(s.raw)[fg_at:]
                self.assertIn(b"\x1b[0;93;44m", raw, "the colour is not back after fg")
                if mode == "wait-records":
                    self.assertIn(b"\x1b[?1003h", raw, "mouse reporting is not back after fg")
                    s.send("q")
                    s.wait_for(lambda t: b"\x1b[?1003l" in bytes(t.raw)[fg_at:],
                               what="the probe's end after q")
                else:
                    s.send("abc\r")
                    s.wait_text("got abc")
                    # Typed after fg, echoed once: by our editor, not by the kernel too.
                    self.assertEqual(s.lines().count("abc"), 1)
                    self.assertEqual(s.lines().count("got abc"), 1)
                s.send("stty -g > after; echo done$((6*7))\r")
                s.wait_text("done42")
                self.assertEqual(read(os.path.join(tmp, "before")),
                                 read(os.path.join(tmp, "after")))
                s.send("exit\r")
                s.wait_exit(5)


class NotATerminal(unittest.TestCase):
    def run_probe(self, mode, data):
        return subprocess.run([PROBE, mode], input=data, capture_output=True, timeout=10)

    def test_piped_input_runs_line_by_line(self):
        cases = [
            ("menu", b"12\n3\n\n", b"choice=1:1", b"choice=1:3", b"choice=1:$"),
            ("menu", b"7", b"choice=1:7", b"choice=-1:7"),
            ("lines", b"one\ntwo\n", b"[one] 3+nl", b"[two] 3+nl", b"<end>"),
            ("keyhit", b"hello\nrest\n", b"hit:", b"line=[hello]", b"again=1"),
            ("keyhit", b"", b"hit:read:<end>"),
        ]
        for mode, data, *expect in cases:
            with self.subTest(mode=mode, data=data):
                r = self.run_probe(mode, data)
                self.assertEqual(r.returncode, 0)
                pos = 0
                for e in expect:
                    found = r.stdout.find(e, pos)
                    self.assertGreaterEqual(found, 0, "%r not after %d in %r" % (e, pos, r.stdout))
                    pos = found + len(e)

    def test_piped_output_is_the_programs_bytes_with_nothing_added(self):
        controls = bytes(b for b in range(1, 0x20) if b not in b"\b\t\a\r\n") + b"\x7f"
        cases = [
            ("colours", b"071F0C18080F2E07\nheretopdone\n"),
            ("controls", b"A" + controls + b"Z\n\x1b]0;owned\x07\x1b[2J\x1b]52;c;aGk=\x07\x1b[31mred\n"
             + bytes(range(0x80, 0x100)) + b"\nT\tab\n12345\b\bX\n"),
            ("records", b"records\nread failed\n"),
        ]
        for mode, out in cases:
            with self.subTest(mode):
                r = self.run_probe(mode, b"")
                self.assertEqual(r.stdout, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
