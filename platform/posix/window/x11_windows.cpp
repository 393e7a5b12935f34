// Windows are X windows: found by title anywhere in the tree, walked in XQueryTree's order,
// their class the class part of WM_CLASS.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "window/x11_display.h"
#include "win32.h"

#ifdef HWTOOLS_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace x11 {
namespace {

bool error_seen = false;

int ignore_errors(Display*, XErrorEvent*) {
    error_seen = true;
    return 0;
}

Window window_of(HWND h) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(h));
}
HWND handle_of(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

// The window's children bottom to top, as the server lists them; its parent in *parent.
bool children_of(Display* dpy, Window w, std::vector<Window>* kids, Window* parent = nullptr) {
    Window root = 0, up = 0;
    Window* list = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &up, &list, &n) == 0) {
        return false;
    }
    kids->assign(list, list + n);
    if (list != nullptr) {
        XFree(list);
    }
    if (parent != nullptr) {
        *parent = up;
    }
    return true;
}

bool text_property(Display* dpy, Window w, Atom property, std::string* out) {
    XTextProperty prop;
    if (XGetTextProperty(dpy, w, &prop, property) == 0) {
        return false;
    }
    bool ok = false;
    if (prop.value != nullptr) {
        static Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        if (prop.format == 8 && (prop.encoding == XA_STRING || prop.encoding == utf8)) {
            out->assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
            ok = true;
        } else {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) >= Success && count > 0) {
                out->assign(list[0]);
                ok = true;
            }
            if (list != nullptr) {
                XFreeStringList(list);
            }
        }
        XFree(prop.value);
    }
    return ok;
}

bool class_of(Display* dpy, Window w, std::string* out) {
    XClassHint hint;
    hint.res_name = nullptr;
    hint.res_class = nullptr;
    if (XGetClassHint(dpy, w, &hint) == 0) {
        return false;
    }
    bool ok = hint.res_class != nullptr;
    if (ok) {
        out->assign(hint.res_class);
    }
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return ok;
}

}  // namespace

_XDisplay* display() {
    static Display* dpy = [] {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            return static_cast<Display*>(nullptr);
        }
        Display* d = XOpenDisplay(name);
        if (d != nullptr) {
            XSetErrorHandler(ignore_errors);
        }
        return d;
    }();
    return dpy;
}

void clear_error() {
    error_seen = false;
}
bool had_error() {
    return error_seen;
}

bool window_title(unsigned long window, std::string* title) {
    Display* dpy = display();
    if (dpy == nullptr || window == 0) {
        return false;
    }
    static Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    return text_property(dpy, window, net_wm_name, title) ||
           text_property(dpy, window, XA_WM_NAME, title);
}

bool terminal_window_title(std::string* title) {
    Display* dpy = display();
    const char* id = std::getenv("WINDOWID");
    if (dpy == nullptr || id == nullptr || *id == '\0') {
        return false;
    }
    char* end = nullptr;
    unsigned long w = std::strtoul(id, &end, 0);
    if (end == id || *end != '\0') {
        return false;
    }
    // The terminal's text window is often a child of the window that bears the title.
    Window root = DefaultRootWindow(dpy);
    for (int depth = 0; w != 0 && w != root && depth < 16; ++depth) {
        if (window_title(w, title)) {
            return true;
        }
        std::vector<Window> kids;
        Window parent = 0;
        if (!children_of(dpy, w, &kids, &parent)) {
            return false;
        }
        w = parent;
    }
    return false;
}

}  // namespace x11
}  // namespace platform

// Every window on the display, top-level windows first, then a level deeper, and so on, so
// that a window manager's frames do not hide the terminal that they hold.
extern "C" HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
    Display* dpy = platform::x11::display();
    if (dpy == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::deque<Window> queue;
    std::vector<Window> kids;
    if (platform::x11::children_of(dpy, DefaultRootWindow(dpy), &kids)) {
        queue.assign(kids.rbegin(), kids.rend());  // topmost first
    }
    while (!queue.empty()) {
        Window w = queue.front();
        queue.pop_front();
        std::string text;
        bool match = title == nullptr || (platform::x11::window_title(w, &text) && text == title);
        if (match && class_name != nullptr) {
            match = platform::x11::class_of(dpy, w, &text) && text == class_name;
        }
        if (match) {
            return platform::x11::handle_of(w);
        }
        if (platform::x11::children_of(dpy, w, &kids)) {
            queue.insert(queue.end(), kids.rbegin(), kids.rend());
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

extern "C" HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    Display* dpy = platform::x11::display();
    Window w = platform::x11::window_of(hwnd);
    if (dpy == nullptr || w == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<Window> list;
    if (cmd == GW_CHILD) {
        if (!platform::x11::children_of(dpy, w, &list) || list.empty()) {
            return nullptr;
        }
        return platform::x11::handle_of(list.front());
    }
    if (cmd == GW_OWNER) {
        Window owner = 0;
        if (XGetTransientForHint(dpy, w, &owner) == 0) {
            return nullptr;
        }
        return platform::x11::handle_of(owner);
    }
    Window parent = 0;
    std::vector<Window> mine;
    if (!platform::x11::children_of(dpy, w, &mine, &parent) || parent == 0 ||
        !platform::x11::children_of(dpy, parent, &list) || list.empty()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    size_t at = 0;
    while (at < list.size() && list[at] != w) {
        ++at;
    }
    switch (cmd) {
        case GW_HWNDFIRST:
            return platform::x11::handle_of(list.front());
        case GW_HWNDLAST:
            return platform::x11::handle_of(list.back());
        case GW_HWNDNEXT:
            return at + 1 < list.size() ? platform::x11::handle_of(list[at + 1]) : nullptr;
        case GW_HWNDPREV:
            return at > 0 && at < list.size() ? platform::x11::handle_of(list[at - 1]) : nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

extern "C" int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Display* dpy = platform::x11::display();
    std::string name;
    if (dpy == nullptr || hwnd == nullptr || buffer == nullptr || size <= 0 ||
        !platform::x11::class_of(dpy, platform::x11::window_of(hwnd), &name)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    size_t n = std::min(name.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

#else  // no Xlib: there are no windows to find

namespace platform {
namespace x11 {
_XDisplay* display() {
    return nullptr;
}
bool window_title(unsigned long, std::string*) {
    return false;
}
bool terminal_window_title(std::string*) {
    return false;
}
}  // namespace x11
}  // namespace platform

extern "C" HWND WINAPI FindWindowA(LPCSTR, LPCSTR) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}
extern "C" HWND WINAPI GetWindow(HWND, UINT) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}
extern "C" int WINAPI GetClassNameA(HWND, LPSTR, int) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}
#endif
