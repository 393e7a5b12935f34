/*
 * Waits on one descriptor with poll or ppoll, looping until something is reported, the wait fails
 * or the deadline is reached. The clock decides when time is up, not the poll result.
 */
#include "serial/deadline_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace serial {

int wait_until(int fd, short events, const port_clock::time_point* deadline) {
    for (;;) {
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = events;
        pfd.revents = 0;
        int r;
        if (deadline == nullptr) {
            r = poll(&pfd, 1, -1);
        } else {
            // Worked out afresh on each pass, so an interrupting signal doesn't lengthen the wait.
            // A deadline already past returns 0 without polling.
            auto left = *deadline - port_clock::now();
            if (left <= port_clock::duration::zero()) {
                return 0;
            }
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
#ifdef __linux__
            // ppoll keeps the wait to the microsecond where poll would round to milliseconds.
            struct timespec ts;
            ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
            r = ppoll(&pfd, 1, &ts, nullptr);
#else
            // Rounded up: 1500000 ns becomes 2 ms. Rounding down would turn the last fraction into
            // 0 and spin.
            r = poll(&pfd, 1, static_cast<int>((ns + 999999LL) / 1000000LL));
#endif
        }
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r > 0 && pfd.revents != 0) {
            return pfd.revents;
        }
    }
}

}  // namespace serial
}  // namespace platform
