// Systems without Linux input devices: that source is never available.
#include "keyboard/key_sources.h"

namespace platform {
namespace keyboard {

key_probe open_evdev_key_source() {
    return nullptr;
}

}  // namespace keyboard
}  // namespace platform
