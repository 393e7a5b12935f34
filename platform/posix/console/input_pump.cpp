// The console's input side: the one queue of console input records (the console's input
// buffer), the decoder that fills it from the terminal's bytes, and the pump that reads them.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/console_host.h"
#include "console/input_pump.h"
#include "console/pointer_devices.h"
#include "win32.h"

namespace platform {
namespace console {
namespace {

// What the signal handlers set is plain data.
volatile sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};
bool ended = false;
std::deque<INPUT_RECORD>* records = nullptr;
InputDecoder* input_decoder = nullptr;

void on_resize(int) {
    int saved_errno = errno;
    resized = 1;
    if (wake_pipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(wake_pipe[1], &b, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

// When the terminal's bytes arrived, so that the lone-Escape wait counts from their arrival and
// not from when the program next reads (a program that sleeps between its key-hit tests would
// otherwise see Escape one turn late). The kernel sends SIGIO for input on a descriptor of our
// own for the terminal, whose flags no other process shares; the handler notes the time of the
// first arrival since the last read.
int arrival_fd = -1;
volatile sig_atomic_t arrival_noted = 0;
volatile sig_atomic_t arrival_tick = 0;

void on_input_arrival(int) {
    int saved_errno = errno;
    if (!arrival_noted && arrival_fd >= 0) {
        struct pollfd p;
        p.fd = arrival_fd;
        p.events = POLLIN;
        p.revents = 0;
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            arrival_tick = static_cast<sig_atomic_t>(GetTickCount());
            arrival_noted = 1;
        }
    }
    errno = saved_errno;
}

// The time the bytes about to be read arrived; clears the note for the next arrival.
uint32_t take_arrival_time(uint32_t now) {
    uint32_t arrived = now;
    if (arrival_noted) {
        uint32_t t = static_cast<uint32_t>(arrival_tick);
        if (static_cast<int32_t>(now - t) >= 0) {
            arrived = t;
        }
    }
    arrival_noted = 0;
    return arrived;
}

// After a read: a note made while the read was under way is for bytes it took, unless more
// are waiting.
void drop_stale_arrival() {
    if (!arrival_noted) {
        return;
    }
    struct pollfd p;
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, 0) == 0) {
        arrival_noted = 0;
    }
}

uint32_t now_ms() {
    return GetTickCount();
}

// When the terminal was last read.
uint32_t last_read_ms = 0;

// Whether bytes wait at the terminal that are the rest of the unfinished sequence the last
// read ended with. The kernel's input buffer holds a few thousand bytes; what the terminal
// sends beyond that the kernel holds back until a read makes room, so a sequence cut at the
// buffer's end gets its rest only after the read that took its beginning, however long after
// its Escape arrived that read came. Bytes that arrived within the Escape wait of that read
// are its rest; bytes that came later were typed after it.
bool rest_of_sequence_waiting(uint32_t now) {
    struct pollfd p;
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
        return false;
    }
    const uint32_t arrived = arrival_noted ? static_cast<uint32_t>(arrival_tick) : now;
    return static_cast<int32_t>(arrived - last_read_ms) < static_cast<int32_t>(escape_wait_ms);
}

// The size the console last reported, so that one change gives one record however many
// signals told of it.
unsigned short shown_cols = 0;
unsigned short shown_rows = 0;

bool window_size(struct winsize* ws) {
    memset(ws, 0, sizeof *ws);
    const int fd = terminal_fd() >= 0 ? terminal_fd() : STDIN_FILENO;
    return ioctl(fd, TIOCGWINSZ, ws) == 0 && ws->ws_col != 0;
}

void queue_size_record() {
    struct winsize ws;
    if (!window_size(&ws) || (ws.ws_col == shown_cols && ws.ws_row == shown_rows)) {
        return;
    }
    shown_cols = ws.ws_col;
    shown_rows = ws.ws_row;
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    r.EventType = WINDOW_BUFFER_SIZE_EVENT;
    r.Event.WindowBufferSizeEvent.dwSize.X = static_cast<SHORT>(ws.ws_col);
    r.Event.WindowBufferSizeEvent.dwSize.Y = static_cast<SHORT>(ws.ws_row);
    records->push_back(r);
}

// The console's input buffer is bounded, as the platform's is: a program that never reads its
// records (mouse motion, size changes) must not grow without end. The oldest go first.
const size_t max_records = 65536;

void bound_queue() {
    while (records->size() > max_records) {
        records->pop_front();
    }
}

// The console's break keys as the kitty keyboard protocol reports them (it sends them as
// sequences instead of letting the terminal raise the signal): they act as they would.
void raise_for_break_keys(size_t from) {
    if (!keys_raise_signals()) {
        return;
    }
    for (size_t i = from; i < records->size(); ++i) {
        const INPUT_RECORD& r = (*records)[i];
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) {
            continue;
        }
        DWORD st = r.Event.KeyEvent.dwControlKeyState;
        if (!(st & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) ||
            (st & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED))) {
            continue;
        }
        int sig = 0;
        switch (r.Event.KeyEvent.wVirtualKeyCode) {
            case 'C':
                sig = SIGINT;
                break;
            case VK_OEM_5:
                sig = SIGQUIT;
                break;
            case 'Z':
                sig = SIGTSTP;
                break;
            default:
                break;
        }
        if (sig != 0) {
            records->erase(records->begin() + static_cast<long>(i));
            --i;
            raise(sig);
        }
    }
}

// After a read from the terminal gave `n` (0 or -1 with errno): whether the terminal hung up.
// A read fails with EIO once the other side is closed, and a hung-up terminal reads as empty
// and refuses its modes; in our own modes (at least one byte per read) an empty read is a
// hang-up anyway.
bool terminal_hung_up(ssize_t n) {
    if (n < 0) {
        return errno == EIO || errno == ENXIO;
    }
    struct termios t;
    return input_taken() || tcgetattr(STDIN_FILENO, &t) != 0;
}

// What else waits with the console: its own (the wake-up of the size signal, the pointer
// devices) and one watcher per area of the layer that needs it (the window area's painting,
// the keyboard's key events and devices).
struct Watcher {
    int (*before)();
    int fd;
    void (*ready)();
};
const int max_watchers = 8;
Watcher watchers[max_watchers];
int watcher_count = 0;

// Runs every watcher's `before`; returns the shortest wait they allow (-1: no limit).
int run_before_wait(int wait) {
    for (int i = 0; i < watcher_count; ++i) {
        if (watchers[i].before == nullptr) {
            continue;
        }
        int most = watchers[i].before();
        if (most >= 0 && (wait < 0 || most < wait)) {
            wait = most;
        }
    }
    return wait;
}

void drain_wake_pipe() {
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void take_pointer_reports() {
    read_pointer_devices(records);
    bound_queue();
}

// Reads what the terminal sent and decodes it; whether the pump has taken something in (a
// record, or bytes whose sequence is complete), counting records from `before`.
bool take_terminal_bytes(size_t before) {
    char buf[4096];
    last_read_ms = now_ms();
    const uint32_t arrived = take_arrival_time(last_read_ms);
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        drop_stale_arrival();
        const size_t had = records->size();
        input_decoder->feed(buf, static_cast<size_t>(n), arrived, records);
        // An Escape that arrived alone while nobody read may have waited long
        // enough already: it is the key now, even for a look that does not wait.
        // When the read gave records besides, what it ended with is decided on the
        // next look, once the kernel has moved up what it may have held back; when
        // it gave none, at once, reading on if the rest is there.
        const uint32_t after = now_ms();
        bool rest_waits = false;
        if (records->size() == had && input_decoder->wait_left(after) == 0) {
            rest_waits = rest_of_sequence_waiting(after);
            if (!rest_waits) {
                input_decoder->expire(after, records);
            }
        }
        raise_for_break_keys(before);
        bound_queue();
        return !rest_waits;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input. When the terminal itself hung up, the process ends by SIGHUP
        // as the kernel would end it: the kernel's own signal races this read (and
        // never comes when the terminal is not the controlling one), so the end is
        // the same whichever is seen first. With SIGHUP ignored (nohup) it is only
        // the end of input.
        bool hung_up = terminal_hung_up(n);
        ended = true;
        input_decoder->flush(now_ms(), records);
        if (hung_up) {
            raise(SIGHUP);
        }
        return true;
    }
    return false;
}

}  // namespace

void create_input_queue() {
    records = new std::deque<INPUT_RECORD>();
    input_decoder = new InputDecoder();
}

void watch_window_size(bool input_at_terminal) {
    struct winsize ws;
    if (window_size(&ws)) {
        shown_cols = ws.ws_col;
        shown_rows = ws.ws_row;
    }
    if (input_at_terminal && pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        catch_signal(SIGWINCH, on_resize, SA_RESTART);
        watch_while_waiting(nullptr, wake_pipe[0], drain_wake_pipe);
    }
}

void watch_pointer_devices() {
    watch_while_waiting(nullptr, pointer_devices_fd(), take_pointer_reports);
}

void watch_input_arrival() {
    const char* name = ttyname(STDIN_FILENO);
    if (name == nullptr) {
        return;
    }
    int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat ours, theirs;
    struct sigaction old;
    // Only the very terminal standard input reads, and only when nobody else handles (or
    // ignores) the signal.
    if (fstat(fd, &ours) != 0 || fstat(STDIN_FILENO, &theirs) != 0 ||
        ours.st_rdev != theirs.st_rdev || sigaction(SIGIO, nullptr, &old) != 0 ||
        old.sa_handler != SIG_DFL) {
        close(fd);
        return;
    }
    arrival_fd = fd;
    install_handler(SIGIO, on_input_arrival, SA_RESTART);
    int fl = fcntl(fd, F_GETFL);
    if (fcntl(fd, F_SETOWN, getpid()) != 0 || fl < 0 || fcntl(fd, F_SETFL, fl | O_ASYNC) != 0) {
        arrival_fd = -1;  // the handler stays, with nothing to watch: bytes count from the read
        close(fd);
    }
}

std::deque<INPUT_RECORD>& queue() {
    return *records;
}
InputDecoder& decoder() {
    return *input_decoder;
}
bool input_ended() {
    return ended;
}

void watch_while_waiting(int (*before)(), int fd, void (*ready)()) {
    Watcher w{before, ready != nullptr ? fd : -1, ready};
    for (int i = 0; i < watcher_count; ++i) {
        if (before != nullptr ? watchers[i].before == before : watchers[i].ready == ready) {
            watchers[i] = w;
            return;
        }
    }
    if (watcher_count < max_watchers) {
        watchers[watcher_count++] = w;
    }
}

void queue_record(const INPUT_RECORD& r) {
    records->push_back(r);
    bound_queue();
}

bool pump(int timeout_ms) {
    if (!input_is_terminal()) {
        return false;
    }
    const uint32_t start = now_ms();
    for (;;) {
        const size_t before = records->size();
        if (resized) {
            resized = 0;
            queue_size_record();
        }
        uint32_t now = now_ms();
        if (input_decoder->wait_left(now) != 0 || !rest_of_sequence_waiting(now)) {
            input_decoder->expire(now, records);
        }
        raise_for_break_keys(before);
        if (records->size() != before) {
            return true;
        }
        int wait = timeout_ms;
        if (wait > 0) {
            uint32_t spent = now - start;
            wait = spent >= static_cast<uint32_t>(timeout_ms)
                       ? 0
                       : timeout_ms - static_cast<int>(spent);
        }
        int esc = input_decoder->wait_left(now);
        if (esc >= 0 && (wait < 0 || esc < wait)) {
            wait = esc;
        }
        if (ended && esc < 0) {
            return false;
        }
        if (wait != 0) {
            wait = run_before_wait(wait);
            if (records->size() != before) {
                return true;  // a watcher queued records of its own (keys the server saw)
            }
        }
        // The terminal first, then every watcher with a descriptor; for each descriptor
        // polled, the watcher it is for (-1: the terminal).
        struct pollfd fds[1 + max_watchers];
        int watcher_of[1 + max_watchers];
        nfds_t nfds = 0;
        for (int i = ended ? 0 : -1; i < watcher_count; ++i) {
            const int fd = i < 0 ? STDIN_FILENO : watchers[i].fd;
            if (fd >= 0) {
                fds[nfds].fd = fd;
                fds[nfds].events = POLLIN;
                fds[nfds].revents = 0;
                watcher_of[nfds] = i;
                ++nfds;
            }
        }
        int r = poll(fds, nfds, wait);
        if (r < 0 && errno != EINTR) {
            ended = true;
            continue;
        }
        bool took = false;
        for (nfds_t i = 0; r > 0 && i < nfds; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (watcher_of[i] >= 0) {
                Watcher& w = watchers[watcher_of[i]];
                if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    w.fd = -1;  // gone: it must not keep the wait busy
                } else {
                    w.ready();
                }
                continue;
            }
            took = take_terminal_bytes(before) || took;
        }
        if (took || records->size() != before) {
            return true;
        }
        if (r == 0 && timeout_ms >= 0 && now_ms() - start >= static_cast<uint32_t>(timeout_ms)) {
            input_decoder->expire(now_ms(), records);
            return records->size() != before;
        }
    }
}

}  // namespace console
}  // namespace platform
