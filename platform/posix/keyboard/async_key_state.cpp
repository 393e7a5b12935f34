// GetAsyncKeyState: the best source of key state the machine offers, chosen at the first call
// and kept for the life of the process, so the answers never switch meaning mid-run.
#include "keyboard/key_sources.h"

namespace {

platform::keyboard::key_probe choose_key_source() {
    if (platform::keyboard::key_probe x11 = platform::keyboard::open_x11_key_source()) {
        return x11;
    }
    if (platform::keyboard::key_probe evdev = platform::keyboard::open_evdev_key_source()) {
        return evdev;
    }
    return platform::keyboard::terminal_key_down;
}

}  // namespace

// Only bit 15 is given: "pressed since the last call" (bit 0) is not something any of the
// sources can tell reliably, and the platform documents it as not to be relied on.
extern "C" SHORT WINAPI GetAsyncKeyState(int vKey) {
    if (vKey <= 0 || vKey > 0xFF) {
        return 0;
    }
    static const platform::keyboard::key_probe source = choose_key_source();
    return source(vKey) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
