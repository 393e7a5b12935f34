// Whether standard input is one of the machine's own virtual consoles (a Linux /dev/ttyN), the
// screen and keyboard in front of the machine, and whether that console is the one shown.
#ifndef PLATFORM_POSIX_CONSOLE_VIRTUAL_CONSOLE_H
#define PLATFORM_POSIX_CONSOLE_VIRTUAL_CONSOLE_H

namespace platform {
namespace console {

// The console's number N of /dev/ttyN (1 to 63); 0 when standard input is none of them.
int virtual_console_number();
// Whether virtual console n is the one the screen shows now, in text mode (no program such
// as an X server has taken it for graphics).
bool virtual_console_in_front(int n);

}  // namespace console
}  // namespace platform

#endif
