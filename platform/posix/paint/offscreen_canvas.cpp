// The offscreen canvas row: tests paint into the raster canvas and read it back as a PNG;
// nothing is shown.
#include "paint/cairo_canvas.h"
#include "paint/painter.h"
#include "paint/raster.h"

namespace platform {
namespace paint {
namespace {

bool serves(unsigned long) {
    return raster::offscreen();
}

void end(Dc*) {}

}  // namespace

const Painter offscreen_canvas = {"offscreen-canvas", serves, raster::begin, raster::line,
                                  raster::ellipse,    end,    raster::flush};

}  // namespace paint
}  // namespace platform
