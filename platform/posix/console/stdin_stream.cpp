// Standard input as the console's line mode gives it: each read of the stream takes at most
// one line, so that what is typed ahead stays in the console (or the pipe) for later reads
// and discarding pending input drops only the rest of the current line.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/console_host.h"
#include "console/streams.h"
#include "system/cookie_stream.h"

namespace platform {
namespace console {
namespace {

bool from_terminal = false;
// A line taken from the console that did not fit into the stream's buffer in one read.
std::string* line_rest = nullptr;
// Bytes read from a pipe or file, not yet handed to the stream.
std::string* piped = nullptr;
size_t piped_pos = 0;
bool piped_ended = false;

size_t hand_out(std::string* from, size_t* pos, char* buf, size_t size, bool whole_rest) {
    size_t avail = from->size() - *pos;
    size_t n = avail;
    if (!whole_rest) {
        const char* start = from->data() + *pos;
        const void* nl = memchr(start, '\n', avail);
        if (nl != nullptr) {
            n = static_cast<size_t>(static_cast<const char*>(nl) - start) + 1;
        }
    }
    if (n > size) {
        n = size;
    }
    memcpy(buf, from->data() + *pos, n);
    *pos += n;
    if (*pos == from->size()) {
        from->clear();
        *pos = 0;
    } else if (*pos > 65536) {
        from->erase(0, *pos);
        *pos = 0;
    }
    return n;
}

ssize_t read_piped(char* buf, size_t size) {
    for (;;) {
        size_t avail = piped->size() - piped_pos;
        if (avail > 0 &&
            (piped_ended || memchr(piped->data() + piped_pos, '\n', avail) != nullptr ||
             avail >= size)) {
            return static_cast<ssize_t>(hand_out(piped, &piped_pos, buf, size, false));
        }
        if (piped_ended) {
            return 0;
        }
        char chunk[4096];
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            piped->append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            piped_ended = true;
        }
    }
}

// The line editor handed out end of input (Ctrl+D at the start of a line): the stream's read
// saw its end, and until the next read asks for a line the end is what waits.
bool end_typed = false;

ssize_t read_console(char* buf, size_t size) {
    if (line_rest->empty()) {
        end_typed = false;
        *line_rest = edit_line();
        end_typed = line_rest->empty();
    }
    size_t pos = 0;
    size_t n = hand_out(line_rest, &pos, buf, size, true);
    line_rest->erase(0, pos);
    return static_cast<ssize_t>(n);
}

ssize_t read_stream(char* buf, size_t size) {
    return from_terminal ? read_console(buf, size) : read_piped(buf, size);
}

FILE* open_stdin_stream() {
    return system::open_reading_stream<read_stream>();
}

}  // namespace

void install_streams(bool in_tty, bool out_tty) {
    from_terminal = in_tty;
    line_rest = new std::string();
    piped = new std::string();
    if (out_tty) {
        FILE* out = open_stdout_stream();
        if (out != nullptr) {
            fflush(stdout);
            setvbuf(out, nullptr, _IONBF, 0);
            stdout = out;
        }
    }
    FILE* in = open_stdin_stream();
    if (in != nullptr) {
        stdin = in;
    }
}

void discard_line_rest() {
    // What of the current line did not fit into the stream's buffer is pending input too: it
    // goes with the buffer, so that no part of a long line becomes the next answer.
    if (line_rest != nullptr) {
        line_rest->clear();
    }
}

bool input_end_typed() {
    return end_typed;
}

bool piped_input_ready() {
    if (piped_ended || piped_pos < piped->size()) {
        return true;
    }
    struct pollfd p;
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    p.revents = 0;
    // A closed or broken pipe is readable too: the read then tells its end.
    return poll(&p, 1, 0) > 0;
}

}  // namespace console
}  // namespace platform
