// Builds without Xlib: the X window road never serves.
#include "paint/painter.h"

namespace platform {
namespace paint {
const Painter x_window = absent_road("x-window");
bool x_window_resized(unsigned long) {
    return false;
}
}  // namespace paint
}  // namespace platform
