// The terminal graphics row, the last resort: the raster canvas shown by the kitty graphics
// protocol or sixel where the terminal has one, for every window.
#include "paint/cairo_canvas.h"
#include "paint/painter.h"

namespace platform {
namespace paint {
namespace {

bool serves(unsigned long) {
    return true;
}

}  // namespace

const Painter terminal_graphics = {"terminal-graphics", serves,          raster::begin,
                                   raster::line,        raster::ellipse, raster::end_shown,
                                   raster::flush};

}  // namespace paint
}  // namespace platform
