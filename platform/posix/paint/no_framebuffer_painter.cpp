// Systems without Linux virtual consoles: the framebuffer road never serves.
#include "paint/painter.h"

namespace platform {
namespace paint {
const Painter linux_framebuffer = absent_road("linux-framebuffer");
int repair_framebuffer() {
    return -1;
}

}  // namespace paint
}  // namespace platform
