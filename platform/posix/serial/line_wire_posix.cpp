// Elsewhere (built instead of line_wire_linux.cpp): a pseudo-terminal is told by its device
// name, and the output queue is all the system reports of what is still to be sent.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "serial/line_wire.h"

namespace platform {
namespace serial {

bool line_has_wire(int fd) {
    const char* name = ttyname(fd);
    if (name == nullptr) {
        return false;
    }
    const char* ptys[] = {"/dev/pts/", "/dev/ttyp", "/dev/ttys"};
    for (const char* p : ptys) {
        if (std::strncmp(name, p, std::strlen(p)) == 0) {
            return false;
        }
    }
    return true;
}

long line_unsent(int fd) {
#ifdef TIOCOUTQ
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        return queued;
    }
#else
    (void)fd;
#endif
    return 0;
}

}  // namespace serial
}  // namespace platform
