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
#include "system/cookie_stream.h"

namespace platform {
namespace console {

bool write_console_text(int fd, const char* text, size_t n) {
    std::string out = terminal_charset().to_terminal(text, n);
    return write_all(fd, out.data(), out.size());
}

namespace {

ssize_t write_stream(const char* buf, size_t size) {
    return write_console_text(STDOUT_FILENO, buf, size) ? static_cast<ssize_t>(size) : -1;
}

}  // namespace

FILE* open_stdout_stream() {
    return system::open_writing_stream<write_stream>();
}

}  // namespace console
}  // namespace platform
