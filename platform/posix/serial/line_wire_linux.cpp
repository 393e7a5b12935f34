// Linux: pseudo-terminal slaves have their own device numbers (136 to 143, and 3 for the old
// BSD-style ones); the serial core reports whether the transmitter has emptied (TIOCSERGETLSR).
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "serial/line_wire.h"

namespace platform {
namespace serial {

bool line_has_wire(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    unsigned int m = major(st.st_rdev);
    return !(m == 3 || (m >= 136 && m <= 143));
}

long line_unsent(int fd) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        return queued;
    }
    unsigned int lsr = 0;
    if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0) {
        return -1;
    }
    return 0;
}

}  // namespace serial
}  // namespace platform
