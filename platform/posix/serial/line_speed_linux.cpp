// Linux: the termios2 records carry the speed as a number (BOTHER), so any rate works.
// <asm/termbits.h> clashes with <termios.h>, so this file includes only the former.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial/line_speed.h"

namespace platform {
namespace serial {

bool get_line_speed(int fd, unsigned long* baud) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    *baud = t.c_ospeed;
    return true;
}

bool set_line_speed(int fd, unsigned long baud) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = static_cast<speed_t>(baud);
    t.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace serial
}  // namespace platform
