// The text area of the terminal's window, from the text window $WINDOWID names and the text's
// size as the terminal reports it.
#include "window/text_area.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "window/terminal_link.h"
#include "x11/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace window {
namespace {

// The terminal's answers to the cell size and text area reports, among what it was asked
// about itself, taken once for the process (the first stroke is drawn before the program
// waits for input; a measure made again later, inside a wait, must not read the terminal).
const TerminalReport& size_answers() {
    static bool taken = false;
    static TerminalReport report;
    if (!taken) {
        taken = true;
        report = terminal_answers();
    }
    return report;
}

// The text's size in pixels: its cells, of the size the terminal tells (its answers, the
// resize increments its window `top` asks for, the terminal device's pixels), times its
// columns and rows.
bool text_size(Window top, int* width, int* height) {
    int cols = 0, rows = 0;
    const TerminalReport& answers = size_answers();
    CellClues clues = {answers.cell_width,
                       answers.cell_height,
                       answers.text_width,
                       answers.text_height,
                       0,
                       0,
                       0,
                       0};
    if (!terminal_size(&cols, &rows, &clues.device_width, &clues.device_height)) {
        return false;
    }
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(x11::display(), top, &hints, &supplied) != 0 &&
        (hints.flags & PResizeInc) != 0) {
        clues.increment_width = hints.width_inc;
        clues.increment_height = hints.height_inc;
    }
    int cw = 0, ch = 0;
    if (!cell_size(clues, cols, rows, &cw, &ch)) {
        return false;
    }
    *width = cw * cols;
    *height = ch * rows;
    return true;
}

// The window that holds the text: $WINDOWID when it names one inside `top`, else the largest
// mapped child of `top` (xterm's text window beside its scroll bar); 0 when `top` has none.
Window text_window(Display* dpy, Window top) {
    const char* id = std::getenv("WINDOWID");
    if (id != nullptr && *id != '\0') {
        char* end = nullptr;
        unsigned long w = std::strtoul(id, &end, 0);
        for (int depth = 0; end != id && *end == '\0' && w != 0 && w != top && depth < 32;
             ++depth) {
            std::vector<unsigned long> kids;
            unsigned long parent = 0;
            if (!x11::children_of(w, &kids, &parent)) {
                break;
            }
            if (parent == top) {
                return static_cast<Window>(std::strtoul(id, nullptr, 0));
            }
            w = parent;
        }
    }
    std::vector<unsigned long> kids;
    XWindowAttributes whole;
    if (!x11::children_of(top, &kids) || XGetWindowAttributes(dpy, top, &whole) == 0) {
        return 0;
    }
    // A text window fills most of its window; a toolkit's helper window is no text window.
    Window best = 0;
    long best_area = static_cast<long>(whole.width) * whole.height / 2;
    for (unsigned long k : kids) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, k, &a) != 0 && a.map_state == IsViewable &&
            static_cast<long>(a.width) * a.height > best_area) {
            best = k;
            best_area = static_cast<long>(a.width) * a.height;
        }
    }
    return best;
}

// What the text window's own children (a scroll bar along one edge) take of it: the part left,
// in the text window's coordinates. A bar may stop short of the far edge by less than a cell
// (`cell` pixels): xterm's scroll bar is as tall as its text and borders, not its window.
void leave_out_bars(Window text, int cell_width, int cell_height, int* x, int* y, int* width,
                    int* height) {
    Display* dpy = x11::display();
    std::vector<unsigned long> kids;
    if (!x11::children_of(text, &kids)) {
        return;
    }
    int left = 0, top = 0, right = *width, bottom = *height;
    for (unsigned long k : kids) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, k, &a) == 0 || a.map_state != IsViewable) {
            continue;
        }
        int x0 = a.x, y0 = a.y;
        int x1 = a.x + a.width + 2 * a.border_width, y1 = a.y + a.height + 2 * a.border_width;
        bool full_height = y0 <= 0 && y1 > *height - cell_height;
        bool full_width = x0 <= 0 && x1 > *width - cell_width;
        if (full_height && x0 <= 0) {
            left = std::max(left, x1);
        } else if (full_height && x1 >= *width) {
            right = std::min(right, x0);
        } else if (full_width && y0 <= 0) {
            top = std::max(top, y1);
        } else if (full_width && y1 >= *height) {
            bottom = std::min(bottom, y0);
        }
    }
    if (right > left && bottom > top) {
        *x = left;
        *y = top;
        *width = right - left;
        *height = bottom - top;
    }
}

// The part of the window its toolkit says is opaque (_NET_WM_OPAQUE_REGION's first
// rectangle): inside a frame drawn by the window itself, without its shadows. The whole
// window where it says nothing, or nothing that lies inside it.
void opaque_part(Window top, const XWindowAttributes& attrs, int* x, int* y, int* w, int* h) {
    *x = 0;
    *y = 0;
    *w = attrs.width;
    *h = attrs.height;
    Display* dpy = x11::display();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, top, XInternAtom(dpy, "_NET_WM_OPAQUE_REGION", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && n == 4) {
        const long* r = reinterpret_cast<const long*>(data);
        if (r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && r[0] + r[2] <= attrs.width &&
            r[1] + r[3] <= attrs.height) {
            *x = static_cast<int>(r[0]);
            *y = static_cast<int>(r[1]);
            *w = static_cast<int>(r[2]);
            *h = static_cast<int>(r[3]);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
}

// One window for text, menus and bars (GNOME Terminal's, tilix's), inside the frame it may draw
// itself. Less than a cell to spare across is a padding, the same on every side of the text
// but the top; a cell or more is a scroll bar, on one side, the text at the frame's left edge
// (a padding there cannot be told from a scroll bar on the other side). A frame taller than its
// text by a cell or more holds more than the padding or the leftover of a window that is no
// whole number of cells: bars, above the text, which then ends at the frame's bottom, less the
// padding. Less than a cell to spare up and down, the text begins inside the padding at the
// frame's top, the leftover right and below.
bool one_window(Window top, int* x, int* y, int* width, int* height) {
    XWindowAttributes attrs;
    int w = 0, h = 0, cols = 0, rows = 0, px = 0, py = 0;
    if (XGetWindowAttributes(x11::display(), top, &attrs) == 0 ||
        !terminal_size(&cols, &rows, &px, &py) || cols <= 0 || rows <= 0 ||
        !text_size(top, &w, &h)) {
        return false;
    }
    int fx = 0, fy = 0, fw = 0, fh = 0;
    opaque_part(top, attrs, &fx, &fy, &fw, &fh);
    if (w > fw || h > fh) {
        return false;
    }
    const int cell_width = w / cols, cell_height = h / rows;
    if (fh - h < cell_height) {
        int pad = inner_border(fw, fh, w, h);
        *x = fx + pad;
        *y = fy + pad;
    } else {
        int pad = fw - w < cell_width ? (fw - w) / 2 : 0;
        *x = fx + pad;
        *y = fy + fh - h - pad;
    }
    *width = w;
    *height = h;
    return true;
}

bool measure(unsigned long top, int* x, int* y, int* width, int* height) {
    Display* dpy = x11::display();
    if (dpy == nullptr) {
        return false;
    }
    Window text = text_window(dpy, top);
    XWindowAttributes attrs;
    if (text == 0) {
        return one_window(top, x, y, width, height);
    }
    int tx = 0, ty = 0;
    Window child = 0;
    if (XGetWindowAttributes(dpy, text, &attrs) == 0 ||
        !XTranslateCoordinates(dpy, text, top, 0, 0, &tx, &ty, &child)) {
        return false;
    }
    int w = 0, h = 0, cols = 0, rows = 0, px = 0, py = 0;
    if (!text_size(top, &w, &h) || !terminal_size(&cols, &rows, &px, &py) || cols <= 0 ||
        rows <= 0) {
        return false;
    }
    int fx = 0, fy = 0, fw = attrs.width, fh = attrs.height;
    leave_out_bars(text, w / cols, h / rows, &fx, &fy, &fw, &fh);
    if (w > fw || h > fh) {
        return false;
    }
    int border = inner_border(fw, fh, w, h);
    // The window asks the window manager for sizes of whole cells beyond a base (xterm's: its
    // internal border on both sides, its scroll bar across): where that base fits the text
    // window's spare height, half of it is the border, whatever the window is left over.
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(dpy, top, &hints, &supplied) != 0 && (hints.flags & PBaseSize) != 0 &&
        hints.base_height >= 0 && hints.base_height % 2 == 0 && hints.base_height <= fh - h &&
        hints.base_height <= hints.base_width) {
        border = hints.base_height / 2;
    }
    *x = tx + fx + border;
    *y = ty + fy + border;
    *width = w;
    *height = h;
    return true;
}

struct Area {
    bool known;
    int x, y, width, height;
};

std::map<unsigned long, Area>& areas() {
    static auto* a = new std::map<unsigned long, Area>();
    return *a;
}

}  // namespace

// Measured once per window: asked again at every device context it would cost round trips to
// the server for each stroke.
bool text_area(unsigned long top, int* x, int* y, int* width, int* height) {
    auto it = areas().find(top);
    if (it == areas().end()) {
        Area a = {false, 0, 0, 0, 0};
        a.known = measure(top, &a.x, &a.y, &a.width, &a.height);
        it = areas().emplace(top, a).first;
    }
    if (!it->second.known) {
        return false;
    }
    *x = it->second.x;
    *y = it->second.y;
    *width = it->second.width;
    *height = it->second.height;
    return true;
}

void forget_text_area(unsigned long top) {
    areas().erase(top);
}

}  // namespace window
}  // namespace platform
