// Elsewhere (built instead of line_speed_linux.cpp): the BSDs and macOS keep speeds as plain
// numbers in speed_t already; other systems get the classic rates through their Bnnn codes.
#include <termios.h>

#include <cerrno>

#include "serial/line_speed.h"

namespace platform {
namespace serial {
namespace {
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__) || \
    defined(__DragonFly__)
// Speeds are plain numbers here, so both conversions only change the type.
speed_t to_code(unsigned long baud) {
    return static_cast<speed_t>(baud);
}
unsigned long from_code(speed_t code) {
    return static_cast<unsigned long>(code);
}
#else
const struct {
    speed_t code;
    unsigned long baud;
} rates[] = {{B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},      {B134, 134},
             {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},      {B1200, 1200},
             {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
             {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
// Exact matches only: 115200 gives B115200, while 250000 has no code.
speed_t to_code(unsigned long baud) {
    for (const auto& r : rates) {
        if (r.baud == baud) {
            return r.code;
        }
    }
    // Zero can't signal failure, because B0 is itself a valid entry.
    return static_cast<speed_t>(-1);
}
// An unlisted code reads as 0, the same as B0; the wait after a write then reckons with 9600.
unsigned long from_code(speed_t code) {
    for (const auto& r : rates) {
        if (r.code == code) {
            return r.baud;
        }
    }
    return 0;
}
#endif
}  // namespace

bool get_line_speed(int fd, unsigned long* baud) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    *baud = from_code(cfgetospeed(&t));
    return true;
}

// Starts from the device's current settings, so that only the speeds change and byte size, parity
// and the rest are written back as read.
bool set_line_speed(int fd, unsigned long baud) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    speed_t code = to_code(baud);
    if (code == static_cast<speed_t>(-1)) {
        errno = EINVAL;
        return false;
    }
    // These calls change only the local copy. The device is untouched until tcsetattr, so an
    // earlier failure leaves the line as it was.
    if (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0) {
        return false;
    }
    // TCSANOW applies the speed at once, without waiting for queued output to drain.
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace serial
}  // namespace platform
