// The X row of the painter table: strokes on an X window through one graphics context per
// window; pens as round-capped lines of their width, colours converted for the window's own
// visual.
#include <algorithm>
#include <map>

#include "paint/clip.h"
#include "window/console_window.h"
#include "paint/painter.h"
#include "window/terminal_link.h"
#include "window/text_area.h"
#include "x11/window_properties.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace paint {
namespace {

int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int mask_bits(unsigned long mask) {
    int b = 0;
    for (; mask != 0; mask >>= 1) {
        b += static_cast<int>(mask & 1);
    }
    return b;
}

unsigned long channel(unsigned value8, unsigned long mask) {
    int bits = mask_bits(mask);
    unsigned long v = bits >= 8 ? static_cast<unsigned long>(value8) << (bits - 8)
                                : static_cast<unsigned long>(value8) >> (8 - bits);
    return (v << mask_shift(mask)) & mask;
}

// What painting on a window needs, asked of the server once per window: its visual, and one
// graphics context drawing through its children. Kept for the process, one per window painted;
// a device context on the window points at it.
struct Target {
    Window window;
    GC gc;
    Visual* visual;
    Colormap colormap;
    int depth;
    int origin_x, origin_y;  // where the client area begins in the window
    // What the client area was measured from: the window's size and the terminal's.
    int width, height, cols, rows;
};

Target* target_of(Dc* dc) {
    return static_cast<Target*>(dc->road);
}

// The pixel value of a COLORREF in the target's visual.
unsigned long pixel_of(const Target* t, COLORREF c) {
    Display* dpy = x11::display();
    Visual* v = t->visual;
    if (v != nullptr && (v->c_class == TrueColor || v->c_class == DirectColor)) {
        unsigned long p = channel(GetRValue(c), v->red_mask) |
                          channel(GetGValue(c), v->green_mask) |
                          channel(GetBValue(c), v->blue_mask);
        // Bits of the depth that no colour uses are alpha on ARGB windows: opaque.
        unsigned long all = t->depth >= 32 ? ~0UL : ((1UL << t->depth) - 1);
        return p | (all & ~(v->red_mask | v->green_mask | v->blue_mask) & 0xFFFFFFFFUL);
    }
    // Colour-mapped visuals: one shared read-only cell per colour, kept for the process.
    static std::map<std::pair<unsigned long, COLORREF>, unsigned long> cells;
    auto key = std::make_pair(t->colormap, c);
    auto it = cells.find(key);
    if (it != cells.end()) {
        return it->second;
    }
    XColor colour;
    colour.red = static_cast<unsigned short>(GetRValue(c) * 257);
    colour.green = static_cast<unsigned short>(GetGValue(c) * 257);
    colour.blue = static_cast<unsigned short>(GetBValue(c) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    unsigned long p = XAllocColor(dpy, t->colormap, &colour) != 0
                          ? colour.pixel
                          : (GetRValue(c) + GetGValue(c) + GetBValue(c) > 381
                                 ? WhitePixel(dpy, DefaultScreen(dpy))
                                 : BlackPixel(dpy, DefaultScreen(dpy)));
    cells[key] = p;
    return p;
}

std::map<Window, Target>& targets() {
    static auto* t = new std::map<Window, Target>();
    return *t;
}

Target* find_target(Display* dpy, Window w) {
    auto it = targets().find(w);
    if (it != targets().end()) {
        return &it->second;
    }
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, w, &attrs) == 0) {
        return nullptr;
    }
    // The console's client area is the terminal's text: the strokes start where it begins
    // and stay inside it, off the terminal's borders, scroll bar and menus. Where that cannot
    // be told, nothing is painted: a guess would paint over the terminal's own bars.
    XRectangle text;
    int x = 0, y = 0, width = 0, height = 0, px = 0, py = 0;
    const bool console = window::is_console_window(w);
    if (console && !window::text_area(w, &x, &y, &width, &height)) {
        return nullptr;
    }
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    if (gc == nullptr) {
        return nullptr;
    }
    // The terminal draws its text in child windows: the strokes go over them.
    XSetSubwindowMode(dpy, gc, IncludeInferiors);
    Target t = {w, gc, attrs.visual, attrs.colormap, attrs.depth, 0, 0, attrs.width, attrs.height,
                0, 0};
    window::terminal_size(&t.cols, &t.rows, &px, &py);
    if (console) {
        t.origin_x = x;
        t.origin_y = y;
        text.x = static_cast<short>(x);
        text.y = static_cast<short>(y);
        text.width = static_cast<unsigned short>(width);
        text.height = static_cast<unsigned short>(height);
        XSetClipRectangles(dpy, gc, 0, 0, &text, 1, Unsorted);
    }
    return &(targets()[w] = t);
}

void forget_target(Display* dpy, Window w) {
    auto it = targets().find(w);
    if (it != targets().end()) {
        XFreeGC(dpy, it->second.gc);
        targets().erase(it);
    }
}

// Readies the pen; false for the null pen, which draws nothing.
bool use_pen(Dc* dc) {
    const Pen* pen = dc->pen;
    if (pen->style == PS_NULL) {
        return false;
    }
    Display* dpy = x11::display();
    const Target* t = target_of(dc);
    XSetForeground(dpy, t->gc, pixel_of(t, pen->colour));
    int style = pen->style == PS_SOLID ? LineSolid : LineOnOffDash;
    XSetLineAttributes(dpy, t->gc,
                       static_cast<unsigned>(pen->width > 1 ? std::min(pen->width, 32767) : 0),
                       style, CapRound, JoinRound);
    if (style != LineSolid) {
        static const char dash[] = {6, 2};
        static const char dot[] = {1, 1};
        XSetDashes(dpy, t->gc, 0, pen->style == PS_DOT ? dot : dash, 2);
    }
    return true;
}

// A window, on the display; the whole screen (no window) only when the terminal is itself an
// X window there: otherwise the screen may be somebody else's, or not what the user sees (a
// Wayland terminal with Xwayland's DISPLAY, ssh -X from a terminal that is no X window).
bool serves(unsigned long window) {
    return x11::display() != nullptr && (window != 0 || window::terminal_is_x_window());
}

bool begin(Dc* dc, unsigned long window) {
    Display* dpy = x11::display();
    if (dpy == nullptr) {
        return false;
    }
    Window w = window != 0 ? window : DefaultRootWindow(dpy);
    Target* t = find_target(dpy, w);
    if (t == nullptr) {
        return false;
    }
    dc->road = t;
    x11::clear_error();
    return true;
}

// Within this range a stroke, pen width included, stays inside X's 16-bit coordinates.
const int x_lo = -16384, x_hi = 16383;

void line(Dc* dc, int x1, int y1, int x2, int y2) {
    const Target* t = target_of(dc);
    double ax = static_cast<double>(x1) + t->origin_x, ay = static_cast<double>(y1) + t->origin_y;
    double bx = static_cast<double>(x2) + t->origin_x, by = static_cast<double>(y2) + t->origin_y;
    if (!clip_segment(&ax, &ay, &bx, &by, x_lo, x_hi) || !use_pen(dc)) {
        return;
    }
    XDrawLine(x11::display(), t->window, t->gc, static_cast<int>(ax), static_cast<int>(ay),
              static_cast<int>(bx), static_cast<int>(by));
}

// An ellipse whose box X cannot carry is left out rather than drawn wrapped around.
void ellipse(Dc* dc, int left, int top, int right, int bottom) {
    const Target* t = target_of(dc);
    if (!box_within(left, top, right, bottom, x_lo, x_hi - std::max(t->origin_x, t->origin_y))) {
        return;
    }
    left += t->origin_x;
    right += t->origin_x;
    top += t->origin_y;
    bottom += t->origin_y;
    Display* dpy = x11::display();
    unsigned w = static_cast<unsigned>(right - left);
    unsigned h = static_cast<unsigned>(bottom - top);
    if (!dc->brush->hollow) {
        XSetForeground(dpy, t->gc, pixel_of(t, dc->brush->colour));
        XFillArc(dpy, t->window, t->gc, left, top, w, h, 0, 360 * 64);
    }
    if (use_pen(dc)) {
        XDrawArc(dpy, t->window, t->gc, left, top, w, h, 0, 360 * 64);
    }
}

void end(Dc* dc) {
    Display* dpy = x11::display();
    // The strokes are on the screen, not in a buffer, when the device context is given back.
    XSync(dpy, False);
    if (x11::had_error()) {
        // Gone, or not the window it was: ask again next time.
        forget_target(dpy, target_of(dc)->window);
    }
    dc->road = nullptr;
}

void flush() {
    XFlush(x11::display());
}

}  // namespace

const Painter x_window = {"x-window", serves, begin, line, ellipse, end, flush};

bool x_window_resized(unsigned long window) {
    Display* dpy = x11::display();
    auto it = targets().find(window);
    if (dpy == nullptr || it == targets().end()) {
        return false;
    }
    XWindowAttributes attrs;
    int cols = 0, rows = 0, px = 0, py = 0;
    window::terminal_size(&cols, &rows, &px, &py);
    x11::clear_error();
    if (XGetWindowAttributes(dpy, window, &attrs) == 0) {
        return false;
    }
    const Target& t = it->second;
    if (attrs.width == t.width && attrs.height == t.height && cols == t.cols && rows == t.rows) {
        return false;
    }
    forget_target(dpy, window);
    window::forget_text_area(window);
    return true;
}

}  // namespace paint
}  // namespace platform
