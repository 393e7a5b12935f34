"""The manual pages: lint-clean, rendered by man with every section, and true to the programs.

Each page is read as a user reads it (`man -l`, 80 columns). Texts a page quotes as the
program's own output (`.Dq "..."`) and its literal displays of the portchat menu and settings
are compared with what the built programs print.
"""
import os
import re
import unittest

from packaged import BUILD, COMMANDS, PROGRAMS, SOURCE, main, man_text, need, run

MAN = os.path.join(SOURCE, "man")
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
            "EXAMPLES", "SEE ALSO"]
# What each page's environment section must speak of: what the layer reads on POSIX, and what
# a user might expect it to read.
ENVIRONMENT = ["DISPLAY", "WINDOWID", "WAYLAND_DISPLAY", "LANG", "LC_ALL", "TERM", "TMUX", "STY"]


def claimed_reads(text):
    """The variables a page source's ENVIRONMENT section says the program reads: the items of
    its list that do not begin "Not read", none when it says it reads none."""
    section = re.search(r"^\.Sh ENVIRONMENT\n(.*?)^\.Sh ", text, re.M | re.S).group(1)
    if re.match(r"\.Nm\nreads no environment variables\.", section):
        return set()
    reads = set()
    for names, body in re.findall(r"^\.It Ev ([^\n]+)\n(.*?)(?=^\.It |^\.El)", section,
                                  re.M | re.S):
        if not body.startswith("Not read"):
            reads |= {n.strip() for n in names.split(",")}
    return reads


def page(program):
    return os.path.join(MAN, program + ".1")


def source(program):
    with open(page(program), encoding="utf-8") as f:
        return f.read()


def sections(text):
    """The rendered page's sections: heading -> body, in order."""
    out = {}
    name = None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.upper() == line and not line.endswith(")"):
            name = line.strip()
            out[name] = ""
        elif name is not None:
            out[name] += line + "\n"
    return out


def literal_blocks(text):
    """The .Bd -literal displays of a page source, each as a list of lines."""
    return [b.split("\n") for b in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)\n\.Ed$", text,
                                               re.M | re.S)]


def program_output(program, stdin):
    path = os.path.join(BUILD, "bin", program)
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest("%s has not been built (%s)" % (program, path))
    status, out, err = run([path], stdin=stdin, timeout=30)
    return status, out.decode("cp437")


def find_block(test, program, marker):
    blocks = [b for b in literal_blocks(source(program)) if any(marker in l for l in b)]
    test.assertEqual(len(blocks), 1, "one display in %s.1 holds %r" % (program, marker))
    return blocks[0]


class Manuals(unittest.TestCase):
    def test_every_program_has_a_page(self):
        self.assertEqual(sorted(f[:-2] for f in os.listdir(MAN) if f.endswith(".1")), COMMANDS)

    def test_pages_pass_mandoc_and_groff_without_a_warning(self):
        mandoc = need("mandoc")
        for program in COMMANDS:
            with self.subTest(program=program):
                status, out, err = run([mandoc, "-Tlint", "-W", "warning", page(program)])
                self.assertEqual((status, out + err), (0, b""))
                # What lintian runs on a page: groff's warnings through man.
                status, out, err = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8",
                                        "-Z", page(program)],
                                       env=dict(os.environ, MANWIDTH="80", LANG="C"))
                self.assertEqual(status, 0)
                self.assertEqual(err.decode(), "")
                self.assertIn(program.encode(), out)

    def test_each_page_renders_with_its_sections(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                status, text, warnings = man_text(page(program))
                self.assertEqual((status, warnings), (0, ""))
                self.assertTrue(text.startswith("%s(1)" % program.upper()), text[:80])
                found = sections(text)
                self.assertEqual([s for s in found if s in SECTIONS], SECTIONS)
                self.assertRegex(found["NAME"].strip(), r"^%s (—|--) \w" % program)
                self.assertEqual(found["SYNOPSIS"].strip(), program)
                for variable in ENVIRONMENT:
                    self.assertIn(variable, found["ENVIRONMENT"])
                self.assertIn("0", found["EXIT STATUS"])
                self.assertIn("$ ", found["EXAMPLES"])

    def test_every_page_says_where_to_report_problems(self):
        for command in COMMANDS:
            with self.subTest(page=command):
                status, text, _ = man_text(page(command))
                self.assertIn("issue tracker", re.sub(r"\s+", " ", sections(text)["BUGS"]))

    def test_nullmodem_page_gives_its_options_and_the_chat_without_hardware(self):
        status, text, warnings = man_text(page("nullmodem"))
        self.assertEqual((status, warnings), (0, ""))
        found = sections(text)
        self.assertRegex(found["NAME"].strip(), r"^nullmodem (—|--) \w")
        self.assertEqual(found["SYNOPSIS"].split(), ["nullmodem", "[--link", "path_a",
                                                     "--link", "path_b]", "[--names", "file]"])
        self.assertIn("$ nullmodem\n", found["EXAMPLES"])
        self.assertIn("portchat(1)", found["SEE ALSO"])
        # What the page says it prints is what the command prints.
        self.assertRegex(found["DESCRIPTION"], r"A /dev/pts/\d+\n\s+B /dev/pts/\d+")

    def test_portchat_page_covers_ports_settings_and_the_chat(self):
        status, text, _ = man_text(page("portchat"))
        found = sections(text)
        body = found["DESCRIPTION"]
        for needle in ["COM1 is /dev/ttyS0", "ttyUSB0", "pts/N", "COM9", "dialout",
                       "stty -F /dev/ttyUSB0 9600 cs8 -parenb -cstopb",
                       "mode COM1: BAUD=9600 PARITY=N DATA=8 STOP=1",
                       "Choice 1", "Choice 4", "Choice 2", "Choice 3", "begins with x"]:
            self.assertIn(needle, re.sub(r"\s+", " ", body))
        # The example's null-modem is the installed command, and the chat starts at both
        # ends before a line is typed.
        self.assertIn("$ nullmodem\n", found["EXAMPLES"])
        self.assertNotIn("tools/", found["EXAMPLES"])
        self.assertIn("Start the chat in both", re.sub(r"\s+", " ", found["EXAMPLES"]))
        self.assertIn("nullmodem(1)", found["SEE ALSO"])
        self.assertIn("| portchat", found["EXAMPLES"])
        self.assertIn("stty(1)", found["SEE ALSO"])
        self.assertIn("setserial(8)", found["SEE ALSO"])
        self.assertIn("/dev", found["FILES"])
        self.assertRegex(found["EXIT STATUS"], r"1\s+the port had been opened")

    def test_quoted_output_is_the_programs_own(self):
        for program in PROGRAMS:
            path = os.path.join(BUILD, "bin", program)
            if not os.access(path, os.X_OK):
                self.skipTest("%s has not been built (%s)" % (program, path))
            with open(path, "rb") as f:
                binary = f.read()
            for quoted in re.findall(r'^\.Dq "([^"]+)"', source(program), re.M):
                with self.subTest(program=program, text=quoted):
                    self.assertTrue(quoted.encode("cp437") in binary,
                                    "%r is not among %s's texts" % (quoted, program))

    def test_environment_sections_name_what_the_programs_read(self):
        # A variable the program asks for is in it as a string of its own; each page's
        # ENVIRONMENT section must say it is read, and say "Not read" of the others.
        for program in PROGRAMS:
            path = os.path.join(BUILD, "bin", program)
            if not os.access(path, os.X_OK):
                self.skipTest("%s has not been built (%s)" % (program, path))
            with open(path, "rb") as f:
                binary = f.read()
            with self.subTest(program=program):
                asked = {v for v in ENVIRONMENT + ["LC_CTYPE"]
                         if b"\0" + v.encode() + b"\0" in binary}
                self.assertEqual(claimed_reads(source(program)), asked)

    def test_portchat_displays_are_what_it_shows(self):
        # A name that is no port: nothing is opened; the menu shows, and choice 1 the record.
        status, out = program_output("portchat", b"nosuch\n1\n0\n")
        shown = out.split("\n")
        for marker in ["0 - EXIT", "Baud rate:"]:
            with self.subTest(display=marker):
                block = find_block(self, "portchat", marker)
                # The page shows example numbers where the program shows its record's.
                pattern = [re.escape(line.strip()).replace(r"\ ", " ") for line in block]
                pattern = [re.sub(r"\d+$", r"\\d+", p) if marker == "Baud rate:" else p
                           for p in pattern]
                start = [i for i, l in enumerate(shown) if re.fullmatch(pattern[0], l.strip())]
                self.assertTrue(start, "%r not in the output:\n%s" % (block[0], out))
                got = [l.strip() for l in shown[start[0]:start[0] + len(block)]]
                for want, line in zip(pattern, got):
                    self.assertRegex(line, "^%s$" % want)
                self.assertEqual(len(got), len(block))
        self.assertEqual(status, 0)  # the port never opened

    def test_cpuvendor_display_is_what_it_shows(self):
        block = find_block(self, "cpuvendor", "Vyrobca:")
        status, out = program_output("cpuvendor", b"")
        self.assertEqual(status, 0)
        label = block[0].strip().split(" ")[0] + " "
        self.assertEqual(label, "Vyrobca: ")
        # One line: the label, then the vendor (12 characters where the processor has CPUID).
        self.assertTrue(out.startswith(label), out)
        self.assertEqual(out.count("\n"), 1, out)


if __name__ == "__main__":
    main()
