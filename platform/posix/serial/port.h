// An open serial port: a terminal device held raw and exclusive, with the time-outs that
// later reads and writes keep. The HANDLE the layer gives out points at one of these.
#ifndef PLATFORM_POSIX_SERIAL_PORT_H
#define PLATFORM_POSIX_SERIAL_PORT_H

#include <sys/types.h>
#include <termios.h>

#include "win32.h"

namespace platform {
namespace serial {

struct serial_port {
    int fd;
    struct termios original;  // what the device had before we opened it, put back at close
    COMMTIMEOUTS timeouts;
    bool wire;  // a serial line, whose writes end when the bytes are sent (not a pseudo-terminal)
    int exit_entry;  // its entry in the exit registry, which gives it back on every way out
};

// Whether `device` is one of the machine's consoles (a virtual console, /dev/console), which
// is never a port.
bool is_console_device(dev_t device);

// Opens the device at `path` for a port (`mode` O_RDONLY, O_WRONLY or O_RDWR): only a
// character device is ever opened, checked before the open so that nothing else (a FIFO, a
// file, a folder, also behind a symlink) nor a console feels an open; the open descriptor must then
// be a terminal too. The descriptor, or -1 with errno set (ENOTTY for what is no terminal).
int open_line_device(const char* path, int mode);

// The port behind `h`, or null (last error set) when `h` is not an open port of ours.
serial_port* port_of(HANDLE h);
// The same for a call that needs `arg`: null, with ERROR_INVALID_PARAMETER, when `arg` is null.
serial_port* port_with(HANDLE h, const void* arg);

}  // namespace serial
}  // namespace platform

#endif
