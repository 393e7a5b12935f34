// A port's own settings and its exclusivity go back on every way out: CloseHandle, and through
// the exit registry exit() and every signal that ends the process.
#ifndef PLATFORM_POSIX_SERIAL_EXIT_RESTORE_H
#define PLATFORM_POSIX_SERIAL_EXIT_RESTORE_H

#include <termios.h>

namespace platform {
namespace serial {

// Puts `original` back on `fd` and lifts its exclusivity; safe in a signal handler.
void give_back_port(int fd, const struct termios& original);
// Remembers an open port until forget_open_port; false when too many are open to remember.
// A `wire` (a serial line, not a pseudo-terminal) has what it could not send dropped first.
bool remember_open_port(int fd, const struct termios& original, bool wire);
void forget_open_port(int fd);

}  // namespace serial
}  // namespace platform

#endif
