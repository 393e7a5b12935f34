// The painter table: one row of operations per road a device context can paint by, chosen
// at GetDC. The device context's own code never asks which road it is on; what only one road
// needs lives behind its row (the device context's `road` pointer).
#ifndef PLATFORM_POSIX_PAINT_PAINTER_H
#define PLATFORM_POSIX_PAINT_PAINTER_H

#include "paint/gdi_objects.h"

namespace platform {
namespace paint {

struct Painter {
    const char* name;
    // Whether this road paints the window (0: the whole screen) in this process now. Asked
    // at every GetDC, in table order; the first row that says yes is taken.
    bool (*serves)(unsigned long window);
    // Makes the device context ready for strokes on the window; false when the window cannot
    // be painted (GetDC then fails).
    bool (*begin)(Dc* dc, unsigned long window);
    // One stroke with the device context's pen (and, for the ellipse, its brush). The
    // ellipse's box comes ordered: left <= right, top <= bottom.
    void (*line)(Dc* dc, int x1, int y1, int x2, int y2);
    void (*ellipse)(Dc* dc, int left, int top, int right, int bottom);
    // The device context is given back: what it painted is shown, what begin made is freed.
    void (*end)(Dc* dc);
    // The program is about to wait: whatever the road still holds back goes to the screen.
    void (*flush)();
};

// The row of a road this build or system does not have: it never serves.
constexpr Painter absent_road(const char* name) {
    return {name,
            [](unsigned long) { return false; },
            [](Dc*, unsigned long) { return false; },
            [](Dc*, int, int, int, int) {},
            [](Dc*, int, int, int, int) {},
            [](Dc*) {},
            [] {}};
}

// The row for a window, the first in the table whose serves() says yes; never null (the
// last row serves every window, painting nothing where it cannot show anything).
const Painter* choose(unsigned long window);
// Flushes every road that has painted in this process.
void flush_all();
// From now on the console flushes the roads whenever the program is about to wait for input,
// and keeps what the roads painted on the screen while it waits (see waits.cpp). Once.
void join_console_waits();
// While the console waits, the X connection `fd` is watched too, for damage reports.
void watch_x_while_waiting(int fd);
// Draws the kept strokes again where the X server reported damage since the last repair, and
// a few times more in the next second; returns in how many milliseconds it wants to run again
// (-1: only when damage is reported).
int repair_damage();
// Writes the framebuffer's strokes again when their console is shown again after another;
// returns in how many milliseconds it wants to look again (-1: nothing kept to write).
int repair_framebuffer();

// Whether the window, painted by the X row, or the terminal's text in it changed size since
// its strokes' place was measured; when so, it is measured again at the next stroke.
bool x_window_resized(unsigned long window);

// The rows. Each lives in the file of its road.
extern const Painter offscreen_canvas;  // tests: the raster canvas, shown nowhere
extern const Painter x_window;          // X drawing on the terminal's window, or the root
// X drawing on the terminal's window with a copy of the strokes kept, drawn again where the X
// server reports that the terminal repainted over them.
extern const Painter x_window_kept;
extern const Painter terminal_graphics;  // the raster canvas, shown by kitty graphics or sixel
// The same canvas, first in the table for the terminal's own window where the terminal says it
// has kitty graphics or sixel, X display or not.
extern const Painter terminal_protocol;
// The Linux framebuffer, for every window of one of the machine's own virtual consoles.
extern const Painter linux_framebuffer;

}  // namespace paint
}  // namespace platform

#endif
