// The line's speed in bits per second, any value the device takes, not only the classic
// rates. Kept apart because Linux reaches arbitrary rates through its own termios2 records.
#ifndef PLATFORM_POSIX_SERIAL_LINE_SPEED_H
#define PLATFORM_POSIX_SERIAL_LINE_SPEED_H

namespace platform {
namespace serial {

// The device's output speed; false (errno set) when it can't be read.
bool get_line_speed(int fd, unsigned long* baud);
// Sets both directions to `baud`; false (errno set) when the device refuses it.
bool set_line_speed(int fd, unsigned long baud);

}  // namespace serial
}  // namespace platform

#endif
