// An open serial port: a terminal device held raw and exclusive, with the time-outs that
// later reads and writes keep. The HANDLE the layer gives out points at one of these.
#ifndef PLATFORM_POSIX_SERIAL_PORT_H
#define PLATFORM_POSIX_SERIAL_PORT_H

#include <termios.h>

#include "win32.h"

namespace platform {

struct serial_port {
    int fd;
    struct termios original;  // what the device had before we opened it, put back at close
    COMMTIMEOUTS timeouts;
};

// The port behind `h`, or null (last error set) when `h` is not an open port of ours.
serial_port* port_of(HANDLE h);
// The same for a call that needs `arg`: null, with ERROR_INVALID_PARAMETER, when `arg` is null.
serial_port* port_with(HANDLE h, const void* arg);

}  // namespace platform

#endif
