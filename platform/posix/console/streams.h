// The C runtime's standard streams at the console: stdin one line per read (through the line
// editor at a terminal), stdout unbuffered and translated for the terminal.
#ifndef PLATFORM_POSIX_CONSOLE_STREAMS_H
#define PLATFORM_POSIX_CONSOLE_STREAMS_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>

namespace platform {
namespace console {

// The stream that standard output becomes at a terminal.
FILE* open_stdout_stream();

// Replaces stdin always, and stdout when it is a terminal.
void install_streams(bool in_tty, bool out_tty);

// Standard input that is no terminal: whether a byte could be read now without waiting, or
// the input has ended.
bool piped_input_ready();

// Drops what the line editor handed over for the current line but the stream has not yet
// taken (a line longer than the stream's buffer), for discarding pending input.
void discard_line_rest();
// Standard input at a terminal: the last line read handed out end of input (Ctrl+D at the
// start of a line), and no read has asked for a line since.
bool input_end_typed();

// The line editor: takes key records from the console's queue, echoing, until Enter (the line
// ends in "\n"), Ctrl+D (what was typed, nothing at the start of a line) or the end of input.
std::string edit_line();

// Text of the console's code page written to the terminal as its glyphs; false on failure.
bool write_console_text(int fd, const char* text, size_t n);

}  // namespace console
}  // namespace platform

#endif
