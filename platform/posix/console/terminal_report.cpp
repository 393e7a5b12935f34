// The terminal's answers to the layer's harmless queries, read from the bytes it sent back.
#include "console/terminal_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

// XTVERSION, the secondary device attributes, XTSMGRAPHICS's colour registers, the text area
// and the cell in pixels, the title report.
const char* const harmless_queries =
    "\x1b[>0q"
    "\x1b[>c"
    "\x1b[?1;1;0S"
    "\x1b[14t"
    "\x1b[16t"
    "\x1b[21t";

const char* const graphics_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

namespace {

std::vector<int> numbers(const char* s, size_t n) {
    std::vector<int> out;
    int value = -1;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (s[i] - '0');
            if (value > 1000000) {
                value = 1000000;
            }
        } else if (s[i] == ';') {
            out.push_back(value < 0 ? 0 : value);
            value = -1;
        } else {
            break;
        }
    }
    if (value >= 0) {
        out.push_back(value);
    }
    return out;
}

// The end of the string that starts at `at` (its terminator's first byte), or npos.
size_t string_end(const std::string& r, size_t at) {
    for (size_t i = at; i < r.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(r[i]);
        if (c == 0x07 || c == 0x1b || c == 0x9c) {
            return i;
        }
    }
    return std::string::npos;
}

// One control sequence: ESC [ prefix? numbers final; its numbers when it matches.
bool sequence(const std::string& r, size_t at, char prefix, char final, std::vector<int>* out,
              size_t* end) {
    size_t i = at + 2;
    if (prefix != 0) {
        if (i >= r.size() || r[i] != prefix) {
            return false;
        }
        ++i;
    }
    size_t start = i;
    while (i < r.size() && ((r[i] >= '0' && r[i] <= '9') || r[i] == ';')) {
        ++i;
    }
    if (i >= r.size() || r[i] != final || (start < i && prefix == 0 && r[start] == ';')) {
        return false;
    }
    *out = numbers(r.data() + start, i - start);
    *end = i + 1;
    return true;
}

}  // namespace

TerminalReport read_report(const std::string& r, const std::string& attributes) {
    TerminalReport rep;
    rep.answered = true;
    if (!attributes.empty() && attributes[0] == '?') {
        rep.attributes = numbers(attributes.data() + 1, attributes.size() - 1);
    }
    size_t i = 0;
    while ((i = r.find('\x1b', i)) != std::string::npos && i + 1 < r.size()) {
        std::vector<int> n;
        size_t end = i + 1;
        if (r.compare(i, 4, "\x1bP>|") == 0) {
            size_t stop = string_end(r, i + 4);
            if (stop != std::string::npos) {
                rep.version_given = true;
                rep.version = r.substr(i + 4, stop - (i + 4));
                end = stop;
            }
        } else if (r.compare(i, 3, "\x1b]l") == 0) {
            size_t stop = string_end(r, i + 3);
            if (stop != std::string::npos) {
                rep.title_given = true;
                rep.title = r.substr(i + 3, stop - (i + 3));
                end = stop;
            }
        } else if (r[i + 1] != '[') {
            // another string: not one of ours
        } else if (sequence(r, i, '>', 'c', &n, &end)) {
            rep.secondary = n;
        } else if (sequence(r, i, '?', 'S', &n, &end)) {
            if (n.size() >= 2 && n[0] == 1) {
                rep.sixel_registers_given = true;
                rep.sixel_registers_status = n[1];
            }
        } else if (sequence(r, i, 0, 't', &n, &end)) {
            if (n.size() == 3 && n[0] == 4) {
                rep.text_height = n[1];
                rep.text_width = n[2];
            } else if (n.size() == 3 && n[0] == 6) {
                rep.cell_height = n[1];
                rep.cell_width = n[2];
            }
        }
        i = end > i ? end : i + 1;
    }
    return rep;
}

bool kitty_graphics_in(const std::string& replies) {
    return replies.find("\x1b_Gi=31;OK") != std::string::npos;
}

bool parses_control_strings(const TerminalReport& rep) {
    if (rep.version_given) {
        return true;
    }
    for (size_t k = 1; k < rep.attributes.size(); ++k) {
        if (rep.attributes[k] == 4) {
            return true;
        }
    }
    return false;
}

bool multiplexer_answers(const TerminalReport& rep) {
    if (rep.version_given && rep.version.compare(0, 5, "tmux ") == 0) {
        return true;
    }
    return !rep.secondary.empty() && (rep.secondary[0] == 'S' || rep.secondary[0] == 'T');
}

bool multiplexer_environment() {
    const char* tmux = std::getenv("TMUX");
    const char* sty = std::getenv("STY");
    const char* term = std::getenv("TERM");
    if ((tmux != nullptr && *tmux != '\0') || (sty != nullptr && *sty != '\0')) {
        return true;
    }
    return term != nullptr &&
           (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0);
}

}  // namespace platform
