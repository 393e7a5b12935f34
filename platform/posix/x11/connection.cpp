// The one X connection: opened lazily from DISPLAY, protocol errors recorded instead of ending
// the process (Xlib's default handler exits), events read in one place for every area.
#include "x11/connection.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace platform {
namespace x11 {
namespace {

bool error_seen = false;

int note_error(Display*, XErrorEvent*) {
    error_seen = true;
    return 0;
}

// One per area that selects events: the keyboard's key events, the paint area's damage.
const int max_handlers = 4;
event_handler handlers[max_handlers];
int handler_count = 0;

}  // namespace

_XDisplay* display() {
    static Display* dpy = [] {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            return static_cast<Display*>(nullptr);
        }
        Display* d = XOpenDisplay(name);
        if (d != nullptr) {
            XSetErrorHandler(note_error);
        }
        return d;
    }();
    return dpy;
}

void clear_error() {
    error_seen = false;
}

bool had_error() {
    return error_seen;
}

void on_event(event_handler handler) {
    for (int i = 0; i < handler_count; ++i) {
        if (handlers[i] == handler) {
            return;
        }
    }
    if (handler_count < max_handlers) {
        handlers[handler_count++] = handler;
    }
}

void dispatch_pending() {
    Display* dpy = display();
    if (dpy == nullptr) {
        return;
    }
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        for (int i = 0; i < handler_count; ++i) {
            if (handlers[i](&event)) {
                break;
            }
        }
    }
}

}  // namespace x11
}  // namespace platform
