// Where the terminal's text begins inside its window: the origin of the console's client area.
#ifndef PLATFORM_POSIX_WINDOW_TEXT_AREA_H
#define PLATFORM_POSIX_WINDOW_TEXT_AREA_H

namespace platform {
namespace window {

// The text area of the console's window `top`, in that window's coordinates, where the
// terminal gives its text a window of its own inside `top` (xterm's VT100 window beside its
// scroll bar and menus): that window's place, inside its internal border, and the text's size
// (its cells in whole pixels of that window). Where text, menus and bars
// share one window, the text is taken to end at the window's bottom when the window is taller
// than it by a cell or more (bars above it, as GNOME Terminal's menu bar). False where it
// cannot be told.
bool text_area(unsigned long top, int* x, int* y, int* width, int* height);

// The internal border of a text window of width x height pixels whose text is text_width x
// text_height: the same on every side, the leftover of a window that is no whole number of
// cells on the right and at the bottom.
int inner_border(int width, int height, int text_width, int text_height);

}  // namespace window
}  // namespace platform

#endif
