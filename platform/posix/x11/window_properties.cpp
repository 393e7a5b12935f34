// What the layer reads from X windows: their titles, classes and places in the tree.
#include <cstdlib>
#include <string>
#include <vector>

#include "system/utf8.h"
#include "x11/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace x11 {
namespace {

bool text_property(Display* dpy, Window w, Atom property, std::string* out);

}  // namespace

bool children_of(unsigned long w, std::vector<unsigned long>* kids, unsigned long* parent) {
    Display* dpy = display();
    if (dpy == nullptr) {
        return false;
    }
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

namespace {

bool text_property(Display* dpy, Window w, Atom property, std::string* out) {
    XTextProperty prop;
    if (XGetTextProperty(dpy, w, &prop, property) == 0) {
        return false;
    }
    bool ok = false;
    if (prop.value != nullptr) {
        static Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        if (prop.format == 8 && prop.encoding == utf8) {
            out->assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
            ok = true;
        } else if (prop.format == 8 && prop.encoding == XA_STRING) {
            // STRING is ISO 8859-1, whose code points are its bytes.
            out->clear();
            for (unsigned long i = 0; i < prop.nitems; ++i) {
                platform::append_utf8(prop.value[i], out);
            }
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

}  // namespace

bool class_of(unsigned long w, std::string* out) {
    Display* dpy = display();
    if (dpy == nullptr) {
        return false;
    }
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

bool window_title(unsigned long window, std::string* title) {
    Display* dpy = display();
    if (dpy == nullptr || window == 0) {
        return false;
    }
    static Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    return text_property(dpy, window, net_wm_name, title) ||
           text_property(dpy, window, XA_WM_NAME, title);
}

bool terminal_window_title(std::string* title, unsigned long* window) {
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
            if (window != nullptr) {
                *window = w;
            }
            return true;
        }
        std::vector<Window> kids;
        Window parent = 0;
        if (!children_of(w, &kids, &parent)) {
            return false;
        }
        w = parent;
    }
    return false;
}

}  // namespace x11
}  // namespace platform
