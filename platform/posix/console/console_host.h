// The console host inside the process: who the terminal is, the terminal's modes, the one
// queue of console input records (the console's input buffer), and putting everything back.
// console_host.cpp owns the terminal; input_pump.cpp keeps the queue and reads the terminal.
#ifndef PLATFORM_POSIX_CONSOLE_CONSOLE_HOST_H
#define PLATFORM_POSIX_CONSOLE_CONSOLE_HOST_H

#include <stddef.h>

#include <deque>

#include "console/input_decoder.h"
#include "console/terminal.h"
#include "console/terminal_charset.h"
#include "win32.h"

namespace platform {
namespace console {

// Once, at process start: replaces stdin (and stdout when it is a terminal) with the console's
// streams, and arranges for the terminal to be restored on every way out.
void install();

bool input_is_terminal();
// The character set the terminal shows, from the locale (UTF-8 when neither standard stream is
// a terminal): console text goes out in it and typed bytes are read in it.
const TerminalCharset& terminal_charset();
bool output_is_terminal();
// The terminal that the layer's own sequences and the echo go to: standard output when it is
// a terminal, else the terminal standard input reads; -1 when there is none.
int terminal_fd();

// Takes the terminal for input (non-canonical, no echo, signals kept), once; later calls
// only make sure it is still taken. Does nothing when standard input is no terminal.
void take_input();
// Turns on the reports that console input records need (mouse with any motion, focus, the
// kitty keyboard protocol with event types), once.
void enable_reporting();
bool reporting_enabled();

// Reads what the terminal sent, waiting at most timeout_ms (-1: until something comes) for
// anything, and decodes it into the queue. True when bytes were taken in or a record queued;
// false on time-out and at end of input.
bool pump(int timeout_ms);
bool input_ended();
std::deque<INPUT_RECORD>& queue();
// Adds a record to the queue, as the terminal's input would; the oldest go when it is full.
void queue_record(const INPUT_RECORD& r);
InputDecoder& decoder();

// Text attribute sequence last sent, so that the terminal gets it back after job control.
void remember_attribute_sequence(const char* sgr, size_t n, bool is_default);

}  // namespace console
}  // namespace platform

#endif
