// The internal border around a terminal's text, and its cell, from what the terminal tells of
// the sizes of its window and its text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "window/text_area.h"

namespace platform {
namespace window {

int inner_border(int width, int height, int text_width, int text_height) {
    return std::max(0, std::min(width - text_width, height - text_height) / 2);
}

namespace {

// The two numbers of an answer ESC [ code ; height ; width t, when the answers hold it.
bool report(const std::string& answers, int code, int* height, int* width) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "\x1b[%d;", code);
    size_t at = answers.find(prefix);
    int h = 0, w = 0;
    char t = 0;
    if (at == std::string::npos ||
        std::sscanf(answers.c_str() + at + std::strlen(prefix), "%d;%d%c", &h, &w, &t) != 3 ||
        t != 't' || h <= 0 || w <= 0) {
        return false;
    }
    *height = h;
    *width = w;
    return true;
}

// The widest internal border looked for around the text in the device's pixels.
const int most_border = 32;

bool whole_cells(int width, int height, int cols, int rows, int* cw, int* ch) {
    if (width <= 0 || height <= 0 || width % cols != 0 || height % rows != 0) {
        return false;
    }
    *cw = width / cols;
    *ch = height / rows;
    return true;
}

}  // namespace

bool cell_size(const CellClues& clues, int cols, int rows, int* width, int* height) {
    if (cols <= 0 || rows <= 0) {
        return false;
    }
    int h = 0, w = 0;
    if (report(clues.answers, 6, &h, &w)) {
        *width = w;
        *height = h;
        return true;
    }
    if (report(clues.answers, 4, &h, &w) && whole_cells(w, h, cols, rows, width, height)) {
        return true;
    }
    if (clues.increment_width > 1 && clues.increment_height > 1) {
        *width = clues.increment_width;
        *height = clues.increment_height;
        return true;
    }
    if (whole_cells(clues.device_width, clues.device_height, cols, rows, width, height)) {
        return true;
    }
    // A device whose pixels are the window, the text inside an internal border the same on
    // every side (xterm's): the narrowest such border that leaves whole cells both ways.
    for (int border = 1; border <= most_border; ++border) {
        if (whole_cells(clues.device_width - 2 * border, clues.device_height - 2 * border, cols,
                        rows, width, height)) {
            return true;
        }
    }
    return false;
}

}  // namespace window
}  // namespace platform
