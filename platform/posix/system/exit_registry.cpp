#include "system/exit_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace system {
namespace {

// A fixed table, so that a signal handler can walk it without taking a lock or allocating. An
// entry's kind is set last when it is filled and first when it is dropped; its bytes' length is
// zero while they change. Nothing here has a constructor: the console registers from a
// constructor of its own, which may run before this file's, so the table is all zeros from the
// program's start (a free entry) and is never initialised again.
enum kind : int { free_entry = 0, terminal_entry, line_entry };

struct entry {
    std::atomic<int> kind;
    int fd;           // a terminal's modes, a line's everything
    int write_fd;     // a terminal's bytes
    int drop_unsent;  // a line's output still queued is dropped
    std::atomic<int> has_modes;
    struct termios modes;
    std::atomic<size_t> byte_count;
    char bytes[max_restore_bytes];
};

constexpr int table_size = 24;
entry table[table_size];
std::mutex table_lock;

// How long a terminal that is not reading is given to take its bytes.
constexpr long write_budget_ns = 20L * 1000 * 1000;

const int fixed_ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
    // Not SIGIO: it comes only for a descriptor set to signal its input, and the console
    // handles it for its own.
};

// What each served signal had before, for one that someone else already handled.
constexpr int max_signal = 128;
struct sigaction previous[max_signal];
volatile sig_atomic_t chained[max_signal];

long long now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Writes what the terminal takes within the budget, never waiting longer; the descriptor's own
// blocking mode is put back after.
void write_bounded(int fd, const char* bytes, size_t n) {
    int flags = fcntl(fd, F_GETFL);
    bool made_nonblocking =
        flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    const long long deadline = now_ns() + write_budget_ns;
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            long long left = deadline - now_ns();
            if (left <= 0) {
                break;
            }
            struct pollfd p;
            p.fd = fd;
            p.events = POLLOUT;
            p.revents = 0;
            poll(&p, 1, static_cast<int>((left + 999999) / 1000000));
            continue;
        }
        break;  // gone or refused: nothing more to do for it
    }
    if (made_nonblocking) {
        fcntl(fd, F_SETFL, flags);
    }
}

void give_back(entry& e) {
    int k = e.kind.load();
    if (k == terminal_entry) {
        size_t n = e.byte_count.load();
        if (n > 0 && e.write_fd >= 0) {
            write_bounded(e.write_fd, e.bytes, n);
        }
        // TCSANOW: a terminal that is not reading never drains, and the modes concern input.
        if (e.has_modes.load()) {
            tcsetattr(e.fd, TCSANOW, &e.modes);
        }
    } else if (k == line_entry) {
        if (e.drop_unsent) {
            tcflush(e.fd, TCOFLUSH);
        }
        give_back_line(e.fd, e.modes);
    }
}

void on_ending_signal(int sig, siginfo_t* info, void* context) {
    give_everything_back();
    if (sig > 0 && sig < max_signal && chained[sig]) {
        // Someone handled it before us (a sanitizer's report, say): theirs to end.
        const struct sigaction& before = previous[sig];
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            before.sa_sigaction(sig, info, context);
        } else {
            before.sa_handler(sig);
        }
        return;
    }
    // The signal's own default action ends the process: its status and core dump tell it.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached: the default action of each of these ends the process
}

// A handler for a stack that has overflowed needs a stack of its own.
char alternate_stack[64 * 1024];

void serve(int sig) {
    if (sig <= 0 || sig >= max_signal) {
        return;
    }
    // Read into the table itself: it is only used once chained[sig] says so.
    struct sigaction& old = previous[sig];
    if (sigaction(sig, nullptr, &old) != 0) {
        return;
    }
    bool had_handler = (old.sa_flags & SA_SIGINFO) != 0 ||
                       (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (!had_handler && old.sa_handler == SIG_IGN) {
        return;  // ignored by whoever started us (nohup, a pipeline's parent): left so
    }
    if (had_handler) {
        chained[sig] = 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sig, &sa, nullptr);
}

void install_once() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ours;
        memset(&ours, 0, sizeof ours);
        ours.ss_sp = alternate_stack;
        ours.ss_size = sizeof alternate_stack;
        sigaltstack(&ours, nullptr);
    }
    for (int sig : fixed_ending_signals) {
        serve(sig);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        serve(sig);
    }
#endif
    atexit(give_everything_back);
}

int take_entry(int kind, int fd, int write_fd, const struct termios* modes,
               bool drop_unsent = false) {
    std::lock_guard<std::mutex> g(table_lock);
    install_once();
    for (int i = 0; i < table_size; ++i) {
        entry& e = table[i];
        if (e.kind.load() != free_entry) {
            continue;
        }
        e.fd = fd;
        e.write_fd = write_fd;
        e.drop_unsent = drop_unsent ? 1 : 0;
        e.byte_count.store(0);
        if (modes != nullptr) {
            e.modes = *modes;
        }
        e.has_modes.store(modes != nullptr ? 1 : 0);
        e.kind.store(kind);
        return i;
    }
    return -1;
}

bool valid(int n) {
    return n >= 0 && n < table_size;
}

}  // namespace

int remember_terminal(int modes_fd, int write_fd) {
    return take_entry(terminal_entry, modes_fd, write_fd, nullptr);
}

void set_terminal_modes(int n, const struct termios* original) {
    if (!valid(n)) {
        return;
    }
    entry& e = table[n];
    e.has_modes.store(0);
    if (original != nullptr) {
        e.modes = *original;
        e.has_modes.store(1);
    }
}

void set_terminal_bytes(int n, const char* bytes, size_t count) {
    if (!valid(n)) {
        return;
    }
    entry& e = table[n];
    if (count > max_restore_bytes) {
        count = max_restore_bytes;
    }
    e.byte_count.store(0);
    memcpy(e.bytes, bytes, count);
    e.byte_count.store(count);
}

void give_back_terminal(int n) {
    if (valid(n)) {
        give_back(table[n]);
    }
}

int remember_line(int fd, const struct termios& original, bool drop_unsent) {
    return take_entry(line_entry, fd, -1, &original, drop_unsent);
}

void give_back_line(int fd, const struct termios& original) {
    // A vanished device refuses these; there is nothing more to do for it then.
    tcsetattr(fd, TCSANOW, &original);
#ifdef TIOCNXCL
    ioctl(fd, TIOCNXCL);
#endif
}

void forget(int n) {
    if (!valid(n)) {
        return;
    }
    std::lock_guard<std::mutex> g(table_lock);
    table[n].kind.store(free_entry);
}

void give_everything_back() {
    int saved_errno = errno;
    for (entry& e : table) {
        give_back(e);
    }
    errno = saved_errno;
}

}  // namespace system
}  // namespace platform
