// Between the console host's two halves: the terminal's owner (console_host.cpp: the modes,
// the reports, the signals that stop and continue, giving everything back) and the input side
// (input_pump.cpp: the queue of input records, the decoder and the pump). Only they use this.
#ifndef PLATFORM_POSIX_CONSOLE_INPUT_PUMP_H
#define PLATFORM_POSIX_CONSOLE_INPUT_PUMP_H

namespace platform {
namespace console {

// The input side, for the owner.
// Once, before anything else of the host: the empty queue and its decoder.
void create_input_queue();
// At a terminal: the size it starts with, and with input from it, a size record per change.
void watch_window_size(bool input_at_terminal);
// Once the terminal is taken: when its bytes arrive, for the lone-Escape wait.
void watch_input_arrival();
// Once the pointer devices are open: their reports are mouse records while the console waits.
void watch_pointer_devices();

// The owner, for the input side.
// The terminal is in our modes; its break keys raise their signals (ISIG was on).
bool input_taken();
bool keys_raise_signals();
// Installs a handler (all a signal handler may call); catch_signal leaves alone a signal that
// whoever started us ignores.
void install_handler(int sig, void (*handler)(int), int flags);
void catch_signal(int sig, void (*handler)(int), int flags);

}  // namespace console
}  // namespace platform

#endif
