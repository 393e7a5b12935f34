// The roads and the console's waits: strokes held back go to the screen when the program is
// about to wait for input, and while it waits, damage reported by the X server is repaired.
#include "console/console_host.h"
#include "window/painter.h"

namespace platform {
namespace paint {
namespace {

void before_wait() {
    flush_all();
}

}  // namespace

void join_console_waits() {
    static bool joined = false;
    if (joined) {
        return;
    }
    joined = true;
    console::watch_while_waiting(before_wait, -1, nullptr);
}

}  // namespace paint
}  // namespace platform
