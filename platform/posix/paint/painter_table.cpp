// The order in which the roads are tried: the first that serves a window paints it.
#include "paint/painter.h"

namespace platform {
namespace paint {
namespace {

const Painter* const table[] = {
    // On a virtual console the framebuffer is the screen: asked before any road that would
    // query the terminal, which there is the console itself.
    &offscreen_canvas,  &linux_framebuffer, &terminal_protocol, &x_window_kept, &x_window,
    &terminal_graphics,  // serves every window: the last resort
};

const int rows = sizeof table / sizeof table[0];
// Which rows have been chosen at least once, for flush_all.
bool used[rows] = {};

}  // namespace

const Painter* choose(unsigned long window) {
    for (int i = 0; i < rows; ++i) {
        if (table[i]->serves(window)) {
            used[i] = true;
            return table[i];
        }
    }
    used[rows - 1] = true;
    return table[rows - 1];
}

void flush_all() {
    for (int i = 0; i < rows; ++i) {
        if (used[i]) {
            table[i]->flush();
        }
    }
}

}  // namespace paint
}  // namespace platform
