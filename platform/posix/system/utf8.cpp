#include "system/utf8.h"

namespace platform {

void append_utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int utf8_decode(const unsigned char* s, size_t n, uint32_t* cp) {
    if (n == 0) {
        return 0;
    }
    unsigned char b = s[0];
    int len;
    uint32_t value;
    uint32_t min;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b < 0xE0) {
        len = 2, value = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
        len = 3, value = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
        len = 4, value = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        if (static_cast<size_t>(i) >= n) {
            return 0;
        }
        if ((s[i] & 0xC0) != 0x80) {
            return -1;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
        return -1;
    }
    *cp = value;
    return len;
}

}  // namespace platform
