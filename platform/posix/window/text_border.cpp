// The internal border around a terminal's text, from the sizes of its window and its text.
#include <algorithm>

#include "window/text_area.h"

namespace platform {
namespace window {

int inner_border(int width, int height, int text_width, int text_height) {
    return std::max(0, std::min(width - text_width, height - text_height) / 2);
}

}  // namespace window
}  // namespace platform
