// The internal border around a terminal's text, and its cell, from what the terminal tells of
// the sizes of its window and its text.
#include <algorithm>

#include "window/text_area.h"

namespace platform {
namespace window {

int inner_border(int width, int height, int text_width, int text_height) {
    return std::max(0, std::min(width - text_width, height - text_height) / 2);
}

namespace {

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
    if (clues.cell_width > 0 && clues.cell_height > 0) {
        *width = clues.cell_width;
        *height = clues.cell_height;
        return true;
    }
    if (whole_cells(clues.text_width, clues.text_height, cols, rows, width, height)) {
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
