// The terminal protocol row: the raster canvas, first in the table for the terminal's own
// window where the terminal says it has kitty graphics or sixel, X display or not.
#include <cstdlib>
#include <string>
#include <vector>

#include "paint/cairo_canvas.h"
#include "paint/painter.h"
#include "paint/raster.h"
#include "x11/window_properties.h"

namespace platform {
namespace paint {
namespace {

// Whether the window is the terminal's own (or the screen, which the terminal stands for): the
// window $WINDOWID names or one that holds it. Without $WINDOWID the window found by the console's
// title is taken to be the terminal's.
bool terminal_window(unsigned long window) {
    const char* id = std::getenv("WINDOWID");
    if (window == 0 || id == nullptr || *id == '\0') {
        return true;
    }
    // Asked at every device context: the answer for the last window is kept, so that a picture
    // of many strokes costs no round trips to the X server (a slow server would otherwise hold
    // the strokes back long enough to split the picture into several images).
    static std::string asked_id;
    static unsigned long asked_window = 0;
    static bool answer = false;
    if (asked_window == window && asked_id == id) {
        return answer;
    }
    asked_id = id;
    asked_window = window;
    answer = false;
    unsigned long w = std::strtoul(id, nullptr, 0);
    for (int depth = 0; w != 0 && depth < 16; ++depth) {
        if (w == window) {
            answer = true;
            break;
        }
        std::vector<unsigned long> kids;
        unsigned long parent = 0;
        if (!x11::children_of(w, &kids, &parent)) {
            asked_window = 0;  // not known: asked again at the next device context
            break;
        }
        w = parent;
    }
    return answer;
}

// The terminal's own graphics comes first, also where X drawing could reach its window: the
// terminal keeps such an image through its repaints, which X drawing does not survive.
bool serves(unsigned long window) {
    if (raster::offscreen() || !terminal_window(window)) {
        return false;
    }
    return raster::shown_on_terminal();
}

}  // namespace

const Painter terminal_protocol = {"terminal-protocol", serves,          raster::begin,
                                   raster::line,        raster::ellipse, raster::end_shown,
                                   raster::flush};

}  // namespace paint
}  // namespace platform
