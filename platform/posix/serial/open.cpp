// Opening and closing a port: the careful way, as serial tools do it. The device is opened
// without becoming our controlling terminal and without waiting for carrier, proven to be a
// terminal (and not the one we run in) before anything else happens, locked against other
// openers, and put in raw mode; its own settings go back when it is closed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "serial/line_wire.h"
#include "serial/port.h"
#include "serial/port_names.h"
#include "system/exit_registry.h"
#include "system/handles.h"

// The handle table and the last error, which every area uses.
using namespace platform::system;

namespace platform {
namespace serial {
namespace {

const DWORD error_too_many_open_files = 4;  // the platform's ERROR_TOO_MANY_OPEN_FILES

BOOL close_port(HANDLE h) {
    serial_port* p = static_cast<serial_port*>(h);
    if (p->wire) {
        // What could not be sent is dropped, so that the close never waits out the driver's
        // closing wait (30 s) for a line that is not sending, such as one held by CTS.
        tcflush(p->fd, TCOFLUSH);
    }
    forget(p->exit_entry);
    give_back_line(p->fd, p->original);  // a vanished device refuses; closing still succeeds
    close(p->fd);                        // also drops the lock
    delete p;
    return TRUE;
}

bool same_device(const struct stat& device, int fd) {
    struct stat other;
    return fstat(fd, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == device.st_rdev;
}

// The terminal the program runs in is its console, never a port.
bool is_own_terminal(int fd) {
    struct stat device;
    if (fstat(fd, &device) != 0) {
        return true;
    }
    for (int std_fd = 0; std_fd <= 2; ++std_fd) {
        if (isatty(std_fd) && same_device(device, std_fd)) {
            return true;
        }
    }
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty >= 0) {
        bool same = same_device(device, tty);
        close(tty);
        return same;
    }
    return false;
}

// No echo, no line editing, no translation and no flow-control characters taken out, while
// the speed, byte size, parity and stop bits stay what the line had.
void make_raw(struct termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY);
#ifdef IUCLC
    t->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
#ifdef IMAXBEL
    t->c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
#endif
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag |= CREAD | CLOCAL;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

HANDLE fail_open(int fd, DWORD code) {
    if (fd >= 0) {
        close(fd);
    }
    fail_with(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE fail_open_errno(int fd, int err) {
    if (fd >= 0) {
        close(fd);
    }
    fail_with_errno(err);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool is_console_device(dev_t device) {
#ifdef __linux__
    // Virtual consoles are major 4, minors 0-63 (64 and up are the UARTs, ttyS0...), and
    // /dev/console is 5,1: terminals of the machine's own screen and keyboard, never a line.
    const unsigned int maj = major(device);
    const unsigned int min = minor(device);
    return (maj == 4 && min < 64) || (maj == 5 && min == 1);
#else
    (void)device;
    return false;
#endif
}

int open_line_device(const char* path, int mode) {
    // Opening has effects of its own (a FIFO's writer wakes up, a file's access is noted), so
    // what is no character device is refused unopened. The device may still be swapped between
    // the look and the open: the descriptor is checked again below.
    struct stat st;
    if (stat(path, &st) != 0) {
        return -1;
    }
    if (!S_ISCHR(st.st_mode) || is_console_device(st.st_rdev)) {
        errno = ENOTTY;
        return -1;
    }
    int fd = open(path, mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat opened;
    if (!isatty(fd) || fstat(fd, &opened) != 0 || is_console_device(opened.st_rdev)) {
        close(fd);
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

serial_port* port_of(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !is_handle_of(h, close_port)) {
        fail_with(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<serial_port*>(h);
}

serial_port* port_with(HANDLE h, const void* arg) {
    serial_port* p = port_of(h);
    if (p != nullptr && arg == nullptr) {
        fail_with(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p;
}

}  // namespace serial
}  // namespace platform

using namespace platform;
using namespace platform::serial;

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                     HANDLE templ) {
    (void)security;
    (void)templ;
    // Ports are shared with nobody, whatever the share mode asks.
    (void)share;
    std::string path = serial_device_path(name);
    if (path.empty()) {
        return fail_open(-1, ERROR_FILE_NOT_FOUND);
    }
    if (creation != OPEN_EXISTING || (flags & FILE_FLAG_OVERLAPPED) != 0) {
        return fail_open(-1, ERROR_INVALID_PARAMETER);
    }
    int mode = O_RDONLY;
    if ((access & GENERIC_WRITE) != 0) {
        mode = (access & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY;
    }
    int fd = open_line_device(path.c_str(), mode);
    if (fd < 0) {
        int err = errno;
        return err == ENOTTY ? fail_open(-1, ERROR_FILE_NOT_FOUND) : fail_open_errno(-1, err);
    }
    if (is_own_terminal(fd)) {
        return fail_open(fd, ERROR_ACCESS_DENIED);
    }
    // The lock keeps out every opener that honours it, root included; TIOCEXCL keeps out
    // other users' opens of the device even when they don't.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        return fail_open(fd, err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    }
    serial_port* p = new serial_port();
    p->fd = fd;
    if (tcgetattr(fd, &p->original) != 0) {
        int err = errno;
        delete p;
        return fail_open_errno(fd, err);
    }
    // Remembered before anything changes, so that every way out gives the line back; a line
    // that cannot be remembered is refused untouched.
    p->wire = line_has_wire(fd);
    p->exit_entry = remember_line(fd, p->original, p->wire);
    if (p->exit_entry < 0) {
        delete p;
        return fail_open(fd, error_too_many_open_files);
    }
    struct termios raw = p->original;
    make_raw(&raw);
    int err = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        err = errno;
    }
#ifdef TIOCEXCL
    if (err == 0 && ioctl(fd, TIOCEXCL) != 0) {
        err = errno;
    }
#endif
    if (err != 0) {
        forget(p->exit_entry);
        give_back_line(fd, p->original);
        delete p;
        return fail_open_errno(fd, err);
    }
    p->timeouts = COMMTIMEOUTS{0, 0, 0, 0, 0};
    register_handle(p, close_port);
    SetLastError(ERROR_SUCCESS);
    return p;
}
