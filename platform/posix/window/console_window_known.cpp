// What is known of the console's window in every build: the title the program set, and the
// window found bearing it.
#include <string>

#include "window/console_window.h"

namespace platform {
namespace window {
namespace {

std::string last_title;
bool title_known = false;
unsigned long titled = 0;

}  // namespace

void console_title_set(const std::string& title) {
    last_title = title;
    title_known = true;
}

void console_window_found_by_title(unsigned long window) {
    titled = window;
}

bool is_console_title(const char* title) {
    return title != nullptr && title_known && last_title == title;
}

}  // namespace window
}  // namespace platform

namespace platform {
namespace window {

bool is_console_window(unsigned long window) {
    return window != 0 && (window == titled || window == console_window());
}

bool terminal_is_x_window() {
    return titled != 0 || console_window() != 0;
}

}  // namespace window
}  // namespace platform
