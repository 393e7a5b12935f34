// The console's title is the terminal's: set with the standard escape sequence, read back
// from the terminal window's title property or the terminal's own report.
//
// Before the title first changes, the terminal's own is pushed on its title stack, and
// setting back the title that was read pops it: the terminal then shows exactly what it
// showed before, characters the code page lacks included. A title longer than terminals take
// in an escape sequence (xterm refuses one over 1000 characters, also from its stack) goes
// back onto the terminal's window directly, as the window bore it. Where the window's name
// could be read, it is read again once the terminal has had its time, and put back byte for byte
// wherever the terminal's own restore brought back something else (an empty title from its
// stack, a stack it does not have). Inside a multiplexer the title is never sent: a pane's title
// cannot be read back, so it could not be given back.
#include <cstring>
#include <cstdlib>
#include <string>

#include "console/terminal.h"
#include "window/console_window.h"
#include "window/terminal_link.h"
#include "x11/window_properties.h"
#include "window/x11_title.h"
#include "win32.h"
#include "system/handles.h"
#include "system/utf8.h"

namespace {

// The longest title, in bytes of UTF-8, that every terminal known here takes from OSC 2.
const size_t longest_sequence_title = 1000;

// What the last read handed out: in full and as far as the caller's buffer held it, the
// terminal's own text of it (empty when nothing told), and its window's name properties.
struct Reading {
    bool done = false;
    std::string full, copied;
    std::string own;
    bool from_window = false;
    platform::window::SavedName saved;
};
Reading reading;

std::string last_set;
bool have_set = false;
bool pushed = false;
Reading restore;  // the reading taken when the terminal's title was pushed

// Console text (code page 437) as UTF-8 for the terminal, every byte as the glyph the code page
// shows for it: a control byte, which would end the escape sequence early or start another,
// never reaches the terminal as itself.
std::string to_terminal(const std::string& title) {
    std::string out;
    for (unsigned char c : title) {
        platform::append_utf8(platform::cp437_glyph(c), &out);
    }
    return out;
}

// The terminal's UTF-8 back in the console's code page; what it cannot show becomes '?'.
std::string from_terminal(const std::string& text) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        uint32_t cp = 0;
        int len = platform::utf8_decode(s + i, n - i, &cp);
        if (len <= 0) {
            out += '?';
            ++i;
            continue;
        }
        i += static_cast<size_t>(len);
        int b = cp < 0x80 ? static_cast<int>(cp) : platform::cp437_from_unicode(cp);
        out += b > 0 ? static_cast<char>(b) : '?';
    }
    return out;
}

// xterm's title report: OSC l title ST. Until the layer changes the title, the one the
// terminal reported with its other answers is still the title; a terminal that did not answer
// them in time is not asked again.
bool reported_title(bool changed, std::string* title) {
    if (!changed) {
        const platform::TerminalReport& report = platform::terminal_answers();
        if (report.asked) {
            *title = report.title;
            return report.answered && report.title_given;
        }
    }
    std::string reply;
    if (!platform::window::ask("\x1b[21t", 200, &reply)) {
        return false;
    }
    size_t start = reply.find("\x1b]l");
    if (start == std::string::npos) {
        return false;
    }
    start += 3;
    size_t end = reply.find("\x1b\\", start);
    if (end == std::string::npos) {
        end = reply.find('\a', start);
    }
    if (end == std::string::npos) {
        return false;
    }
    *title = reply.substr(start, end - start);
    return true;
}

}  // namespace

extern "C" DWORD WINAPI GetConsoleTitleA(LPSTR buffer, DWORD size) {
    Reading now;
    now.done = true;
    // Asked now, the terminal's answers come in while the program goes on to its pause.
    platform::terminal_report_begin();
    bool pane = platform::terminal_in_multiplexer();
    if (!pane && platform::window::read_terminal_name(&now.own, &now.saved)) {
        now.from_window = true;
        now.full = from_terminal(now.own);
    } else if (pane && have_set) {
        now.full = last_set;  // a pane's title is not reported: the one set here stands
    } else if (reported_title(pushed || have_set, &now.own)) {
        now.full = from_terminal(now.own);
    } else if (have_set) {
        now.full = last_set;
    }
    // Nothing tells: the empty title handed out stands for the one on the terminal's stack.
    if (buffer == nullptr || size == 0) {
        return platform::system::fail_with(ERROR_INSUFFICIENT_BUFFER, 0);
    }
    size_t n = std::min<size_t>(now.full.size(), size - 1);
    std::memcpy(buffer, now.full.data(), n);
    buffer[n] = '\0';
    now.copied = now.full.substr(0, n);
    reading = now;
    return static_cast<DWORD>(n);
}

namespace {

// The window's name once the terminal has given back its title: checked when the program next
// waits, and again a little later (a terminal may rename its window a while after it took the
// sequence), and at the end; put back where it differs.
struct NameCheck {
    bool pending = false;
    DWORD given_back_at = 0;
    int next = 0;
};
NameCheck check;
const DWORD check_after_ms[] = {30, 150, 600};

void put_back_if_changed() {
    if (!platform::window::name_as_saved(restore.saved)) {
        platform::window::put_back_name(restore.saved);
    }
}

// Run before each wait of the console: how long that wait may last before it runs again.
int check_name_when_due() {
    if (!check.pending) {
        return -1;
    }
    const int count = sizeof check_after_ms / sizeof check_after_ms[0];
    DWORD since = GetTickCount() - check.given_back_at;
    while (check.next < count && since >= check_after_ms[check.next]) {
        ++check.next;
        put_back_if_changed();
    }
    if (check.next >= count) {
        check.pending = false;
        return -1;
    }
    return static_cast<int>(check_after_ms[check.next] - since);
}

void check_name_at_exit() {
    if (check.pending) {
        check.pending = false;
        std::string ignored;
        platform::window::ask("", 200, &ignored);  // the terminal has dealt with what it got
        put_back_if_changed();
    }
}

void check_name_later() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        platform::window::while_console_waits(check_name_when_due);
        std::atexit(check_name_at_exit);
    }
    check.pending = true;
    check.given_back_at = GetTickCount();
    check.next = 0;
}

// Whether the terminal takes the text back from an escape sequence as it was.
bool sequence_carries(const Reading& r, const std::string& text) {
    std::string sent = to_terminal(text);
    return text == r.full && sent == r.own && sent.size() <= longest_sequence_title;
}

// The title the terminal had when it was pushed, back: the text as far as the terminal takes
// it, then the pop; where neither can carry it, its window's name as it was.
void put_title_back(const std::string& text) {
    std::string out;
    if (!restore.own.empty() || !restore.full.empty()) {
        std::string sent = to_terminal(text);
        if (sent.size() <= longest_sequence_title) {
            out = "\x1b]2;" + sent + "\a";
        }
    }
    out += "\x1b[23;0t";
    platform::window::send(out);
    if (restore.from_window && !sequence_carries(restore, text)) {
        // Once the terminal has dealt with the pop (its answer to a query comes after it), the
        // window shows the old name, or the terminal could not take it and it goes back here.
        std::string ignored;
        platform::window::ask("", 200, &ignored);
        if (!platform::window::bears_title(restore.saved, restore.own)) {
            platform::window::put_back_name(restore.saved);
        }
    }
    if (restore.from_window) {
        check_name_later();
    }
}

}  // namespace

extern "C" BOOL WINAPI SetConsoleTitleA(LPCSTR title) {
    std::string text = title != nullptr ? title : "";
    if (platform::terminal_in_multiplexer() && !pushed) {
        last_set = text;
        have_set = true;
        platform::window::console_title_set(text);
        return TRUE;
    }
    if (pushed && (text == restore.copied || text == restore.full)) {
        put_title_back(text);
        pushed = false;
        have_set = false;
        last_set.clear();
        platform::window::console_title_set(text);
        return TRUE;
    }
    std::string out;
    if (!pushed) {
        // Kept on the terminal's stack for the way back; a terminal without one ignores this.
        out = "\x1b[22;0t";
        pushed = true;
        restore = reading;
    }
    out += "\x1b]2;" + to_terminal(text) + "\a";
    platform::window::send(out);
    last_set = text;
    have_set = true;
    platform::window::console_title_set(text);
    return TRUE;
}
