// Builds without the Damage extension: nothing reports a repaint, so the strokes are not kept
// and the terminal's window is painted by plain X drawing.
#include "paint/painter.h"

namespace platform {
namespace paint {
int repair_damage() {
    return -1;
}
const Painter x_window_kept = absent_road("x-window-kept");
}  // namespace paint
}  // namespace platform
