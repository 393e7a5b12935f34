// GetAsyncKeyState: the best source of key state the machine offers, chosen at the first call
// or at the console's first read of input records, whichever comes first, and kept for the
// life of the process, so the answers never switch meaning mid-run. Choosing a source also
// decides where the console's key records come from (the X server's key events, the
// keyboards' devices), so a program that only reads records gets the same records as one that
// also asks for key state.
#include "keyboard/key_sources.h"

#include "console/terminal.h"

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

platform::keyboard::key_probe key_source() {
    static const platform::keyboard::key_probe source = choose_key_source();
    return source;
}

void choose_before_first_read() {
    key_source();
}

__attribute__((constructor)) void settle_key_source_at_first_read() {
    platform::console_before_first_read(choose_before_first_read);
}

}  // namespace

// Referenced from the link options of platform_key_records, so that this object and its
// constructor are in a program that reads records and never calls GetAsyncKeyState.
extern "C" void hwtools_key_sources(void) {}

// Only bit 15 is given: "pressed since the last call" (bit 0) is not something any of the
// sources can tell reliably, and the platform documents it as not to be relied on.
extern "C" SHORT WINAPI GetAsyncKeyState(int vKey) {
    if (vKey <= 0 || vKey > 0xFF) {
        return 0;
    }
    return key_source()(vKey) ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
