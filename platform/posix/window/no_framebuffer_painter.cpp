// Systems without Linux virtual consoles: the framebuffer road never serves.
#include "window/painter.h"

namespace platform {
namespace paint {
namespace {

bool serves(unsigned long) {
    return false;
}
bool begin(gdi::Dc*, unsigned long) {
    return false;
}
void line(gdi::Dc*, int, int, int, int) {}
void ellipse(gdi::Dc*, int, int, int, int) {}
void end(gdi::Dc*) {}
void flush() {}

}  // namespace

const Painter linux_framebuffer = {"linux-framebuffer", serves, begin, line, ellipse, end, flush};

}  // namespace paint
}  // namespace platform
