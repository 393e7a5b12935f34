// Windows are X windows: the console's known to the layer, others found by title anywhere in
// the tree, walked in XQueryTree's order, their class the class part of WM_CLASS.
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "window/console_window.h"
#include "x11/window_properties.h"
#include "win32.h"
#include "system/handles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window window_of(HWND h) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(h));
}
HWND handle_of(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

// Every window on the display, top-level windows first, then a level deeper, and so on, so
// that a window manager's frames do not hide the terminal that they hold.
HWND search(Display* dpy, LPCSTR class_name, LPCSTR title) {
    std::deque<Window> queue;
    std::vector<Window> kids;
    if (platform::x11::children_of(DefaultRootWindow(dpy), &kids)) {
        queue.assign(kids.rbegin(), kids.rend());  // topmost first
    }
    while (!queue.empty()) {
        Window w = queue.front();
        queue.pop_front();
        std::string text;
        bool match = title == nullptr || (platform::x11::window_title(w, &text) && text == title);
        if (match && class_name != nullptr) {
            match = platform::x11::class_of(w, &text) && text == class_name;
        }
        if (match) {
            return handle_of(w);
        }
        if (platform::x11::children_of(w, &kids)) {
            queue.insert(queue.end(), kids.rbegin(), kids.rend());
        }
    }
    return nullptr;
}

// How long a lookup by the console's own title waits for the terminal to put that title on
// its window: terminals take a few tens of milliseconds (GNOME Terminal up to about 40).
const int title_wait_ms = 60;

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// The console's own title names the console's window, where the layer knows that window
// without the title (a terminal may never show the title it was given); otherwise the window
// that bears it, waited for a moment, as the title travels through the terminal first.
extern "C" HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
    Display* dpy = platform::x11::display();
    if (dpy == nullptr) {
        return platform::system::fail_with(ERROR_FILE_NOT_FOUND, nullptr);
    }
    bool console_title = platform::window::is_console_title(title);
    if (console_title) {
        Window w = platform::window::console_window();
        std::string cls;
        if (w != 0 &&
            (class_name == nullptr || (platform::x11::class_of(w, &cls) && cls == class_name))) {
            return handle_of(w);
        }
    }
    HWND found = search(dpy, class_name, title);
    for (long long deadline = now_ms() + title_wait_ms;
         found == nullptr && console_title && now_ms() < deadline;) {
        struct timespec pause = {0, 3 * 1000000};
        nanosleep(&pause, nullptr);
        found = search(dpy, class_name, title);
    }
    if (found == nullptr) {
        platform::system::fail_with(ERROR_FILE_NOT_FOUND);
    } else if (console_title) {
        platform::window::console_window_found_by_title(window_of(found));
    }
    return found;
}

extern "C" HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    Display* dpy = platform::x11::display();
    Window w = window_of(hwnd);
    if (dpy == nullptr || w == 0) {
        return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
    std::vector<Window> list;
    if (cmd == GW_CHILD) {
        if (!platform::x11::children_of(w, &list) || list.empty()) {
            return nullptr;
        }
        return handle_of(list.front());
    }
    if (cmd == GW_OWNER) {
        Window owner = 0;
        if (XGetTransientForHint(dpy, w, &owner) == 0) {
            return nullptr;
        }
        return handle_of(owner);
    }
    Window parent = 0;
    std::vector<Window> mine;
    if (!platform::x11::children_of(w, &mine, &parent) || parent == 0 ||
        !platform::x11::children_of(parent, &list) || list.empty()) {
        return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
    size_t at = 0;
    while (at < list.size() && list[at] != w) {
        ++at;
    }
    switch (cmd) {
        case GW_HWNDFIRST:
            return handle_of(list.front());
        case GW_HWNDLAST:
            return handle_of(list.back());
        case GW_HWNDNEXT:
            return at + 1 < list.size() ? handle_of(list[at + 1]) : nullptr;
        case GW_HWNDPREV:
            return at > 0 && at < list.size() ? handle_of(list[at - 1]) : nullptr;
        default:
            return platform::system::fail_with(ERROR_INVALID_PARAMETER, nullptr);
    }
}

extern "C" int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Display* dpy = platform::x11::display();
    std::string name;
    if (dpy == nullptr || hwnd == nullptr || buffer == nullptr || size <= 0 ||
        !platform::x11::class_of(window_of(hwnd), &name)) {
        return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, 0);
    }
    size_t n = std::min(name.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
