// The window area's road to the terminal goes through the console host, which owns it.
#include "window/terminal_link.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "console/terminal.h"

namespace platform {
namespace window {

bool send(const std::string& bytes) {
    return terminal_write(bytes.data(), bytes.size());
}

bool ask(const std::string& request, int timeout_ms, std::string* reply) {
    return terminal_query(request, timeout_ms, reply);
}

bool terminal_size(int* cols, int* rows, int* width, int* height) {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) {
        return false;
    }
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    *width = ws.ws_xpixel;
    *height = ws.ws_ypixel;
    return true;
}

}  // namespace window
}  // namespace platform
