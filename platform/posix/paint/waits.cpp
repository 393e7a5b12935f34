// The roads and the console's waits: strokes held back go to the screen when the program is
// about to wait for input, and while it waits, damage reported by the X server is repaired.
#include <stdlib.h>

#include "console/terminal.h"
#include "system/pauses.h"
#include "paint/painter.h"

namespace platform {
namespace paint {
namespace {

int x_fd = -1;

// The sooner of the two roads' next looks (-1: neither wants one).
int sooner(int a, int b) {
    return a < 0 ? b : (b < 0 ? a : (a < b ? a : b));
}

int before_wait() {
    flush_all();
    return sooner(repair_damage(), repair_framebuffer());
}

// A pause is a wait too: what is held back goes out before it.
void before_pause() {
    flush_all();
}

void when_x_readable() {
    repair_damage();
}

void register_watcher() {
    console::watch_while_waiting(before_wait, x_fd, x_fd >= 0 ? when_x_readable : nullptr);
}

}  // namespace

void join_console_waits() {
    static bool joined = false;
    if (!joined) {
        joined = true;
        register_watcher();
        system::before_pausing(before_pause);
        // A program that draws and ends without waiting still shows its last strokes. This
        // runs before the terminal's modes go back (registered later, run earlier), and only
        // on a normal end: a signal's way out writes nothing that could block.
        atexit(flush_all);
    }
}

void watch_x_while_waiting(int fd) {
    if (x_fd != fd) {
        x_fd = fd;
        register_watcher();
    }
}

}  // namespace paint
}  // namespace platform
