// Builds without Xlib: no key state from an X server.
#include "keyboard/key_sources.h"

namespace platform {
namespace keyboard {
key_probe open_x11_key_source() {
    return nullptr;
}
}  // namespace keyboard
}  // namespace platform
