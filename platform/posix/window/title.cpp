// The console's title is the terminal's: set with the standard escape sequence, read back
// from the terminal window's title property or the terminal's own report.
//
// Where neither can be read, the title handed out is only a guess; the terminal's title stack
// keeps the real one, and setting the guess back pops it, so the terminal shows what it
// showed before.
#include <cstring>
#include <string>

#include "console/codepage.h"
#include "window/terminal_link.h"
#include "window/x11_display.h"
#include "win32.h"

namespace {

std::string last_set;
bool have_set = false;
bool pushed = false;
std::string guessed;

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

// xterm's title report: OSC l title ST.
bool reported_title(std::string* title) {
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
    std::string shown;
    std::string title;
    if (platform::x11::terminal_window_title(&shown) || reported_title(&shown)) {
        title = from_terminal(shown);
    } else if (have_set) {
        title = last_set;
    } else {
        // Nothing tells: keep the real title on the terminal's stack for the way back.
        title.clear();
        if (!pushed && platform::window::send("\x1b[22;0t")) {
            pushed = true;
            guessed = title;
        }
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t n = std::min<size_t>(title.size(), size - 1);
    std::memcpy(buffer, title.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

extern "C" BOOL WINAPI SetConsoleTitleA(LPCSTR title) {
    std::string text = title != nullptr ? title : "";
    if (pushed && text == guessed) {
        // The real title is back, and it is again one that nothing here can read.
        platform::window::send("\x1b[23;0t");
        pushed = false;
        have_set = false;
        last_set.clear();
        return TRUE;
    }
    platform::window::send("\x1b]2;" + to_terminal(text) + "\a");
    last_set = text;
    have_set = true;
    return TRUE;
}
