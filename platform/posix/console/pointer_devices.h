// The machine's pointer devices as a source of the console's mouse records. Only on one of the
// machine's own virtual consoles (a Linux /dev/ttyN), and only from devices this user may
// read: over a pseudo-terminal (ssh, tmux) the mice are not necessarily the user's, and a
// terminal sends its own mouse reports there anyway. Elsewhere there are none.
#ifndef PLATFORM_POSIX_CONSOLE_POINTER_DEVICES_H
#define PLATFORM_POSIX_CONSOLE_POINTER_DEVICES_H

#include <deque>

#include "win32.h"

namespace platform {
namespace console {

// Opens the pointer devices once, when the program first reads input records, and from then
// on those plugged in later; later calls do nothing. True when the devices are watched.
bool open_pointer_devices();
// A descriptor that polls readable while a device has something to say; -1 when none is open.
int pointer_devices_fd();
// Reads what the devices said, without waiting, and appends the records it makes to *out.
// Reports that come while another virtual console is in front make none.
void read_pointer_devices(std::deque<INPUT_RECORD>* out);

}  // namespace console
}  // namespace platform

#endif
