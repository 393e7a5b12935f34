// The console's window: the X window of the terminal this process runs in, known without its
// title where the terminal says which it is, so that a lookup by the title the program set
// finds it even in a terminal that never shows that title.
#ifndef PLATFORM_POSIX_WINDOW_CONSOLE_WINDOW_H
#define PLATFORM_POSIX_WINDOW_CONSOLE_WINDOW_H

#include <string>
#include <vector>

namespace platform {
namespace window {

// A top-level window that carries _NET_WM_PID.
struct PidWindow {
    unsigned long id;
    unsigned long pid;
    bool mapped;     // not withdrawn: client leaders and hidden helpers never are
    bool same_host;  // WM_CLIENT_MACHINE is this machine, or is not given
};

// What is known about the terminal and the windows, gathered from the X server and the
// process table.
struct ConsoleFacts {
    // $WINDOWID names a live window; its top-level client window; that window's
    // _NET_WM_PID (0: it has none) and whether the pid is of this machine.
    bool windowid_live = false;
    unsigned long windowid_top = 0;
    unsigned long windowid_pid = 0;
    bool windowid_same_host = true;
    // This process's ancestors, parent first.
    std::vector<unsigned long> ancestors;
    // The terminal's process: the nearest ancestor outside this process's session, which is
    // the one that made the session on the terminal (0: not known).
    unsigned long terminal_pid = 0;
    std::vector<PidWindow> windows;
};

enum class ConsoleRoad { windowid, ancestor, none };

struct ConsoleChoice {
    unsigned long window;
    ConsoleRoad road;
};

// $WINDOWID's window when it is live and, if it names its process, that process is one of
// ours; else the one mapped window of this machine that the terminal's process owns (several
// are no answer: which one is ours cannot be told); else none.
ConsoleChoice choose_console_window(const ConsoleFacts& facts);

// The console's window for this process (0: not known), asked of the server once for each
// value $WINDOWID takes.
unsigned long console_window();
// FindWindowA found the window bearing the console's title: the console's window too.
void console_window_found_by_title(unsigned long window);
// Whether the window is the console's, known or found by its title.
bool is_console_window(unsigned long window);
// Whether the terminal is an X window on the display: its window is known or was found.
bool terminal_is_x_window();

// SetConsoleTitleA tells what it set; is_console_title says whether a title is that one.
void console_title_set(const std::string& title);
bool is_console_title(const char* title);

}  // namespace window
}  // namespace platform

#endif
