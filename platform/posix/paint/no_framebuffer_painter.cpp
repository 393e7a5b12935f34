// Systems without Linux virtual consoles: the framebuffer road never serves.
#include "paint/painter.h"

namespace platform {
namespace paint {
const Painter linux_framebuffer = absent_road("linux-framebuffer");

}  // namespace paint
}  // namespace platform
