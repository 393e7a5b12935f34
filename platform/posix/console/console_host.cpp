// The console host's owner of the terminal: which streams are terminals, the terminal's modes,
// the reports and colours turned on, Ctrl+Z and fg, and its entry in the exit registry. The
// input queue and its pump are in input_pump.cpp.
#include "console/console_host.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "console/input_pump.h"
#include "console/pointer_devices.h"
#include "console/streams.h"
#include "system/exit_registry.h"
#include "win32.h"

namespace platform {
namespace console {
namespace {

// Everything a signal handler touches is plain data, set up before the handlers exist.
bool in_tty = false;
bool out_tty = false;
int term_fd = -1;
struct termios saved_modes;
struct termios raw_modes;
volatile sig_atomic_t modes_taken = 0;
volatile sig_atomic_t reporting = 0;
volatile sig_atomic_t colours_set = 0;
volatile sig_atomic_t suspended = 0;
bool signals_from_keys = false;
char attribute_seq[64];
volatile sig_atomic_t attribute_len = 0;
TerminalCharset* charset = nullptr;

// The keyboard protocol's push, query and pop end in 'u', which a terminal that does not know
// the protocol may take for "restore cursor" (CSI u): the cursor is saved just before and
// restored just after them, so that it stays where it was either way.
const char reporting_on_seq[] =
    "\x1b[?1003h\x1b[?1006h\x1b[?1004h\x1b"
    "7\x1b[>11u\x1b[?u\x1b"
    "8";
// Pop our keyboard mode first, then focus, SGR coordinates and motion tracking.
const char reporting_off_seq[] =
    "\x1b"
    "7\x1b[<u\x1b"
    "8\x1b[?1004l\x1b[?1006l\x1b[?1003l";
const char default_colours_seq[] = "\x1b[0m";

// The terminal's entry in the exit registry, which gives it back on every way out.
int exit_entry = -1;

bool write_all_raw(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// What the registry writes before it puts the modes back: the reports off, then the colours.
void update_exit_bytes() {
    char bytes[sizeof reporting_off_seq + sizeof default_colours_seq];
    size_t n = 0;
    if (reporting) {
        memcpy(bytes + n, reporting_off_seq, sizeof reporting_off_seq - 1);
        n += sizeof reporting_off_seq - 1;
    }
    if (colours_set) {
        memcpy(bytes + n, default_colours_seq, sizeof default_colours_seq - 1);
        n += sizeof default_colours_seq - 1;
    }
    static_assert(sizeof bytes <= system::max_restore_bytes, "the registry keeps them all");
    system::set_terminal_bytes(exit_entry, bytes, n);
}

// Puts the terminal back as we found it, as every way out does. Safe in a signal handler.
void restore_terminal() {
    int saved_errno = errno;
    system::give_back_terminal(exit_entry);
    errno = saved_errno;
}

bool in_foreground() {
    pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg < 0 || fg == getpgrp();
}

// After job control gives the terminal back: our modes, reports and colours again.
void retake_terminal() {
    int saved_errno = errno;
    if (modes_taken && in_foreground()) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes);
        if (term_fd >= 0) {
            if (reporting) {
                write_all_raw(term_fd, reporting_on_seq, sizeof reporting_on_seq - 1);
            }
            if (colours_set && attribute_len > 0) {
                write_all_raw(term_fd, attribute_seq, static_cast<size_t>(attribute_len));
            }
        }
    }
    errno = saved_errno;
}

void on_stop_signal(int sig) {
    restore_terminal();
    suspended = 1;
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stops here until the shell continues us
    install_handler(sig, on_stop_signal, SA_RESTART);
    if (suspended) {
        suspended = 0;
        retake_terminal();
    }
}

void on_continue(int) {
    suspended = 0;
    retake_terminal();
}

}  // namespace

// Only calls a signal handler may make: the stop handler puts itself back with it.
void install_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

void catch_signal(int sig, void (*handler)(int), int flags) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return;  // ignored by whoever started us (nohup, a background job): left so
    }
    install_handler(sig, handler, flags);
}

bool write_all(int fd, const char* bytes, size_t n) {
    return write_all_raw(fd, bytes, n);
}

bool input_is_terminal() {
    return in_tty;
}
const TerminalCharset& terminal_charset() {
    static const TerminalCharset utf8;
    return charset != nullptr ? *charset : utf8;
}
bool output_is_terminal() {
    return out_tty;
}
int terminal_fd() {
    return term_fd;
}
bool reporting_enabled() {
    return reporting != 0;
}
bool input_taken() {
    return modes_taken != 0;
}
bool keys_raise_signals() {
    return signals_from_keys;
}

void install() {
    create_input_queue();
    in_tty = isatty(STDIN_FILENO) == 1;
    out_tty = isatty(STDOUT_FILENO) == 1;
    term_fd = out_tty ? STDOUT_FILENO : (in_tty ? STDIN_FILENO : -1);
    install_streams(in_tty, out_tty);
    if (!in_tty && !out_tty) {
        return;  // plain bytes: nothing of the terminal's to look after
    }
    // Every signal that ends the process, and exit, give the terminal back through the
    // registry; stopping and continuing stay here.
    exit_entry = system::remember_terminal(STDIN_FILENO, term_fd);
    charset = new TerminalCharset(charset_of_locale());
    decoder().set_charset(charset);
    catch_signal(SIGTSTP, on_stop_signal, SA_RESTART);
    catch_signal(SIGCONT, on_continue, SA_RESTART);
    watch_window_size(in_tty);
    // At a terminal the console is ours from the start, so that keys typed before the first
    // read are not echoed by the kernel and then once more by the line editor. With output
    // redirected (a test runner, a log) the terminal is taken only when input is first read.
    if (in_tty && out_tty) {
        take_input();
    }
}

void take_input() {
    if (!in_tty || modes_taken) {
        return;
    }
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        in_tty = false;
        return;
    }
    raw_modes = saved_modes;
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ECHOE | ECHOK | IEXTEN);
    // Carriage return stays a carriage return, and Ctrl+S/Ctrl+Q are keys like any other.
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    signals_from_keys = (saved_modes.c_lflag & ISIG) != 0;
    // Marked before the change, so that a signal arriving in between still restores.
    modes_taken = 1;
    system::set_terminal_modes(exit_entry, &saved_modes, &raw_modes);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes) != 0) {
        modes_taken = 0;
        system::set_terminal_modes(exit_entry, nullptr);
        return;
    }
    // What the terminal keeps of them (a pseudo-terminal drops some line settings): the
    // registry tells by these whether the terminal still has our modes.
    struct termios kept;
    if (tcgetattr(STDIN_FILENO, &kept) == 0) {
        system::set_terminal_modes(exit_entry, &saved_modes, &kept);
    }
    watch_input_arrival();
}

void enable_reporting() {
    if (!in_tty || reporting || term_fd < 0) {
        return;
    }
    take_input();
    fflush(stdout);
    reporting = 1;
    update_exit_bytes();
    write_all_raw(term_fd, reporting_on_seq, sizeof reporting_on_seq - 1);
    // On a virtual console the mouse is the machine's own pointer device.
    if (open_pointer_devices()) {
        watch_pointer_devices();
    }
}

void remember_attribute_sequence(const char* sgr, size_t n, bool is_default) {
    if (n > sizeof attribute_seq) {
        n = sizeof attribute_seq;
    }
    attribute_len = 0;
    memcpy(attribute_seq, sgr, n);
    attribute_len = static_cast<sig_atomic_t>(n);
    if (!is_default && !colours_set) {
        colours_set = 1;
        update_exit_bytes();
    }
}

}  // namespace console
}  // namespace platform
