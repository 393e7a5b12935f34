// The process's one connection to the X server, shared by the window and keyboard areas: opened
// on first use, kept for the process, with one error handler, and one reader of its events that
// hands each event to the areas that asked for its kind.
#ifndef PLATFORM_POSIX_X11_CONNECTION_H
#define PLATFORM_POSIX_X11_CONNECTION_H

struct _XDisplay;
union _XEvent;

namespace platform {
namespace x11 {

// The display named by DISPLAY, opened on first use and kept for the process; null when
// DISPLAY is unset, the server cannot be reached, or the layer was built without Xlib.
// X protocol errors (a window that vanished) make the request concerned fail, never the
// process: they are counted, not fatal.
_XDisplay* display();
// Forgets the X protocol errors seen so far; had_error() tells whether one came since.
void clear_error();
bool had_error();

// Called with each event that has arrived; returns true when it took the event as its own.
using event_handler = bool (*)(_XEvent* event);
// Adds a handler (at most a few: one per area that selects events); the same handler twice is
// kept once.
void on_event(event_handler handler);
// Reads, without waiting, every event that has arrived and hands each to the handlers in the
// order they were added, until one takes it. Events nobody takes are dropped.
void dispatch_pending();

}  // namespace x11
}  // namespace platform

#endif
