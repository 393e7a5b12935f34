// Waiting on a port's descriptor until it is ready or a deadline passes, to the
// millisecond and without spinning.
#ifndef PLATFORM_POSIX_SERIAL_DEADLINE_WAIT_H
#define PLATFORM_POSIX_SERIAL_DEADLINE_WAIT_H

#include <chrono>

namespace platform {
namespace serial {

using port_clock = std::chrono::steady_clock;

// Blocks until `fd` reports one of `events` (POLLIN, POLLOUT) or a hangup or error, or until
// `deadline` (never, when null). Returns the events seen, 0 once the deadline has passed,
// -1 (errno set) when the wait itself fails. Signals that interrupt it don't end it.
int wait_until(int fd, short events, const port_clock::time_point* deadline);

}  // namespace serial
}  // namespace platform

#endif
