#include "serial/exit_restore.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// A fixed table, so that a signal handler can walk it without taking a lock or allocating.
struct remembered_port {
    std::atomic<int> fd{-1};
    struct termios original;
};
remembered_port ports[16];
std::mutex ports_lock;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous[sizeof ending_signals / sizeof ending_signals[0]];

void give_back_all() {
    for (remembered_port& p : ports) {
        int fd = p.fd.load();
        if (fd >= 0) {
            give_back_port(fd, p.original);
        }
    }
}

void on_ending_signal(int sig) {
    give_back_all();
    for (size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i) {
        if (ending_signals[i] != sig) {
            continue;
        }
        const struct sigaction& before = previous[i];
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
            before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);  // the console puts the terminal back, then ends us
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_once() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i) {
        if (sigaction(ending_signals[i], nullptr, &previous[i]) != 0 ||
            previous[i].sa_handler == SIG_IGN) {
            continue;  // an ignored signal stays ignored
        }
        struct sigaction sa;
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(ending_signals[i], &sa, nullptr);
    }
    atexit(give_back_all);
}

}  // namespace

void give_back_port(int fd, const struct termios& original) {
    // A vanished device refuses these; there is nothing more to do for it then.
    tcsetattr(fd, TCSANOW, &original);
#ifdef TIOCNXCL
    ioctl(fd, TIOCNXCL);
#endif
}

bool remember_open_port(int fd, const struct termios& original) {
    std::lock_guard<std::mutex> g(ports_lock);
    install_once();
    for (remembered_port& p : ports) {
        if (p.fd.load() < 0) {
            p.original = original;
            p.fd.store(fd);
            return true;
        }
    }
    return false;
}

void forget_open_port(int fd) {
    std::lock_guard<std::mutex> g(ports_lock);
    for (remembered_port& p : ports) {
        if (p.fd.load() == fd) {
            p.fd.store(-1);
        }
    }
}

}  // namespace platform
