// The terminal as the window and paint areas use it: raw escape sequences out, short queries
// answered.
#ifndef PLATFORM_POSIX_WINDOW_TERMINAL_LINK_H
#define PLATFORM_POSIX_WINDOW_TERMINAL_LINK_H

#include <string>

namespace platform {
namespace window {

// Writes the bytes straight to the terminal: the console's, or with standard output redirected
// the controlling terminal; false when there is none.
bool send(const std::string& bytes);
// Sends the request and returns the terminal's answer to it in *reply (empty when the
// terminal ignored it); false when no terminal answered within timeout_ms.
bool ask(const std::string& request, int timeout_ms, std::string* reply);
// The terminal's size in cells and in pixels (pixels 0 when it does not say): of standard
// output's or input's terminal, else of the controlling one; false when there is none.
bool terminal_size(int* cols, int* rows, int* width, int* height);
// `before` runs each time the console is about to wait for input, and returns how long the wait
// may last before it runs again (-1: no limit). It must not itself wait.
void while_console_waits(int (*before)());

}  // namespace window
}  // namespace platform

#endif
