#include <string.h>

#include "console/console_host.h"
#include "console/streams.h"
#include "win32.h"

namespace platform {
namespace console {
namespace {

// A line longer than this is cut, so that a stuck key cannot grow memory without bound.
const size_t max_line = 8192;

void echo(const char* text, size_t n) {
    int fd = terminal_fd();
    if (fd >= 0) {
        write_console_text(fd, text, n);
    }
}

void erase_last(std::string* line) {
    line->pop_back();
    static const char rubout[] = "\b \b";
    int fd = terminal_fd();
    if (fd >= 0) {
        write_all(fd, rubout, sizeof rubout - 1);
    }
}

}  // namespace

std::string edit_line() {
    take_input();
    fflush(stdout);
    std::string line;
    auto& q = queue();
    for (;;) {
        if (q.empty()) {
            if (input_ended()) {
                return line;
            }
            pump(-1);
            continue;
        }
        INPUT_RECORD r = q.front();
        q.pop_front();
        // Reads of a line take key presses only; everything else in the queue is passed over,
        // as a console in line mode does.
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) {
            continue;
        }
        // Enter, Backspace and Escape are told by the key, not by the character it carries: a
        // code page glyph typed or pasted (a note, an arrow) has a control byte's value and is
        // one more character of the line.
        const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
        unsigned char c = static_cast<unsigned char>(k.uChar.AsciiChar);
        if (k.wVirtualKeyCode == VK_RETURN) {
            line.push_back('\n');
            static const char newline[] = "\r\n";
            int fd = terminal_fd();
            if (fd >= 0) {
                write_all(fd, newline, sizeof newline - 1);
            }
            return line;
        }
        if (k.wVirtualKeyCode == VK_BACK) {
            if (!line.empty()) {
                erase_last(&line);
            }
            continue;
        }
        if (c == 0x04 && (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))) {
            // End of input at the start of a line; elsewhere the line so far, as POSIX does.
            return line;
        }
        if (k.wVirtualKeyCode == VK_ESCAPE) {
            // Escape clears the line being typed, as in the console's line mode.
            while (!line.empty()) {
                erase_last(&line);
            }
            continue;
        }
        if (c == 0 || line.size() >= max_line) {
            continue;  // keys without a character (cursor, function keys, modifiers)
        }
        line.push_back(static_cast<char>(c));
        char ch = static_cast<char>(c);
        echo(&ch, 1);
    }
}

}  // namespace console
}  // namespace platform
