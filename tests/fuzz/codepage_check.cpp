#include <stdio.h>

#include <string>

#include "checks.h"
#include "console/codepage.h"
#include "system/utf8.h"

namespace {

bool passes_as_itself(unsigned char b) {
    return b == '\b' || b == '\t' || b == '\a' || b == '\r' || b == '\n';
}

std::string at(const char* what, size_t i) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s at byte %zu", what, i);
    return buf;
}

// Console text to the terminal: valid UTF-8, no control byte but the five that pass, and each
// character back to the byte it came from (the blank of 0x00 reads back as a space).
std::string console_to_terminal(const uint8_t* data, size_t n) {
    std::string out = platform::cp437_to_terminal(reinterpret_cast<const char*>(data), n);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(out.data());
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = 0;
        int len = platform::utf8_decode(s + pos, out.size() - pos, &cp);
        if (len <= 0) {
            return at("the terminal's text is not UTF-8", i);
        }
        pos += static_cast<size_t>(len);
        if ((cp < 0x20 || cp == 0x7F) && !passes_as_itself(static_cast<unsigned char>(cp))) {
            return at("a control byte reaches the terminal", i);
        }
        int back = platform::cp437_from_unicode(cp);
        int expected = data[i] == 0 ? ' ' : data[i];
        if (back != expected) {
            return at("a character does not read back as its byte", i);
        }
    }
    if (pos != out.size()) {
        return "the terminal's text has more characters than the console's";
    }
    return {};
}

// Bytes from the terminal: every sequence the decoder takes is one valid scalar value in its
// shortest form, and a character the code page has comes back out as that same character.
std::string terminal_to_console(const uint8_t* data, size_t n) {
    size_t pos = 0;
    while (pos < n) {
        uint32_t cp = 0;
        int len = platform::utf8_decode(data + pos, n - pos, &cp);
        if (len == 0) {
            if (n - pos >= 4) {
                return at("four bytes and the sequence is still unfinished", pos);
            }
            break;
        }
        if (len < 0) {
            ++pos;
            continue;
        }
        if (len > 4 || static_cast<size_t>(len) > n - pos) {
            return at("a sequence longer than the bytes it had", pos);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            return at("not a scalar value", pos);
        }
        std::string again;
        platform::append_utf8(cp, &again);
        if (again != std::string(reinterpret_cast<const char*>(data + pos), len)) {
            return at("a sequence that is not the shortest form", pos);
        }
        int b = platform::cp437_from_unicode(cp);
        if (b >= 0x100 || b < -1) {
            return at("a code page byte out of range", pos);
        }
        // Defined where the byte is shown as this character's glyph, or is one of the controls
        // that pass as themselves. A glyph of the control range typed stands for its control
        // byte, which shows as the control, not the glyph.
        bool glyph = cp >= 0x20 && cp != 0x7F;
        bool defined = b >= 0 && ((glyph && !passes_as_itself(static_cast<unsigned char>(b))) ||
                                  (cp < 0x20 && passes_as_itself(static_cast<unsigned char>(cp))));
        if (defined) {
            char byte = static_cast<char>(b);
            if (platform::cp437_to_terminal(&byte, 1) != again) {
                return at("a character of the code page does not come back as itself", pos);
            }
        }
        pos += static_cast<size_t>(len);
    }
    return {};
}

}  // namespace

std::string check_codepage(const uint8_t* data, size_t size) {
    std::string fault = console_to_terminal(data, size);
    if (!fault.empty()) {
        return "to the terminal: " + fault;
    }
    fault = terminal_to_console(data, size);
    if (!fault.empty()) {
        return "from the terminal: " + fault;
    }
    return {};
}
