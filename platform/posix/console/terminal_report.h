// What the terminal says about itself when asked with queries that every terminal ignores when
// it does not know them, and what the layer may then ask of it.
#ifndef PLATFORM_POSIX_CONSOLE_TERMINAL_REPORT_H
#define PLATFORM_POSIX_CONSOLE_TERMINAL_REPORT_H

#include <string>
#include <vector>

namespace platform {

struct TerminalReport {
    // The queries went out (whether or not their answers came in time).
    bool asked = false;
    // Its primary device attributes came: the wait for every other answer is over.
    bool answered = false;
    std::vector<int> attributes;  // the primary device attributes' list ("?62;4" gives 62, 4)
    std::vector<int> secondary;   // the secondary device attributes (">41;379;0")
    bool version_given = false;   // XTVERSION's answer, a control string of its own
    std::string version;
    bool title_given = false;  // the title report's text (xterm's window operation 21)
    std::string title;
    int text_width = 0, text_height = 0;  // the text area in pixels (window operation 14)
    int cell_width = 0, cell_height = 0;  // a character cell in pixels (window operation 16)
    bool sixel_registers_given = false;   // XTSMGRAPHICS answered for the colour registers
    int sixel_registers_status = -1;
    // Asked only where the answers above allow it: the kitty graphics protocol's query.
    bool graphics_asked = false;
    bool kitty_graphics = false;
};

// The queries of the first batch, each one a control sequence that a terminal which does not
// know it ignores; the primary device attributes query that fences them is not among them.
extern const char* const harmless_queries;
// The kitty graphics protocol's query: an APC string, which a terminal that does not parse
// such strings prints or takes as a title.
extern const char* const graphics_query;

// The report read from the replies that came before the primary device attributes reply
// (`replies`) and that reply's list (`attributes`, as "?62;4;22").
TerminalReport read_report(const std::string& replies, const std::string& attributes);
// Whether the graphics query found the protocol in these replies.
bool kitty_graphics_in(const std::string& replies);
// Whether the terminal's own answers show that it parses control strings (DCS, and with them
// APC, OSC and PM, which share their syntax): it answered with a DCS string itself, or lists
// sixel graphics, which come as DCS strings.
bool parses_control_strings(const TerminalReport& report);
// Whether the answers are a terminal multiplexer's own (tmux names itself in XTVERSION; tmux
// and GNU screen give their letters, 'T' and 'S', as the secondary attributes' terminal type).
bool multiplexer_answers(const TerminalReport& report);
// Whether the environment says that the process runs inside a multiplexer's pane ($TMUX,
// $STY, or a $TERM of the "screen" and "tmux" families, which both give their panes).
bool multiplexer_environment();

}  // namespace platform

#endif
