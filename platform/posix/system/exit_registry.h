// What the process changed and must give back on every way out: each terminal's original modes
// and the bytes that turn its reports and colours off, each serial line's settings and its
// exclusivity. One handler serves every signal whose default action ends the process: it gives
// everything back without ever blocking, then ends the process by the same signal with its
// default action, so that the exit status and a core dump are what they would have been. The
// same runs at exit and on return from main. Areas register what they change, in any order.
#ifndef PLATFORM_POSIX_SYSTEM_EXIT_REGISTRY_H
#define PLATFORM_POSIX_SYSTEM_EXIT_REGISTRY_H

#include <stddef.h>
#include <termios.h>

namespace platform {
namespace system {

// The longest byte string a terminal's entry keeps.
constexpr size_t max_restore_bytes = 96;

// A terminal: `write_fd`'s terminal gets the entry's bytes, then `modes_fd` its modes (once
// set). The bytes go through a descriptor of the registry's own, opened again non-blocking,
// so that `write_fd` and whoever shares it keep their blocking mode; what the terminal does
// not take at once is left to a process of its own to deliver as the terminal reads again.
// The entry's number, or -1 when the table is full.
int remember_terminal(int modes_fd, int write_fd);
// The modes to put back (null: none, the terminal's modes are untouched), and those set in
// their place (`taken`). Set before changing them, so that a signal in between still gives
// them back. Outside the terminal's foreground process group the modes go back (and the bytes
// are written) only while the terminal still has `taken`: there, nothing else is touched.
void set_terminal_modes(int entry, const struct termios* original,
                        const struct termios* taken = nullptr);
// The bytes written before the modes go back (at most max_restore_bytes; n = 0 for none).
void set_terminal_bytes(int entry, const char* bytes, size_t n);
// Gives one terminal back now, as the handler would: for a stop by job control.
void give_back_terminal(int entry);

// A serial line held raw and exclusive: `original` and its exclusivity go back. With
// `drop_unsent`, output still queued is dropped first, so that the kernel's last close of a line
// that cannot send (held by flow control) does not wait out its closing wait. The entry's
// number, or -1 when the table is full.
int remember_line(int fd, const struct termios& original, bool drop_unsent = false);
// Puts `original` back on `fd` and lifts its exclusivity, without waiting for output.
void give_back_line(int fd, const struct termios& original);

// Drops an entry (a closed port, a terminal given back for good).
void forget(int entry);

// Everything back now. Safe in a signal handler; never blocks for longer than a few
// milliseconds per terminal that is not reading, and never stops the process by job control.
void give_everything_back();

}  // namespace system
}  // namespace platform

#endif
