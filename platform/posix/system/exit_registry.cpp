#include "system/exit_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
    int write_fd;     // a terminal's bytes, shared with whoever started us
    int own_fd;       // the same terminal opened again, non-blocking, for us alone (or -1)
    int drop_unsent;  // a line's output still queued is dropped
    std::atomic<int> has_modes;
    struct termios modes;
    std::atomic<int> has_taken;
    struct termios taken;  // the modes we set, to tell whether they are still the terminal's
    std::atomic<size_t> byte_count;
    char bytes[max_restore_bytes];
};

constexpr int table_size = 24;
entry table[table_size];
std::mutex table_lock;

// How long a terminal that is not reading is given to take its bytes while we wait, and how
// long the process left to deliver them waits for it.
constexpr long write_budget_ns = 20L * 1000 * 1000;
constexpr long long deliver_budget_ns = 5LL * 1000 * 1000 * 1000;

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

// Writes what `fd` takes without waiting for the terminal to read: a non-blocking descriptor
// of our own takes what fits in the kernel's buffer, while the shared one (only when ours could
// not be opened) is written a byte at a time, each after the terminal has room for it, since
// its blocking mode belongs to whoever started us. The bytes not written.
size_t write_now(int fd, bool own, const char* bytes, size_t n, long long deadline) {
    while (n > 0) {
        if (!own) {
            struct pollfd p;
            p.fd = fd;
            p.events = POLLOUT;
            p.revents = 0;
            long long left = deadline - now_ns();
            int r = poll(&p, 1, left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0 || (p.revents & POLLOUT) == 0) {
                return n;
            }
        }
        ssize_t w = write(fd, bytes, own ? n : 1);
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
                return n;
            }
            struct pollfd p;
            p.fd = fd;
            p.events = POLLOUT;
            p.revents = 0;
            poll(&p, 1, static_cast<int>((left + 999999) / 1000000));
            continue;
        }
        return 0;  // gone or refused: nothing more to do for it
    }
    return 0;
}

pid_t fork_in_handler() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();  // runs no fork handlers, which may take locks the signal interrupted
#else
    return fork();
#endif
}

void close_all_but(int keep) {
#ifdef SYS_close_range
    if ((keep == 0 || syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) == 0) &&
        syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) {
        return;
    }
#endif
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

// Bytes the terminal could not take now (it is not reading: stopped, or busy) are left to a
// process of their own, which writes them as the terminal reads again within a few seconds, so
// that the terminal still gets its reports turned off while we end at once. It holds nothing
// else of ours (no port, no lock) and no signal but SIGKILL ends it early; it is a grandchild,
// reaped at once, so that a process that goes on (stopped by job control) leaves no zombie.
bool hand_over(int fd, bool own, const char* bytes, size_t n) {
    pid_t child = fork_in_handler();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        if (fork_in_handler() == 0) {
            close_all_but(fd);
            write_now(fd, own, bytes, n, now_ns() + deliver_budget_ns);
        }
        _exit(0);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void write_bytes(const entry& e) {
    size_t n = e.byte_count.load();
    int fd = e.own_fd >= 0 ? e.own_fd : e.write_fd;
    if (n == 0 || fd < 0) {
        return;
    }
    bool own = e.own_fd >= 0;
    // Ours writes at once what fits; the shared one gets a short wait, a byte at a time.
    long long deadline = now_ns() + (own ? 0 : write_budget_ns);
    size_t left = write_now(fd, own, e.bytes, n, deadline);
    if (left > 0 && !hand_over(fd, own, e.bytes + (n - left), left) && own) {
        write_now(fd, own, e.bytes + (n - left), left, now_ns() + write_budget_ns);
    }
}

bool same_modes(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Outside the terminal's foreground process group, touching the terminal stops us (SIGTTOU):
// there the terminal is given back only while the modes on it are still the ones we set (no
// one else has taken it since, and job control has not already given it back), with SIGTTOU
// held off so that the kernel lets it happen. A terminal that is not our controlling one has
// no foreground to keep.
bool may_give_back(const entry& e) {
    pid_t fg = tcgetpgrp(e.fd);
    if (fg < 0 || fg == getpgrp() || !e.has_modes.load()) {
        return true;
    }
    struct termios now;
    return e.has_taken.load() && tcgetattr(e.fd, &now) == 0 && same_modes(now, e.taken);
}

void give_back(entry& e) {
    int k = e.kind.load();
    if (k == terminal_entry) {
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        if (may_give_back(e)) {
            write_bytes(e);
            // TCSANOW: a terminal that is not reading never drains, and the modes concern input.
            if (e.has_modes.load()) {
                tcsetattr(e.fd, TCSANOW, &e.modes);
            }
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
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
    // One way out at a time: a second signal waits until the first has given everything back
    // (and then finds the process gone).
    sigemptyset(&sa.sa_mask);
    for (int other : fixed_ending_signals) {
        sigaddset(&sa.sa_mask, other);
    }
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

int take_entry(int kind, int fd, int write_fd, int own_fd, const struct termios* modes,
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
        e.own_fd = own_fd;
        e.drop_unsent = drop_unsent ? 1 : 0;
        e.byte_count.store(0);
        if (modes != nullptr) {
            e.modes = *modes;
        }
        e.has_modes.store(modes != nullptr ? 1 : 0);
        e.has_taken.store(0);
        e.kind.store(kind);
        return i;
    }
    return -1;
}

bool same_device(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

// The terminal behind `fd` opened again: a descriptor of our own, whose non-blocking mode
// changes nothing for the shell and the other programs sharing `fd`. -1 when it cannot be
// opened again (no /proc, no name).
int open_own(int fd) {
    if (fd < 0) {
        return -1;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int mode = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int own = open(path, mode);
    if (own < 0) {
        char name[256];
        if (ttyname_r(fd, name, sizeof name) == 0) {
            own = open(name, mode);
        }
    }
    if (own >= 0 && !same_device(own, fd)) {
        close(own);
        own = -1;
    }
    return own;
}

bool valid(int n) {
    return n >= 0 && n < table_size;
}

}  // namespace

int remember_terminal(int modes_fd, int write_fd) {
    int own = open_own(write_fd);
    int n = take_entry(terminal_entry, modes_fd, write_fd, own, nullptr);
    if (n < 0 && own >= 0) {
        close(own);
    }
    return n;
}

void set_terminal_modes(int n, const struct termios* original, const struct termios* taken) {
    if (!valid(n)) {
        return;
    }
    entry& e = table[n];
    e.has_taken.store(0);
    if (original == nullptr) {
        e.has_modes.store(0);
        return;
    }
    // The same original again (the modes taken, as the kernel keeps them) stays in force.
    if (!e.has_modes.load() || memcmp(&e.modes, original, sizeof e.modes) != 0) {
        e.has_modes.store(0);
        e.modes = *original;
    }
    if (taken != nullptr) {
        e.taken = *taken;
        e.has_taken.store(1);
    }
    e.has_modes.store(1);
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
    return take_entry(line_entry, fd, -1, -1, &original, drop_unsent);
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
    entry& e = table[n];
    e.kind.store(free_entry);
    if (e.own_fd >= 0) {
        close(e.own_fd);
        e.own_fd = -1;
    }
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
