/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8. On the way out,
 * cp437_to_terminal takes bytes through cp437_glyph and append_utf8; on the way in, utf8_decode
 * yields a code point that cp437_from_unicode can map back to a byte. The functions share only
 * constant tables, so they need no set-up or order of calls.
 */
#include "console/codepage.h"

namespace platform {
namespace {

// Code page 437 as the PC's character generator draws it: the control range has glyphs too.
const uint16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by byte minus 0x80 and searched in reverse by cp437_from_unicode, so moving an entry
// changes both directions.
const uint16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

uint32_t cp437_glyph(unsigned char byte) {
    if (byte < 0x20) {
        return low_glyphs[byte];
    }
    if (byte == 0x7F) {
        return 0x2302;
    }
    if (byte < 0x80) {
        return byte;
    }
    return high_glyphs[byte - 0x80];
}

int cp437_from_unicode(uint32_t cp) {
    // ASCII maps to itself, control codes included: 0x1B stays 0x1B here, although cp437_glyph
    // shows that byte as an arrow.
    if (cp < 0x80) {
        return static_cast<int>(cp);
    }
    for (int i = 0; i < 128; ++i) {
        if (high_glyphs[i] == cp) {
            return 0x80 + i;
        }
    }
    // A glyph of the control range typed or pasted stands for its control byte.
    for (int i = 1; i < 32; ++i) {
        // Slot 0 is skipped because it holds the space, which the first test has already returned
        // as 0x20.
        if (low_glyphs[i] == cp) {
            return i;
        }
    }
    if (cp == 0x2302) {
        return 0x7F;
    }
    return -1;
}

void append_utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x2500 becomes E2 94 80.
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

std::string cp437_to_terminal(const char* text, size_t n) {
    std::string out;
    // Only a starting guess: a glyph can take up to three bytes, and the string grows when needed.
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        switch (b) {
            case '\b':
            case '\t':
            case '\a':
            case '\r':
            case '\n':
                out.push_back(static_cast<char>(b));
                break;
            default:
                // 0x7F is left out so that it becomes its glyph. An escape byte also goes through
                // the table and leaves as E2 86 90, so the text can't start a terminal sequence.
                if (b >= 0x20 && b < 0x7F) {
                    out.push_back(static_cast<char>(b));
                } else {
                    append_utf8(cp437_glyph(b), &out);
                }
        }
    }
    return out;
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
        // Lead bytes 0xC0 and 0xC1 are refused because they could only encode values below 0x80,
        // which take one byte.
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
            // Bytes are checked in order, so a wrong continuation byte already present gives -1
            // before this asks for more.
            return 0;
        }
        if ((s[i] & 0xC0) != 0x80) {
            return -1;
        }
        // Each continuation byte adds six bits: E2 94 80 goes from 0x2 to 0x94 to 0x2500.
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 for zero, surrogates and values past Unicode's end;
    // *cp is written only on success.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
        return -1;
    }
    *cp = value;
    return len;
}

}  // namespace platform
