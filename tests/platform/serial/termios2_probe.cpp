// Whether the system answers the termios2 ioctls at all (QEMU's user-mode emulation does not).
// <asm/termbits.h> clashes with <termios.h>, so this file is apart from the tests.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

bool system_has_termios2(int fd) {
    struct termios2 t;
    return ioctl(fd, TCGETS2, &t) == 0 || errno != ENOSYS;
}
