/*
 * Builds the escape sequences that set text attributes and move the cursor, as plain strings that
 * the caller writes out.
 */
#include "console/attributes.h"

#include <stdio.h>

namespace platform {
namespace {

// The console's colour bits are blue 1, green 2, red 4; the terminal's colour numbers are
// red 1, green 2, blue 4.
int terminal_colour(unsigned bgr) {
    // Swaps bits 0 and 2 and keeps green: 3 (blue and green) becomes 4 | 2 = 6.
    return static_cast<int>(((bgr & 1) << 2) | (bgr & 2) | ((bgr & 4) >> 2));
}

}  // namespace

std::string sgr_for_attribute(WORD attributes) {
    std::string s = "\x1b[0";
    if ((attributes & 0xFF) != 0x07) {
        unsigned fg = attributes & 0x0F;
        unsigned bg = (attributes >> 4) & 0x0F;
        char buf[32];
        // The intensity bit picks the bright range: 0x1E gives ";93;44", bright yellow on blue.
        snprintf(buf, sizeof buf, ";%d;%d", (fg & 8 ? 90 : 30) + terminal_colour(fg & 7),
                 (bg & 8 ? 100 : 40) + terminal_colour(bg & 7));
        s += buf;
    }
    if (attributes & COMMON_LVB_UNDERSCORE) {
        s += ";4";
    }
    if (attributes & COMMON_LVB_REVERSE_VIDEO) {
        s += ";7";
    }
    s += "m";
    return s;
}

std::string cup_for_position(COORD pos) {
    char buf[32];
    snprintf(buf, sizeof buf, "\x1b[%d;%dH", pos.Y + 1, pos.X + 1);
    return buf;
}

}  // namespace platform
