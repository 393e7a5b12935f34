// Systems without Linux input devices: that source is never available.
#include "keyboard/key_sources.h"

namespace platform {

key_probe open_evdev_key_source() {
    return nullptr;
}

}  // namespace platform
