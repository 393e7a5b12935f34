// A port's own settings and its exclusivity go back on every way out: CloseHandle, exit()
// and the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which are then
// handed on to whatever handled them before.
#ifndef PLATFORM_POSIX_SERIAL_EXIT_RESTORE_H
#define PLATFORM_POSIX_SERIAL_EXIT_RESTORE_H

#include <termios.h>

namespace platform {

// Puts `original` back on `fd` and lifts its exclusivity; safe in a signal handler.
void give_back_port(int fd, const struct termios& original);
// Remembers an open port until forget_open_port; false when too many are open to remember.
bool remember_open_port(int fd, const struct termios& original);
void forget_open_port(int fd);

}  // namespace platform

#endif
