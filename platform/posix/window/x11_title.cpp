// The terminal window's name properties, read and written back byte for byte.
#include "window/x11_title.h"

#include "window/console_window.h"
#include "x11/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {
namespace window {
namespace {

// Leaves *out in its default, absent state unless a value arrives: for a property the window
// lacks, Xlib still returns Success but sets the type to None (0), hence the second test.
void read_property(Display* dpy, Window w, Atom property, NameProperty* out) {
    *out = NameProperty();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // A title is text: a million 32-bit units is far beyond any a window bears.
    if (XGetWindowProperty(dpy, w, property, 0, 1L << 20, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        type != 0) {
        out->present = true;
        out->type = type;
        out->format = format;
        // Xlib hands over format 32 items as C longs, so three of them fill 24 bytes where a long
        // has 8; counting 4 bytes each would cut the value short.
        size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        out->bytes.assign(reinterpret_cast<const char*>(data), n * unit);
    }
    if (data != nullptr) {
        XFree(data);
    }
}

// The inverse of read_property: the bytes go back under their old type and format, and their
// number becomes an item count again, 24 / 8 = 3 for three 8-byte longs.
void write_property(Display* dpy, Window w, Atom property, const NameProperty& p) {
    // Writing an empty value instead would leave the window with a property it never had.
    if (!p.present) {
        XDeleteProperty(dpy, w, property);
        return;
    }
    size_t unit = p.format == 32 ? sizeof(long) : static_cast<size_t>(p.format / 8);
    XChangeProperty(dpy, w, property, p.type, p.format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(p.bytes.data()),
                    static_cast<int>(p.bytes.size() / unit));
}

}  // namespace

bool read_terminal_name(std::string* title, SavedName* saved) {
    unsigned long w = 0;
    Display* dpy = x11::display();
    if (dpy == nullptr) {
        return false;
    }
    if (!x11::terminal_window_title(title, &w)) {
        // No $WINDOWID to go by (or one of 0): the terminal's own window, found otherwise.
        w = console_window();
        if (w == 0 || !x11::window_title(w, title)) {
            return false;
        }
    }
    saved->window = w;
    read_property(dpy, w, XA_WM_NAME, &saved->name);
    read_property(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), &saved->net_name);
    return true;
}

bool bears_title(const SavedName& saved, const std::string& title) {
    std::string now;
    return saved.window != 0 && x11::window_title(saved.window, &now) && now == title;
}

bool name_as_saved(const SavedName& saved) {
    Display* dpy = x11::display();
    if (dpy == nullptr || saved.window == 0) {
        return true;
    }
    x11::clear_error();
    NameProperty name, net_name;
    read_property(dpy, saved.window, XA_WM_NAME, &name);
    read_property(dpy, saved.window, XInternAtom(dpy, "_NET_WM_NAME", False), &net_name);
    if (x11::had_error()) {
        return true;  // the window is gone
    }
    auto same = [](const NameProperty& a, const NameProperty& b) {
        return a.present == b.present &&
               (!a.present || (a.type == b.type && a.format == b.format && a.bytes == b.bytes));
    };
    return same(name, saved.name) && same(net_name, saved.net_name);
}

void put_back_name(const SavedName& saved) {
    Display* dpy = x11::display();
    if (dpy == nullptr || saved.window == 0) {
        return;
    }
    write_property(dpy, saved.window, XA_WM_NAME, saved.name);
    write_property(dpy, saved.window, XInternAtom(dpy, "_NET_WM_NAME", False), saved.net_name);
    XSync(dpy, False);
}

}  // namespace window
}  // namespace platform
