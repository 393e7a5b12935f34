// Whether a line has a wire behind it, and what of a write has not left for it yet. A serial
// write completes when its bytes have been sent, not when the driver has taken them; a
// pseudo-terminal has no wire (its queue drains only when the far end reads), so it is left
// to behave as a terminal does. Kept apart because Linux tells both apart by its own means.
#ifndef PLATFORM_POSIX_SERIAL_LINE_WIRE_H
#define PLATFORM_POSIX_SERIAL_LINE_WIRE_H

namespace platform {
namespace serial {

// True for a serial line (a UART, a USB adapter); false for a pseudo-terminal.
bool line_has_wire(int fd);
// How many bytes written to `fd` have not been sent yet: those in the driver's output queue,
// and -1 for "none queued, but the transmitter is still sending its last ones" where the
// driver can say so. 0 when all is out (also when the driver tells nothing).
long line_unsent(int fd);

}  // namespace serial
}  // namespace platform

#endif
