// Standard output at a terminal: unbuffered, so that each call's text is on the screen when
// the call returns, and passed through the code page so that no byte of the program's text
// can act on the terminal as a control.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/codepage.h"
#include "console/console_host.h"
#include "console/streams.h"

namespace platform {
namespace console {

bool write_console_text(int fd, const char* text, size_t n) {
    std::string out = terminal_charset().to_terminal(text, n);
    return write_all(fd, out.data(), out.size());
}

namespace {

#if defined(__GLIBC__) || defined(__linux__)
ssize_t cookie_write(void*, const char* buf, size_t size) {
    return write_console_text(STDOUT_FILENO, buf, size) ? static_cast<ssize_t>(size) : -1;
}
#else
int cookie_write(void*, const char* buf, int size) {
    if (size <= 0) {
        return 0;
    }
    return write_console_text(STDOUT_FILENO, buf, static_cast<size_t>(size)) ? size : -1;
}
#endif

}  // namespace

FILE* open_stdout_stream() {
#if defined(__GLIBC__) || defined(__linux__)
    cookie_io_functions_t fns;
    memset(&fns, 0, sizeof fns);
    fns.write = cookie_write;
    return fopencookie(nullptr, "w", fns);
#else
    return funopen(nullptr, nullptr, cookie_write, nullptr, nullptr);
#endif
}

}  // namespace console
}  // namespace platform
