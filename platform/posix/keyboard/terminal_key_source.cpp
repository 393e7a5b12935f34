// Key state from the console's own input, for terminals with neither an X server nor a
// readable input device behind them.
#include "keyboard/key_sources.h"

#include "console/terminal.h"

namespace {

// Which bits of a record's control-key state stand for the key, when the key is a modifier.
DWORD control_bits_of(int vk) {
    switch (vk) {
        case VK_SHIFT:
            return SHIFT_PRESSED;
        case VK_CONTROL:
            return LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
        case VK_LCONTROL:
            return LEFT_CTRL_PRESSED;
        case VK_RCONTROL:
            return RIGHT_CTRL_PRESSED;
        case VK_MENU:
            return LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
        case VK_LMENU:
            return LEFT_ALT_PRESSED;
        case VK_RMENU:
            return RIGHT_ALT_PRESSED;
        default:
            return 0;
    }
}

}  // namespace

namespace platform {
namespace keyboard {

bool terminal_key_down(int vk) {
    bool down = false;
    if (console_key_state(vk, &down)) {
        return down;
    }
    // A plain terminal sends a byte for a press and nothing for a release or a modifier alone,
    // so a modifier is taken as held while the newest record says so, and Escape for a short
    // time after its byte: long enough for the pass that reads its record to see it.
    if (vk == VK_ESCAPE) {
        DWORD tick = console_last_escape_tick();
        return tick != 0 && GetTickCount() - tick < escape_hold_ms;
    }
    DWORD bits = control_bits_of(vk);
    return bits != 0 && (console_last_control_state() & bits) != 0;
}

}  // namespace keyboard
}  // namespace platform
