// The terminal's answers to the harmless queries, read into its report: what each kind of
// answer tells, and what the layer may ask of such a terminal afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/terminal_report.h"

namespace platform {
namespace {

// Feeds reply bytes to read_report and compares the report with what each row of a table expects,
// then does the same for single answers. The predicates parses_control_strings and
// multiplexer_answers work on the finished report, while kitty_graphics_in reads raw reply text
// and multiplexer_environment looks at environment variables alone.
struct AnswerCase {
    const char* name;
    std::string replies, attributes;  // before the fence, and the fence's list
    // In the rows below the first is true where a version string came back, or where 4 stands in
    // the list after its first number. In "?4" the 4 is the class itself, so it does not count.
    bool parses_strings, multiplexer;
    // All 0 when no size was reported. The replies give height before width: "4;540;990t" is a
    // text area 990 wide and 540 high, and "6;18;9t" a cell 9 wide and 18 high.
    int text_width, text_height, cell_width, cell_height;
    std::string version;
};

// Answers as terminals gave them, each to the same batch.
const AnswerCase answer_cases[] = {
    {"a version string of its own", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?1;3S", "?64;1;2",
     true, false, 0, 0, 0, 0, "XTerm(379)"},
    {"sizes in pixels and a version",
     "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[4;540;990t\x1b[6;18;9t\x1b[8;30;110t", "?62;",
     true, false, 990, 540, 9, 18, "kitty(0.26.5)"},
    {"sixel listed, no version", "\x1b[>24;279;0c\x1b[?1;0;1024S\x1b[4;456;800t\x1b]l\x1b\\",
     "?63;1;2;3;4;6", true, false, 800, 456, 0, 0, ""},
    {"no version, a title ended by the 8-bit ST", "\x1b[>85;95;0c\x1b[4;316;496t\x1b]l\x9c", "?1;2",
     false, false, 496, 316, 0, 0, ""},
    {"nothing but the fence", "", "?6", false, false, 0, 0, 0, 0, ""},
    {"graphics refused, no version", "\x1b[>65;7006;1c\x1b[?1;1S\x1b[4;408;640t\x1b]l\x1b\\",
     "?65;1;9", false, false, 640, 408, 0, 0, ""},
    {"a multiplexer naming itself", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c", "?1;2", true, true, 0, 0,
     0, 0, "tmux 3.3a"},
    {"a multiplexer's terminal type", "\x1b[>83;40900;0c\x1b]lpython3\x1b\\", "?1;2", false, true,
     0, 0, 0, 0, ""},
    {"the class alone is no sixel", "", "?4", false, false, 0, 0, 0, 0, ""},
};

TEST(TerminalReport, EachAnswerTellsWhatItSays) {
    for (const AnswerCase& c : answer_cases) {
        TerminalReport r = read_report(c.replies, c.attributes);
        // The fence's list is enough to count as answered: the row with empty replies and "?6"
        // expects true as well.
        EXPECT_TRUE(r.answered) << c.name;
        EXPECT_EQ(parses_control_strings(r), c.parses_strings) << c.name;
        EXPECT_EQ(multiplexer_answers(r), c.multiplexer) << c.name;
        EXPECT_EQ(r.text_width, c.text_width) << c.name;
        EXPECT_EQ(r.text_height, c.text_height) << c.name;
        EXPECT_EQ(r.cell_width, c.cell_width) << c.name;
        EXPECT_EQ(r.cell_height, c.cell_height) << c.name;
        EXPECT_EQ(r.version, c.version) << c.name;
    }
}

// A refusal also sets sixel_registers_given, so only the status, the second number of the reply,
// tells 0 (granted) from 1. The title loses the "l" that introduces it.
TEST(TerminalReport, SixelRegistersAndTheTitleAsAnswered) {
    TerminalReport r = read_report("\x1b[?1;0;1024S\x1b]lMy shell\x1b\\", "?63;4");
    EXPECT_TRUE(r.sixel_registers_given);
    EXPECT_EQ(r.sixel_registers_status, 0);
    EXPECT_TRUE(r.title_given);
    EXPECT_EQ(r.title, "My shell");
    r = read_report("\x1b[?1;1S", "?65;1;9");
    EXPECT_TRUE(r.sixel_registers_given);
    EXPECT_EQ(r.sixel_registers_status, 1);
    EXPECT_FALSE(r.title_given);
}

// The error reply has the same frame and the same i=31 as the good one, so the text after the
// semicolon has to decide.
TEST(TerminalReport, GraphicsAnswerIsFoundOnlyWhenItSaysOk) {
    EXPECT_TRUE(kitty_graphics_in("\x1b_Gi=31;OK\x1b\\"));
    EXPECT_FALSE(kitty_graphics_in("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\"));
    EXPECT_FALSE(kitty_graphics_in(""));
}

TEST(TerminalReport, TheEnvironmentTellsOfAPane) {
    struct {
        const char *tmux, *sty, *term;
        bool pane;
    } cases[] = {
        {nullptr, nullptr, "xterm-256color", false},
        {"/tmp/tmux-0/default,1,0", nullptr, "xterm-256color", true},
        {nullptr, "123.pts-1.host", "xterm", true},
        {nullptr, nullptr, "screen.xterm-256color", true},
        {nullptr, nullptr, "tmux-256color", true},
        {"", "", "rxvt-unicode-256color", false},
    };
    // A null value has to remove the variable: setenv needs a string, and a value left by the row
    // before, or by a tmux the tests run in, would spoil the row.
    auto put = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    for (const auto& c : cases) {
        put("TMUX", c.tmux);
        put("STY", c.sty);
        put("TERM", c.term);
        EXPECT_EQ(multiplexer_environment(), c.pane) << c.term;
    }
}

}  // namespace
}  // namespace platform
