// Reads, writes, purges and time-outs of an open port, with the platform's time-out rules:
// a read ends when its count has come, when more than ReadIntervalTimeout ms pass after a
// byte without the next, or after ReadTotalTimeoutMultiplier x count + ReadTotalTimeoutConstant
// ms; a write gives up after WriteTotalTimeoutMultiplier x count + WriteTotalTimeoutConstant.
// On a serial line a write is done when its bytes have been sent, not when the driver took
// them: what has not left when its time-out passes is dropped and counted as not written.
// Zero multiplier and constant mean no total limit; MAXDWORD as the interval with no total
// limit means "take what is there and return".
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "serial/deadline_wait.h"
#include "serial/line_speed.h"
#include "serial/line_wire.h"
#include "serial/port.h"
#include "system/handles.h"

using namespace platform;
using namespace platform::serial;
using namespace platform::system;

namespace {

const DWORD max_dword = 0xFFFFFFFFu;

// Products of the largest multipliers and counts pass any clock's range; a limit of more than
// a few decades is no limit in practice and is kept at that.
const uint64_t longest_wait_ms = 1000ull * 60 * 60 * 24 * 365 * 30;

port_clock::time_point after_ms(port_clock::time_point from, uint64_t ms) {
    return from + std::chrono::milliseconds(static_cast<long long>(std::min(ms, longest_wait_ms)));
}

void sleep_until(port_clock::time_point deadline) {
    for (auto left = deadline - port_clock::now(); left > port_clock::duration::zero();
         left = deadline - port_clock::now()) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
        nanosleep(&ts, nullptr);
    }
}

// multiplier x count + constant, without overflowing.
uint64_t total_ms(DWORD multiplier, DWORD count, DWORD constant) {
    uint64_t product = uint64_t{multiplier} * count;  // fits: both are 32-bit
    return std::min(product, longest_wait_ms) + constant;
}

const short gone_events = POLLHUP | POLLERR | POLLNVAL;

// After a write has handed `sent` bytes to the driver of a serial line: waits until they have
// left for the wire, or until `deadline` (never, when null). What is still queued then is
// dropped and does not count as written; the count that does is returned. Bytes already in
// the transmitter itself go out by themselves and count.
DWORD wait_until_sent(int fd, DWORD sent, const port_clock::time_point* deadline) {
    unsigned long baud = 0;
    if (!get_line_speed(fd, &baud) || baud == 0) {
        baud = 9600;
    }
    // A byte on the wire is at most 12 bits long (start, 8 data, parity, 2 stop).
    const auto byte_time = std::chrono::microseconds(12000000 / baud + 1);
    for (;;) {
        long unsent = line_unsent(fd);
        if (unsent == 0) {
            return sent;
        }
        port_clock::time_point now = port_clock::now();
        if (deadline != nullptr && now >= *deadline) {
            if (unsent > 0) {
                tcflush(fd, TCOFLUSH);
                return static_cast<DWORD>(unsent) >= sent ? 0 : sent - static_cast<DWORD>(unsent);
            }
            return sent;
        }
        // Look again about when the queue should have gone, within 1 to 20 ms.
        port_clock::duration step = byte_time * (unsent > 0 ? unsent : 1);
        step = std::max<port_clock::duration>(step, std::chrono::milliseconds(1));
        step = std::min<port_clock::duration>(step, std::chrono::milliseconds(20));
        port_clock::time_point next = now + step;
        if (deadline != nullptr && *deadline < next) {
            next = *deadline;
        }
        sleep_until(next);
    }
}

// The port for a read or write of `count` bytes at `buffer`, once the count done (when asked
// for) is set to none yet; null, last error set, when `h` is no port of ours or the call asks
// for overlapped I/O or gives no buffer for its bytes.
serial_port* port_for_transfer(HANDLE h, const void* buffer, DWORD count, LPOVERLAPPED overlapped,
                               LPDWORD done) {
    if (done != nullptr) {
        *done = 0;
    }
    serial_port* p = port_of(h);
    if (p != nullptr && (overlapped != nullptr || (buffer == nullptr && count > 0))) {
        fail_with(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p;
}

enum class Wait { ready, timed_out, failed };

// Waits until the port can take or give bytes (`events` POLLIN or POLLOUT) or `deadline` passes
// (never, when null). A hangup or error with no bytes to move is a failure: EIO in *err, as is
// the wait's own errno when it fails.
Wait wait_for(int fd, short events, const port_clock::time_point* deadline, int* err) {
    int ready = wait_until(fd, events, deadline);
    if (ready == 0) {
        return Wait::timed_out;
    }
    if (ready > 0 && ((ready & events) != 0 || (ready & gone_events) == 0)) {
        return Wait::ready;
    }
    *err = ready < 0 ? errno : EIO;
    return Wait::failed;
}

}  // namespace

extern "C" BOOL WINAPI SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
    serial_port* p = port_with(h, timeouts);
    if (p == nullptr) {
        return FALSE;
    }
    p->timeouts = *timeouts;
    return TRUE;
}

extern "C" BOOL WINAPI GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
    serial_port* p = port_with(h, timeouts);
    if (p == nullptr) {
        return FALSE;
    }
    *timeouts = p->timeouts;
    return TRUE;
}

extern "C" BOOL WINAPI PurgeComm(HANDLE h, DWORD flags) {
    serial_port* p = port_of(h);
    if (p == nullptr) {
        return FALSE;
    }
    bool rx = (flags & PURGE_RXCLEAR) != 0;
    bool tx = (flags & PURGE_TXCLEAR) != 0;
    if (!rx && !tx) {
        return TRUE;  // no read or write is ever pending here to abort
    }
    if (tcflush(p->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) {
        return fail_with_errno(errno);
    }
    return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD delivered,
                                LPOVERLAPPED overlapped) {
    serial_port* p = port_for_transfer(h, buffer, count, overlapped, delivered);
    if (p == nullptr) {
        return FALSE;
    }
    const COMMTIMEOUTS t = p->timeouts;
    const bool no_total = t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool take_what_is_there = t.ReadIntervalTimeout == max_dword && no_total;
    // MAXDWORD, MAXDWORD, c: return as soon as anything has come, waiting at most c ms.
    const bool first_bytes_only = t.ReadIntervalTimeout == max_dword &&
                                  t.ReadTotalTimeoutMultiplier == max_dword &&
                                  t.ReadTotalTimeoutConstant != max_dword;
    const bool use_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != max_dword;

    const port_clock::time_point start = port_clock::now();
    port_clock::time_point total_deadline = start;
    if (first_bytes_only) {
        total_deadline = after_ms(start, t.ReadTotalTimeoutConstant);
    } else if (!no_total) {
        total_deadline = after_ms(
            start, total_ms(t.ReadTotalTimeoutMultiplier, count, t.ReadTotalTimeoutConstant));
    }
    const bool has_total = first_bytes_only || !no_total;

    char* out = static_cast<char*>(buffer);
    DWORD got = 0;
    port_clock::time_point last_byte = start;
    while (got < count) {
        ssize_t n = read(p->fd, out + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            last_byte = port_clock::now();
            if (first_bytes_only) {
                break;
            }
            continue;
        }
        int err = n == 0 ? EIO : errno;  // no bytes from a terminal without blocking: hung up
        if (n < 0 && err == EINTR) {
            continue;
        }
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            if (take_what_is_there) {
                break;
            }
            port_clock::time_point deadline = total_deadline;
            bool limited = has_total;
            if (use_interval && got > 0) {
                port_clock::time_point gap_end = after_ms(last_byte, t.ReadIntervalTimeout);
                if (!limited || gap_end < deadline) {
                    deadline = gap_end;
                }
                limited = true;
            }
            Wait w = wait_for(p->fd, POLLIN, limited ? &deadline : nullptr, &err);
            if (w == Wait::timed_out) {
                break;
            }
            if (w == Wait::ready) {
                continue;
            }
        }
        // The device failed or went away: what came before is still delivered, and the next
        // read reports the failure.
        if (got > 0) {
            break;
        }
        if (has_total && err == EIO) {
            // A line that has gone away reports it once its time-out is up, as a read with
            // nothing coming would return, so that a caller reading in a loop is paced by the
            // time-out instead of turning as fast as the processor can.
            sleep_until(total_deadline);
        }
        return fail_with_errno(err);
    }
    if (delivered != nullptr) {
        *delivered = got;
    }
    return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD taken,
                                 LPOVERLAPPED overlapped) {
    serial_port* p = port_for_transfer(h, buffer, count, overlapped, taken);
    if (p == nullptr) {
        return FALSE;
    }
    const COMMTIMEOUTS t = p->timeouts;
    const bool has_total = t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0;
    const port_clock::time_point deadline =
        after_ms(port_clock::now(),
                 total_ms(t.WriteTotalTimeoutMultiplier, count, t.WriteTotalTimeoutConstant));
    const char* in = static_cast<const char*>(buffer);
    DWORD sent = 0;
    BOOL ok = TRUE;
    while (sent < count) {
        ssize_t n = write(p->fd, in + sent, count - sent);
        if (n > 0) {
            sent += static_cast<DWORD>(n);
            continue;
        }
        int err = n == 0 ? EAGAIN : errno;
        if (err == EINTR) {
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            Wait w = wait_for(p->fd, POLLOUT, has_total ? &deadline : nullptr, &err);
            if (w == Wait::timed_out) {
                break;  // timed out: report what was taken
            }
            if (w == Wait::ready) {
                continue;
            }
        }
        ok = fail_with_errno(err);
        break;
    }
    if (ok && sent > 0 && p->wire) {
        sent = wait_until_sent(p->fd, sent, has_total ? &deadline : nullptr);
    }
    if (taken != nullptr) {
        *taken = sent;
    }
    return ok;
}
