// Builds without Xlib: no display, no events, nothing to read from windows.
#include <string>
#include <vector>

#include "x11/connection.h"
#include "x11/window_properties.h"

namespace platform {
namespace x11 {
_XDisplay* display() {
    return nullptr;
}
void clear_error() {}
bool had_error() {
    return false;
}
void on_event(event_handler) {}
void dispatch_pending() {}

bool window_title(unsigned long, std::string*) {
    return false;
}
bool terminal_window_title(std::string*, unsigned long*) {
    return false;
}
bool children_of(unsigned long, std::vector<unsigned long>*, unsigned long*) {
    return false;
}
bool class_of(unsigned long, std::string*) {
    return false;
}
}  // namespace x11
}  // namespace platform
