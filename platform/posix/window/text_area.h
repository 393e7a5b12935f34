// Where the terminal's text begins inside its window: the origin of the console's client area.
#ifndef PLATFORM_POSIX_WINDOW_TEXT_AREA_H
#define PLATFORM_POSIX_WINDOW_TEXT_AREA_H

namespace platform {
namespace window {

// The text area of the console's window `top`, in that window's coordinates, where the
// terminal gives its text a window of its own inside `top` (xterm's VT100 window beside its
// scroll bar and menus): that window's place, inside its internal border, and the text's size
// (its cells, of the size the terminal reports, in whole pixels). Where text, menus and bars
// share one window, inside the frame the window may draw itself (its opaque region): the text
// is taken to end at the frame's bottom, less a padding as wide as the one at its sides, when
// the frame is taller than it by a cell or more (bars above it, as GNOME Terminal's menu bar
// and tilix's header bar). False where it cannot be told: the cell's size unknown, or the text
// larger than its window.
bool text_area(unsigned long top, int* x, int* y, int* width, int* height);
// The text area of `top` is measured again at its next use (the window or its text changed).
void forget_text_area(unsigned long top);

// What tells a terminal's character cell in pixels, best first: its answers to the cell size
// and text area reports (CSI 16 t, CSI 14 t; 0 where it gave none), the resize increments its
// window asks of the window manager (0 where it asks none), and the pixel size the terminal
// device carries (0 where unset). The text area's size and the device's pixels count only
// when they are a whole number of cells, cols x rows, the device's also when they are whole
// cells inside a border the same on every side: xterm sets the device's pixels to its whole
// window, its internal border included. False when none tells.
struct CellClues {
    int cell_width, cell_height;
    int text_width, text_height;
    int increment_width, increment_height;
    int device_width, device_height;
};
bool cell_size(const CellClues& clues, int cols, int rows, int* width, int* height);

// The internal border of a text window of width x height pixels whose text is text_width x
// text_height: the same on every side, the leftover of a window that is no whole number of
// cells on the right and at the bottom.
int inner_border(int width, int height, int text_width, int text_height);

}  // namespace window
}  // namespace platform

#endif
