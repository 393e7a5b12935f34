// The machine's input devices (/dev/input/event*) of one kind, for the console's records and
// the key state: those there are when the set is opened and those plugged in later, each as
// soon as this user may read it; a device pulled out is closed and forgotten.
#ifndef PLATFORM_POSIX_CONSOLE_EVENT_DEVICES_H
#define PLATFORM_POSIX_CONSOLE_EVENT_DEVICES_H

#include <stddef.h>
#include <sys/types.h>

#include <deque>
#include <vector>

#include "win32.h"

struct input_event;

namespace platform {
namespace console {

struct EventDevices {
    // Whether a device just opened is of the set's kind; it may note what it needs of the
    // device under `slot`, the device's place in `fds` for as long as it stays.
    bool (*accept)(int fd, size_t slot) = nullptr;
    // One event of the device in `slot`; records it makes go to *out.
    void (*take)(size_t slot, const struct input_event& e, std::deque<INPUT_RECORD>* out) = nullptr;
    // The open devices' descriptors; -1 in the slot of one that went away.
    std::vector<int> fds;
    std::vector<dev_t> nodes;
    int epoll_fd = -1;
    int watch_fd = -1;
};

// Starts watching /dev/input for devices that come, then opens those there are now. False
// when neither can be done (no /dev/input): the set stays empty for good.
bool open_event_devices(EventDevices* set);
// Polls readable while an open device has something to say or a device came.
int event_devices_fd(const EventDevices& set);
// Whether a device is open now.
bool any_event_device(const EventDevices& set);
// Without waiting: every open device's events, in order, to `take`; devices that came are
// opened, those gone are closed.
void read_event_devices(EventDevices* set, std::deque<INPUT_RECORD>* out);

}  // namespace console
}  // namespace platform

#endif
