// Linux: the termios2 records carry the speed as a number (BOTHER), so any rate works.
// <asm/termbits.h> clashes with <termios.h>, so this file includes only the former.
//
// Where the records are not implemented (QEMU's user-mode emulation answers ENOSYS for
// them), the classic records and their rate codes stand in: the classic rates up to 230400
// (those of the portable sources) then work, others are refused.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

#include "serial/line_speed.h"

namespace platform {
namespace serial {
namespace {

const struct {
    tcflag_t code;
    unsigned long baud;
} classic_rates[] = {
    {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
    {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

bool get_classic_speed(int fd, unsigned long* baud) {
    struct termios t;
    if (ioctl(fd, TCGETS, &t) != 0) {
        return false;
    }
    *baud = 0;
    for (const auto& r : classic_rates) {
        if (r.code == (t.c_cflag & CBAUD)) {
            *baud = r.baud;
        }
    }
    return true;
}

bool set_classic_speed(int fd, unsigned long baud) {
    struct termios t;
    if (ioctl(fd, TCGETS, &t) != 0) {
        return false;
    }
    for (const auto& r : classic_rates) {
        if (r.baud == baud) {
            t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
            t.c_cflag |= r.code;  // input speed 0: the same as the output's
            return ioctl(fd, TCSETS, &t) == 0;
        }
    }
    errno = EINVAL;
    return false;
}

}  // namespace

bool get_line_speed(int fd, unsigned long* baud) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return errno == ENOSYS && get_classic_speed(fd, baud);
    }
    *baud = t.c_ospeed;
    return true;
}

bool set_line_speed(int fd, unsigned long baud) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return errno == ENOSYS && set_classic_speed(fd, baud);
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = static_cast<speed_t>(baud);
    t.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace serial
}  // namespace platform
