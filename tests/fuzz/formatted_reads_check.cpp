#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fake.h"
#include "fake_serial.h"
#include "portchat.h"

namespace {

// Past this the console's line would no longer come in one read of the stream's buffer.
const size_t longest_input = 4000;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// One "%d" over `text` from *pos, as the C library reads it: white space skipped, a sign,
// then digits; the first byte that does not fit is left for the next read. Sets *known when
// the value fits where the library's conversion is exact.
bool read_number(const std::string& text, size_t* pos, int* value, bool* known) {
    size_t p = *pos;
    while (p < text.size() && is_space(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    uint64_t v = 0;
    bool huge = false;
    size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        if (v >= 100000000000000000ull) {
            huge = true;
        } else {
            v = v * 10 + static_cast<uint64_t>(text[p] - '0');
        }
        ++digits;
        ++p;
    }
    *pos = p;
    if (digits == 0) {
        return false;
    }
    long long wide = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    *value = static_cast<int>(static_cast<uint32_t>(wide));
    // The library converts through a long and then keeps the int's bits: exact for what a long
    // holds; past that (beyond 32 bits where a long has 32) its value is the long's limit.
    *known = !huge && static_cast<long long>(static_cast<long>(wide)) == wide;
    return true;
}

struct SettingsModel {
    DCB settings;
    bool known[4];
    size_t pos;  // the first byte not taken
};

SettingsModel edit_model(const std::string& text, DCB settings) {
    SettingsModel m;
    m.pos = 0;
    for (int field = 0; field < 4; ++field) {
        int value = 0;
        bool known = true;
        m.known[field] = true;
        if (!read_number(text, &m.pos, &value, &known)) {
            continue;
        }
        m.known[field] = known;
        switch (field) {
            case 0:
                settings.BaudRate = static_cast<DWORD>(value);
                break;
            case 1:
                settings.fParity = static_cast<DWORD>(value) & 1u;
                break;
            case 2:
                settings.ByteSize = static_cast<BYTE>(value & 0xFF);
                break;
            default:
                settings.StopBits = static_cast<BYTE>(value & 0xFF);
        }
    }
    m.settings = settings;
    return m;
}

DCB some_settings(Draws* draws) {
    DCB dcb;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&dcb);
    for (size_t i = 0; i < sizeof dcb; ++i) {
        bytes[i] = static_cast<unsigned char>(draws->next());
    }
    dcb.DCBlength = sizeof dcb;
    return dcb;
}

std::string check_settings(const std::string& text, Draws* draws) {
    DCB before = some_settings(draws);
    SettingsModel model = edit_model(text, before);
    fake::reset();
    fake::reset_serial();
    fake::set_input(text);
    DCB after = edit_settings(fake::port_handle, before);
    size_t reads = fake::calls_named("stdin_read").size();
    std::string out = fake::output();
    fake::restore();
    // Where a value is past the exact range, take what came and check the rest.
    if (!model.known[0]) {
        model.settings.BaudRate = after.BaudRate;
    }
    if (!model.known[1]) {
        model.settings.fParity = after.fParity;
    }
    if (!model.known[2]) {
        model.settings.ByteSize = after.ByteSize;
    }
    if (!model.known[3]) {
        model.settings.StopBits = after.StopBits;
    }
    if (memcmp(&after, &model.settings, sizeof after) != 0) {
        return "the settings record is not what the answers say";
    }
    if (out != "Set Baud rate : Set Parity : Set Bytesize : Set Stopbits : ") {
        return "the settings prompts are not the four asked";
    }
    if (reads > lines_of(text).size() + 4) {
        return "more reads of the input than it has lines";
    }
    return {};
}

struct MenuModel {
    std::string name;
    std::vector<std::string> sent;
    size_t incorrect = 0;
    size_t shown = 0;
    size_t edits = 0;
};

MenuModel menu_model(const std::string& text) {
    MenuModel m;
    std::vector<std::string> lines = lines_of(text);
    size_t idx = 0;
    // The port's name: the first word, at most seven bytes; the rest of its line is dropped.
    for (; idx < lines.size(); ++idx) {
        const std::string& l = lines[idx];
        size_t p = 0;
        while (p < l.size() && is_space(l[p])) {
            ++p;
        }
        if (p == l.size()) {
            continue;
        }
        while (p < l.size() && !is_space(l[p]) && m.name.size() < 7) {
            m.name.push_back(l[p++]);
        }
        ++idx;
        break;
    }
    // The name goes to the open as a C string: it ends at a NUL byte.
    m.name = std::string(m.name.c_str());
    // Each choice is the first byte of its own line.
    while (idx < lines.size()) {
        char choice = lines[idx++][0];
        if (choice == '0') {
            break;
        }
        if (choice == '1') {
            ++m.shown;
        } else if (choice == '3') {
            while (idx < lines.size()) {
                std::string l = lines[idx++].substr(0, CHAT_TEXT_LIMIT);
                std::string message(l.c_str());
                m.sent.push_back(message + std::string(1, '\0'));
                if (l[0] == 'x') {
                    break;
                }
            }
        } else if (choice == '4') {
            ++m.edits;
            // The settings are read from just after the choice, on the same line.
            std::vector<std::string> left(1, lines[idx - 1].substr(1));
            left.insert(left.end(), lines.begin() + static_cast<long>(idx), lines.end());
            std::string rest;
            for (const std::string& l : left) {
                rest += l;
            }
            DCB unused;
            memset(&unused, 0, sizeof unused);
            size_t pos = edit_model(rest, unused).pos;
            if (pos >= rest.size()) {
                idx = lines.size();
            } else {
                // The byte left unread is in the stream's buffer with the rest of its line,
                // which the menu drops before its next read.
                size_t k = 0, line_start = 0;
                while (line_start + left[k].size() <= pos) {
                    line_start += left[k].size();
                    ++k;
                }
                idx = idx + k;
            }
        } else if (choice != '2') {
            ++m.incorrect;
        }
    }
    return m;
}

size_t occurrences(const std::string& text, const char* needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) {
        ++n;
    }
    return n;
}

std::string check_menu(const std::string& text) {
    MenuModel model = menu_model(text);
    fake::reset();
    fake::reset_serial();
    fake::set_input(text);
    int result = portchat_main();
    std::vector<fake::Call> opens = fake::calls_named("CreateFileA");
    std::vector<fake::Call> writes = fake::calls_named("WriteFile");
    std::vector<fake::Call> closes = fake::calls_named("CloseHandle");
    std::vector<std::string> order = fake::names({"CreateFileA", "CloseHandle"});
    size_t reads = fake::calls_named("stdin_read").size();
    std::string out = fake::output();
    fake::restore();

    // COM and digits are opened by their device-namespace name, any other name as typed.
    std::string opened = model.name;
    if (opened.size() > 3 && strncasecmp(opened.c_str(), "com", 3) == 0 &&
        opened.find_first_not_of("0123456789", 3) == std::string::npos) {
        opened = "\\\\.\\" + opened;
    }
    if (opens.size() != 1 || opens[0].data != opened) {
        return "the port opened is not the name typed";
    }
    if (closes.size() != 1 || order.back() != "CloseHandle" || result != 1) {
        return "the run does not end with the port's close and its result";
    }
    std::vector<std::string> sent;
    // A key is already there at each test of the fake's keyboard, so the test transmitter
    // sends nothing and every write is the chat's.
    for (const fake::Call& w : writes) {
        sent.push_back(w.data);
    }
    if (sent != model.sent) {
        return "the chat's messages on the wire are not the lines typed";
    }
    if (occurrences(out, "Incorrect data\n") != model.incorrect) {
        return "\"Incorrect data\" not once per answer outside the menu";
    }
    if (occurrences(out, "COM port is set to default.\n") != model.shown) {
        return "the settings not shown once per choice 1";
    }
    if (occurrences(out, "Set Baud rate : ") != model.edits) {
        return "the settings not asked once per choice 4";
    }
    if (reads > lines_of(text).size() + 8) {
        return "more reads of the input than it has lines";
    }
    return {};
}

}  // namespace

std::string check_formatted_reads(const uint8_t* data, size_t size) {
    if (size < 9 || size > longest_input) {
        return {};
    }
    Draws draws(seed_of(data, size));
    std::string text(reinterpret_cast<const char*>(data + 9), size - 9);
    unsigned mode = data[8];
    // Not at the end of input: a line of good answers follows the fuzzed one.
    if (mode & 2) {
        text += (mode & 1) ? "9600\n0\n8\n1\n" : "0\n";
    }
    return (mode & 1) ? check_settings(text, &draws) : check_menu(text);
}
