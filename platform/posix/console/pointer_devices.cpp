/*
 * Turns Linux input events into console mouse records. open_pointer_devices hands two callbacks to
 * the device watcher: is_pointer judges a device by its capability bits, and take_event feeds its
 * events into the one `pointer` that all devices share. Motion, buttons and wheel turns gather
 * there until SYN_REPORT, which either appends records or discards the report when another virtual
 * console is in front. The state is file-wide and has no lock.
 */
#include "console/pointer_devices.h"

#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "console/event_devices.h"
#include "console/pointer_records.h"
#include "console/virtual_console.h"

namespace platform {
namespace console {
namespace {

struct Device {
    // An absolute device's axes, their values kept current: the kernel sends an axis only
    // when it changes, so the position is both of them whichever came.
    struct input_absinfo abs_x;
    struct input_absinfo abs_y;
    bool placed;  // an absolute axis moved in the report under way
};

bool opened = false;
// 0 means standard input is no virtual console; then nothing is opened.
int our_vt = 0;
EventDevices pointers;
// What each open pointer needs, by its slot in `pointers`.
std::vector<Device> devices;
PointerRecords pointer;

// With 64-bit longs, BTN_LEFT (0x110, 272) is bit 16 of word 4.
bool has_bit(const unsigned long* bits, unsigned bit) {
    const unsigned per = 8 * sizeof(unsigned long);
    return (bits[bit / per] >> (bit % per)) & 1UL;
}

template <size_t N>
bool event_bits(int fd, int type, unsigned long (&bits)[N]) {
    // The kernel may fill fewer bytes than the array holds; the rest must read as "not supported".
    for (unsigned long& b : bits) {
        b = 0;
    }
    return ioctl(fd, EVIOCGBIT(type, sizeof bits), bits) >= 0;
}

// A pointer has two axes of one kind and a button to press: a mouse (relative), a tablet or a
// touch screen (absolute).
bool is_pointer_of(int fd, Device* d) {
    unsigned long types[1];
    unsigned long keys[KEY_MAX / (8 * sizeof(unsigned long)) + 1];
    unsigned long rel[REL_MAX / (8 * sizeof(unsigned long)) + 1];
    unsigned long abs[ABS_MAX / (8 * sizeof(unsigned long)) + 1];
    // Type 0 asks which event types exist. The order matters: each bitmap is tested only after its
    // ioctl has filled it.
    if (!event_bits(fd, 0, types) || !has_bit(types, EV_KEY) || !event_bits(fd, EV_KEY, keys) ||
        !(has_bit(keys, BTN_LEFT) || has_bit(keys, BTN_TOUCH))) {
        return false;
    }
    if (has_bit(types, EV_REL) && event_bits(fd, EV_REL, rel) && has_bit(rel, REL_X) &&
        has_bit(rel, REL_Y)) {
        return true;
    }
    // EVIOCGABS gives the range that positions are scaled by, and the current value, so a first
    // report that brings one axis still has the other.
    return has_bit(types, EV_ABS) && event_bits(fd, EV_ABS, abs) && has_bit(abs, ABS_X) &&
           has_bit(abs, ABS_Y) && ioctl(fd, EVIOCGABS(ABS_X), &d->abs_x) >= 0 &&
           ioctl(fd, EVIOCGABS(ABS_Y), &d->abs_y) >= 0;
}

void follow_screen() {
    struct winsize ws;
    // A failed call or a zero size keeps the screen set before.
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        pointer.set_screen(ws.ws_col, ws.ws_row);
    }
}

DWORD button_bit(unsigned code) {
    switch (code) {
        case BTN_LEFT:
        case BTN_TOUCH:
            return FROM_LEFT_1ST_BUTTON_PRESSED;
        case BTN_RIGHT:
            return RIGHTMOST_BUTTON_PRESSED;
        case BTN_MIDDLE:
            return FROM_LEFT_2ND_BUTTON_PRESSED;
        case BTN_SIDE:
            return FROM_LEFT_3RD_BUTTON_PRESSED;
        case BTN_EXTRA:
            return FROM_LEFT_4TH_BUTTON_PRESSED;
        default:
            return 0;
    }
}

bool is_pointer(int fd, size_t slot) {
    if (devices.size() <= slot) {
        devices.resize(slot + 1);
    }
    // A slot may have held another device, whose axes must not carry over.
    devices[slot] = Device{{}, {}, false};
    return is_pointer_of(fd, &devices[slot]);
}

void take_event(size_t slot, const struct input_event& e, std::deque<INPUT_RECORD>* out) {
    Device& d = devices[slot];
    switch (e.type) {
        case EV_REL:
            if (e.code == REL_X) {
                pointer.move_by(e.value, 0);
            } else if (e.code == REL_Y) {
                pointer.move_by(0, e.value);
            } else if (e.code == REL_WHEEL) {
                // Notches add up until the report: a value of -2 becomes two records of -120 each.
                pointer.turn_wheel(false, e.value);
            } else if (e.code == REL_HWHEEL) {
                pointer.turn_wheel(true, e.value);
            }
            break;
        case EV_ABS:
            if (e.code == ABS_X) {
                d.abs_x.value = e.value;
                d.placed = true;
            } else if (e.code == ABS_Y) {
                d.abs_y.value = e.value;
                d.placed = true;
            }
            break;
        case EV_KEY:
            if (DWORD bit = button_bit(e.code)) {
                // Any value but 0 counts as held, so a key repeat (2) releases nothing.
                pointer.set_button(bit, e.value != 0);
            }
            break;
        case EV_SYN:
            if (e.code == SYN_REPORT) {
                if (d.placed) {
                    pointer.move_x_to(d.abs_x.value, d.abs_x.minimum, d.abs_x.maximum);
                    pointer.move_y_to(d.abs_y.value, d.abs_y.minimum, d.abs_y.maximum);
                    d.placed = false;
                }
                // Discarding marks position and buttons as already reported, so coming back to
                // this console brings no burst of old moves or clicks.
                if (virtual_console_in_front(our_vt)) {
                    follow_screen();
                    pointer.report(out, GetTickCount());
                } else {
                    pointer.discard();
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace

bool open_pointer_devices() {
    if (opened) {
        return pointers.epoll_fd >= 0;
    }
    // Set before the checks, so a failed first try is not repeated.
    opened = true;
    our_vt = virtual_console_number();
    if (our_vt == 0) {
        return false;
    }
    pointers.accept = is_pointer;
    pointers.take = take_event;
    follow_screen();
    // Watched even while there is none: a mouse plugged in (or probed late) is used then.
    return open_event_devices(&pointers);
}

int pointer_devices_fd() {
    return event_devices_fd(pointers);
}

void read_pointer_devices(std::deque<INPUT_RECORD>* out) {
    read_event_devices(&pointers, out);
}

}  // namespace console
}  // namespace platform
