// The window area's road to the terminal goes through the console host, which owns it.
#include "window/terminal_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/terminal.h"

namespace platform {
namespace window {

// With standard output redirected the program still runs in its terminal, whose window and
// title are still its console's: the bytes then go to the controlling terminal.
bool send(const std::string& bytes) {
    if (terminal_write(bytes.data(), bytes.size())) {
        return true;
    }
    if (!isatty(STDIN_FILENO) && !isatty(STDERR_FILENO)) {
        return false;
    }
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool sent = console::write_all(fd, bytes.data(), bytes.size());
    close(fd);
    return sent;
}

bool ask(const std::string& request, int timeout_ms, std::string* reply) {
    return terminal_query(request, timeout_ms, reply);
}

void while_console_waits(int (*before)()) {
    console::watch_while_waiting(before, -1, nullptr);
}

bool terminal_size(int* cols, int* rows, int* width, int* height) {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) {
        // Both redirected: the program still runs in its terminal, the controlling one.
        int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        bool known = fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!known) {
            return false;
        }
    }
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    *width = ws.ws_xpixel;
    *height = ws.ws_ypixel;
    return true;
}

}  // namespace window
}  // namespace platform
