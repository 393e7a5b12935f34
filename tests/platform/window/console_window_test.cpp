// Which window is the console's, decided from the facts: $WINDOWID, the process's ancestors,
// the windows that name their process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/console_window.h"
#include "window/text_area.h"

namespace {

using platform::window::ConsoleFacts;
using platform::window::ConsoleRoad;
using platform::window::PidWindow;

// Process ids for the ancestor chain. stranger is kept out of that chain, so a window naming it
// belongs to a process that did not start this one.
const unsigned long shell = 200, terminal = 100, desktop = 50, stranger = 999;
// The ids are distinct and nonzero, so a result tells which window was chosen; 0 is left to mean
// that none was.
const unsigned long win_a = 0x1400001, win_b = 0x1800001, win_c = 0x1c00001;

// Packs one case's facts. A top of 0 says that no top-level window was found, a top_pid of 0 that
// the window names no process, and a terminal_pid of 0 that the terminal is unknown.
ConsoleFacts facts(bool live, unsigned long top, unsigned long top_pid, bool top_here,
                   unsigned long terminal_pid, std::vector<PidWindow> windows) {
    ConsoleFacts f;
    f.windowid_live = live;
    f.windowid_top = top;
    f.windowid_pid = top_pid;
    f.windowid_same_host = top_here;
    // Nearest ancestor first, and the same chain in each case. terminal_pid is set apart from it,
    // so a case can leave the terminal unknown although its pid still stands here; a window naming
    // that pid must then not be chosen.
    f.ancestors = {shell, terminal, desktop, 1};
    f.terminal_pid = terminal_pid;
    f.windows = std::move(windows);
    return f;
}

// The expected order is $WINDOWID first, if it is live, has a top-level window, and that window's
// process is unnamed, an ancestor or on another host. Failing that, the terminal must have exactly
// one mapped window on this host. Two such windows give 0, not the first of them.
TEST(ConsoleWindowChoice, EachCaseFindsItsWindowOrNone) {
    const struct {
        const char* what;
        // Each entry in the window list reads: window, pid, mapped, same host.
        ConsoleFacts facts;
        unsigned long window;
        ConsoleRoad road;
    } cases[] = {
        {"WINDOWID live, its window names no process", facts(true, win_a, 0, true, terminal, {}),
         win_a, ConsoleRoad::windowid},
        {"WINDOWID live, its window's process is the terminal",
         facts(true, win_a, terminal, true, terminal, {{win_b, terminal, true, true}}), win_a,
         ConsoleRoad::windowid},
        {"WINDOWID live, its window's process is a farther ancestor",
         facts(true, win_a, desktop, true, terminal, {}), win_a, ConsoleRoad::windowid},
        {"WINDOWID handed down from a terminal that is no ancestor: the terminal's own window",
         facts(true, win_a, stranger, true, terminal, {{win_b, terminal, true, true}}), win_b,
         ConsoleRoad::ancestor},
        {"WINDOWID handed down, and the terminal has no window of its own",
         facts(true, win_a, stranger, true, terminal, {{win_a, stranger, true, true}}), 0,
         ConsoleRoad::none},
        {"WINDOWID's window of another machine: its process cannot be compared",
         facts(true, win_a, stranger, false, terminal, {}), win_a, ConsoleRoad::windowid},
        {"WINDOWID dead: the terminal's one window",
         facts(false, 0, 0, true, terminal, {{win_b, terminal, true, true}}), win_b,
         ConsoleRoad::ancestor},
        {"WINDOWID live but no top-level found: the terminal's one window",
         facts(true, 0, 0, true, terminal, {{win_b, terminal, true, true}}), win_b,
         ConsoleRoad::ancestor},
        {"the terminal's two windows: which is ours cannot be told",
         facts(false, 0, 0, true, terminal,
               {{win_b, terminal, true, true}, {win_c, terminal, true, true}}),
         0, ConsoleRoad::none},
        {"an unmapped window of the terminal (a client leader) does not count",
         facts(false, 0, 0, true, terminal,
               {{win_b, terminal, false, true}, {win_c, terminal, true, true}}),
         win_c, ConsoleRoad::ancestor},
        {"the terminal's pid on another machine's window is somebody else's",
         facts(false, 0, 0, true, terminal, {{win_b, terminal, true, false}}), 0,
         ConsoleRoad::none},
        {"a farther ancestor's window (the desktop that started the terminal) is not ours",
         facts(false, 0, 0, true, terminal, {{win_b, desktop, true, true}}), 0, ConsoleRoad::none},
        {"the shell's own window is not the terminal's",
         facts(false, 0, 0, true, terminal, {{win_b, shell, true, true}}), 0, ConsoleRoad::none},
        {"no terminal process known", facts(false, 0, 0, true, 0, {{win_b, terminal, true, true}}),
         0, ConsoleRoad::none},
        {"nothing at all", facts(false, 0, 0, true, 0, {}), 0, ConsoleRoad::none},
    };
    for (const auto& c : cases) {
        platform::window::ConsoleChoice got = platform::window::choose_console_window(c.facts);
        EXPECT_EQ(got.window, c.window) << c.what;
        // The road is checked as well as the window, so a right window found for the wrong reason
        // still fails. The casts make a failure print plain numbers.
        EXPECT_EQ(static_cast<int>(got.road), static_cast<int>(c.road)) << c.what;
    }
}

// The title is remembered between calls and outlives this test. The first check therefore needs
// that no earlier code in the process left "first" as the last title set.
TEST(ConsoleTitle, OnlyTheTitleLastSetIsTheConsoles) {
    EXPECT_FALSE(platform::window::is_console_title("first"));
    platform::window::console_title_set("first");
    platform::window::console_title_set("123 - 45");
    // The near misses, one character shorter and one longer than "123 - 45", rule out a prefix
    // match in either direction.
    const struct {
        const char* title;
        bool is;
    } cases[] = {{"123 - 45", true},   {"first", false}, {"123 - 4", false},
                 {"123 - 456", false}, {"", false},      {nullptr, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::window::is_console_title(c.title), c.is)
            << (c.title ? c.title : "(null)");
    }
}

// The expected borders equal half the smaller leftover, and never less than 0. For 731x472 around
// 720x468 the leftovers are 11 and 4, so the border is 4 / 2 = 2 and the other 7 pixels lie on the
// right.
TEST(TextArea, TheInnerBorderIsTheSameOnEverySideTheLeftoverGoesRightAndDown) {
    const struct {
        int width, height, text_width, text_height, border;
    } cases[] = {
        {724, 472, 720, 468, 2},  // xterm's default border of 2
        {736, 484, 720, 468, 8},  // of 8
        {720, 468, 720, 468, 0},  // none
        {731, 472, 720, 468, 2},  // 7 pixels left over on the right
        {724, 480, 720, 468, 2},  // 8 at the bottom
        {700, 468, 720, 468, 0},  // text wider than its window: no border
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::window::inner_border(c.width, c.height, c.text_width, c.text_height),
                  c.border)
            << c.width << "x" << c.height << " holding " << c.text_width << "x" << c.text_height;
    }
}

// The cases fix an order of trust: increments beat device pixels, and a cell report beats pixels
// that do not divide evenly. A text area must divide exactly: 720x432 over 80x24 gives 9x18, but
// 376x211 over 60x15 gives nothing.
TEST(TextArea, TheCellIsWhatTheTerminalTellsNeverTheWindowDividedByItsCells) {
    // Clues: cell report, text area report, resize increments, device pixels.
    const struct {
        const char* what;
        // A pair of zeros is a clue that was not given. Device pixels may include a border, if it
        // is equal both ways: 376 - 60*6 and 211 - 15*13 both leave 16. A 5x9 cell would leave 76
        // both ways, so the larger cell is the one expected. With 882x511 over 110x30 one leftover
        // is even and the other odd, so no cell fits.
        platform::window::CellClues clues;
        int cols, rows;
        bool known;
        int width, height;
    } cases[] = {
        {"xterm 60x15 -b 8: its window asks for 6x13 increments; the device has the whole window",
         {0, 0, 0, 0, 6, 13, 376, 211},
         60,
         15,
         true,
         6,
         13},
        {"xterm 80x24 -b 12", {0, 0, 0, 0, 6, 13, 504, 336}, 80, 24, true, 6, 13},
        {"xterm answering the reports", {6, 13, 360, 195, 6, 13, 376, 211}, 60, 15, true, 6, 13},
        {"the text area report alone (VTE)", {0, 0, 720, 432, 0, 0, 0, 0}, 80, 24, true, 9, 18},
        {"the cell report before the device's odd pixels",
         {8, 17, 880, 510, 0, 0, 882, 510},
         110,
         30,
         true,
         8,
         17},
        {"the device's pixels, whole cells", {0, 0, 0, 0, 0, 0, 720, 468}, 120, 36, true, 6, 13},
        {"the device's pixels with a border of 8 (xterm 60x15 -b 8)",
         {0, 0, 0, 0, 0, 0, 376, 211},
         60,
         15,
         true,
         6,
         13},
        {"the device's pixels with a border of 12 (xterm 80x24 -b 12)",
         {0, 0, 0, 0, 0, 0, 504, 336},
         80,
         24,
         true,
         6,
         13},
        {"the device's pixels with bars of their own: no cell",
         {0, 0, 0, 0, 0, 0, 882, 511},
         110,
         30,
         false,
         0,
         0},
        {"a text area of no whole cells, nothing else",
         {0, 0, 376, 211, 0, 0, 0, 0},
         60,
         15,
         false,
         0,
         0},
        {"increments of one pixel are no cell", {0, 0, 0, 0, 1, 1, 0, 0}, 80, 24, false, 0, 0},
        {"nothing told", {0, 0, 0, 0, 0, 0, 0, 0}, 80, 24, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a size left by the case before cannot pass for this one's.
        int w = 0, h = 0;
        // A wrong answer here ends the whole test, leaving later cases unrun, whereas a wrong size
        // below is reported and the loop goes on.
        ASSERT_EQ(platform::window::cell_size(c.clues, c.cols, c.rows, &w, &h), c.known) << c.what;
        // Without a known cell the sizes are not compared, so the test does not settle what the
        // outputs hold then.
        if (c.known) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        }
    }
}

}  // namespace
