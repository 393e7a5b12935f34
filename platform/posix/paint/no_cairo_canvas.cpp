// Builds without cairo have no raster canvas: strokes off the X display paint nothing.
#include "paint/painter.h"
#include "paint/raster.h"

namespace platform {
namespace paint {
namespace raster {
void use_offscreen_canvas(int, int) {}
bool offscreen() {
    return false;
}
bool write_png(const char*) {
    return false;
}
int width() {
    return 0;
}
int height() {
    return 0;
}
}  // namespace raster

namespace {
bool serves_any(unsigned long) {
    return true;
}
bool begin(Dc*, unsigned long) {
    return true;
}
void line(Dc*, int, int, int, int) {}
void ellipse(Dc*, int, int, int, int) {}
void end(Dc*) {}
void flush() {}
}  // namespace

const Painter offscreen_canvas = absent_road("offscreen-canvas");
// The last resort still takes every window: its strokes go nowhere.
const Painter terminal_graphics = {
    "terminal-graphics", serves_any, begin, line, ellipse, end, flush};
const Painter terminal_protocol = absent_road("terminal-protocol");

}  // namespace paint
}  // namespace platform
