// Gathers the facts about the console's window: $WINDOWID and its window, this process's
// ancestors from the process table, the windows that name their process (_NET_WM_PID).
#include "window/console_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "console/terminal.h"
#include "x11/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace window {
namespace {

// A process's parent and session from /proc (Linux); false where there is no such table.
bool parent_and_session(unsigned long pid, unsigned long* parent, unsigned long* session) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // The command name in parentheses may hold anything, spaces and parentheses too.
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr) {
        return false;
    }
    char state = 0;
    long ppid = 0, pgrp = 0, sid = 0;
    if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4) {
        return false;
    }
    *parent = static_cast<unsigned long>(ppid);
    *session = static_cast<unsigned long>(sid);
    return true;
}

void read_ancestry(ConsoleFacts* f) {
    unsigned long own_session = static_cast<unsigned long>(getsid(0));
    unsigned long pid = static_cast<unsigned long>(getpid());
    unsigned long parent = 0, session = 0;
    if (!parent_and_session(pid, &parent, &session)) {
        // No process table: the parent alone, which made the session when we lead it.
        parent = static_cast<unsigned long>(getppid());
        f->ancestors.push_back(parent);
        if (own_session == pid) {
            f->terminal_pid = parent;
        }
        return;
    }
    for (int depth = 0; parent > 1 && depth < 64; ++depth) {
        f->ancestors.push_back(parent);
        unsigned long up = 0;
        if (!parent_and_session(parent, &up, &session)) {
            break;
        }
        if (f->terminal_pid == 0 && session != own_session) {
            f->terminal_pid = parent;
        }
        parent = up;
    }
}

bool window_pid(Display* dpy, Window w, unsigned long* pid) {
    static Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                                 &count, &after, &data) == Success &&
              type == XA_CARDINAL && format == 32 && count == 1;
    if (ok) {
        *pid = *reinterpret_cast<unsigned long*>(data);  // format 32 comes as longs
    }
    if (data != nullptr) {
        XFree(data);
    }
    return ok;
}

bool has_property(Display* dpy, Window w, const char* name) {
    Atom atom = XInternAtom(dpy, name, True);
    if (atom == 0) {
        return false;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int r = XGetWindowProperty(dpy, w, atom, 0, 0, False, AnyPropertyType, &type, &format, &count,
                               &after, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return r == Success && type != 0;
}

// The machine names compared up to their first dot: "vm" and "vm.example" are one machine.
bool same_host(Display* dpy, Window w) {
    XTextProperty prop;
    if (XGetWMClientMachine(dpy, w, &prop) == 0 || prop.value == nullptr) {
        return true;  // not said: taken as this machine, as for every local client
    }
    std::string machine(reinterpret_cast<const char*>(prop.value), prop.nitems);
    XFree(prop.value);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string mine = host;
    auto short_name = [](const std::string& s) { return s.substr(0, s.find('.')); };
    return short_name(machine) == short_name(mine);
}

// The top-level client window that holds w: the nearest with WM_STATE (a window manager's
// mark), else the child of the root.
Window top_level(Display* dpy, Window w) {
    Window root = DefaultRootWindow(dpy);
    for (int depth = 0; w != 0 && w != root && depth < 32; ++depth) {
        if (has_property(dpy, w, "WM_STATE")) {
            return w;
        }
        std::vector<unsigned long> kids;
        unsigned long parent = 0;
        if (!x11::children_of(w, &kids, &parent)) {
            return 0;
        }
        if (parent == root) {
            return w;
        }
        w = parent;
    }
    return 0;
}

bool live(Display* dpy, Window w) {
    XWindowAttributes attrs;
    return w != 0 && XGetWindowAttributes(dpy, w, &attrs) != 0;
}

// Every window that names its process, without looking inside one that does.
void pid_windows(Display* dpy, ConsoleFacts* f) {
    std::deque<Window> queue;
    std::vector<unsigned long> kids;
    if (x11::children_of(DefaultRootWindow(dpy), &kids)) {
        queue.assign(kids.begin(), kids.end());
    }
    for (int seen = 0; !queue.empty() && seen < 4096; ++seen) {
        Window w = queue.front();
        queue.pop_front();
        unsigned long pid = 0;
        if (window_pid(dpy, w, &pid)) {
            XWindowAttributes attrs;
            bool mapped =
                XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state != IsUnmapped;
            f->windows.push_back({w, pid, mapped, same_host(dpy, w)});
            continue;
        }
        if (x11::children_of(w, &kids)) {
            queue.insert(queue.end(), kids.begin(), kids.end());
        }
    }
}

ConsoleFacts gather(Display* dpy) {
    ConsoleFacts f;
    read_ancestry(&f);
    const char* id = std::getenv("WINDOWID");
    if (id != nullptr && *id != '\0') {
        char* end = nullptr;
        unsigned long w = std::strtoul(id, &end, 0);
        if (end != id && *end == '\0' && live(dpy, w)) {
            f.windowid_live = true;
            f.windowid_top = top_level(dpy, w);
            if (f.windowid_top != 0 && window_pid(dpy, f.windowid_top, &f.windowid_pid)) {
                f.windowid_same_host = same_host(dpy, f.windowid_top);
            }
        }
    }
    if (choose_console_window(f).road == ConsoleRoad::windowid) {
        return f;  // the windows need not be searched
    }
    pid_windows(dpy, &f);
    return f;
}

}  // namespace

unsigned long console_window() {
    Display* dpy = x11::display();
    // A multiplexer's pane is no window: the window $WINDOWID names there is the outer
    // terminal's, which shows other panes too.
    if (dpy == nullptr || terminal_in_multiplexer()) {
        return 0;
    }
    static std::string asked_for;
    static bool asked = false;
    static unsigned long window = 0;
    const char* id = std::getenv("WINDOWID");
    std::string now = id != nullptr ? id : "";
    if (!asked || now != asked_for) {
        x11::clear_error();
        window = choose_console_window(gather(dpy)).window;
        asked = true;
        asked_for = now;
    }
    return window;
}

}  // namespace window
}  // namespace platform
