// Strokes on an X window: one graphics context per device context, freed with it; pens as
// round-capped solid lines of their width, colours converted for the window's own visual.
#include <algorithm>
#include <map>

#include "window/clip.h"
#include "window/painter.h"
#include "window/x11_display.h"

#ifdef HWTOOLS_HAVE_X11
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

// The pixel value of a COLORREF in the device context's visual.
unsigned long pixel_of(gdi::Dc* dc, COLORREF c) {
    Display* dpy = x11::display();
    Visual* v = static_cast<Visual*>(dc->visual);
    if (v != nullptr && (v->c_class == TrueColor || v->c_class == DirectColor)) {
        unsigned long p = channel(GetRValue(c), v->red_mask) |
                          channel(GetGValue(c), v->green_mask) |
                          channel(GetBValue(c), v->blue_mask);
        // Bits of the depth that no colour uses are alpha on ARGB windows: opaque.
        unsigned long all = dc->depth >= 32 ? ~0UL : ((1UL << dc->depth) - 1);
        return p | (all & ~(v->red_mask | v->green_mask | v->blue_mask) & 0xFFFFFFFFUL);
    }
    // Colour-mapped visuals: one shared read-only cell per colour, kept for the process.
    static std::map<std::pair<unsigned long, COLORREF>, unsigned long> cells;
    auto key = std::make_pair(dc->colormap, c);
    auto it = cells.find(key);
    if (it != cells.end()) {
        return it->second;
    }
    XColor colour;
    colour.red = static_cast<unsigned short>(GetRValue(c) * 257);
    colour.green = static_cast<unsigned short>(GetGValue(c) * 257);
    colour.blue = static_cast<unsigned short>(GetBValue(c) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    unsigned long p = XAllocColor(dpy, dc->colormap, &colour) != 0
                          ? colour.pixel
                          : (GetRValue(c) + GetGValue(c) + GetBValue(c) > 381
                                 ? WhitePixel(dpy, DefaultScreen(dpy))
                                 : BlackPixel(dpy, DefaultScreen(dpy)));
    cells[key] = p;
    return p;
}

GC gc_of(gdi::Dc* dc) {
    return static_cast<GC>(dc->gc);
}

// What painting on a window needs, asked of the server once per window: its visual, and one
// graphics context drawing through its children. Kept for the process, one per window painted.
struct Target {
    GC gc;
    Visual* visual;
    Colormap colormap;
    int depth;
};

std::map<Window, Target>& targets() {
    static auto* t = new std::map<Window, Target>();
    return *t;
}

Target* target_of(Display* dpy, Window w) {
    auto it = targets().find(w);
    if (it != targets().end()) {
        return &it->second;
    }
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, w, &attrs) == 0) {
        return nullptr;
    }
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    if (gc == nullptr) {
        return nullptr;
    }
    // The terminal draws its text in child windows: the strokes go over them.
    XSetSubwindowMode(dpy, gc, IncludeInferiors);
    Target t = {gc, attrs.visual, attrs.colormap, attrs.depth};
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
bool use_pen(gdi::Dc* dc) {
    const gdi::Pen* pen = dc->pen;
    if (pen->style == PS_NULL) {
        return false;
    }
    Display* dpy = x11::display();
    XSetForeground(dpy, gc_of(dc), pixel_of(dc, pen->colour));
    int style = pen->style == PS_SOLID ? LineSolid : LineOnOffDash;
    XSetLineAttributes(dpy, gc_of(dc),
                       static_cast<unsigned>(pen->width > 1 ? std::min(pen->width, 32767) : 0),
                       style, CapRound, JoinRound);
    if (style != LineSolid) {
        static const char dash[] = {6, 2};
        static const char dot[] = {1, 1};
        XSetDashes(dpy, gc_of(dc), 0, pen->style == PS_DOT ? dot : dash, 2);
    }
    return true;
}

}  // namespace

bool x_begin(gdi::Dc* dc, unsigned long window) {
    Display* dpy = x11::display();
    if (dpy == nullptr) {
        return false;
    }
    Window w = window != 0 ? window : DefaultRootWindow(dpy);
    Target* t = target_of(dpy, w);
    if (t == nullptr) {
        return false;
    }
    dc->window = w;
    dc->gc = t->gc;
    dc->visual = t->visual;
    dc->colormap = t->colormap;
    dc->depth = t->depth;
    x11::clear_error();
    return true;
}

// Within this range a stroke, pen width included, stays inside X's 16-bit coordinates.
const int x_lo = -16384, x_hi = 16383;

void x_line(gdi::Dc* dc, int x1, int y1, int x2, int y2) {
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (!clip_segment(&ax, &ay, &bx, &by, x_lo, x_hi) || !use_pen(dc)) {
        return;
    }
    XDrawLine(x11::display(), dc->window, gc_of(dc), static_cast<int>(ax), static_cast<int>(ay),
              static_cast<int>(bx), static_cast<int>(by));
}

// An ellipse whose box X cannot carry is left out rather than drawn wrapped around.
void x_ellipse(gdi::Dc* dc, int left, int top, int right, int bottom) {
    if (!box_within(left, top, right, bottom, x_lo, x_hi)) {
        return;
    }
    Display* dpy = x11::display();
    unsigned w = static_cast<unsigned>(right - left);
    unsigned h = static_cast<unsigned>(bottom - top);
    if (!dc->brush->hollow) {
        XSetForeground(dpy, gc_of(dc), pixel_of(dc, dc->brush->colour));
        XFillArc(dpy, dc->window, gc_of(dc), left, top, w, h, 0, 360 * 64);
    }
    if (use_pen(dc)) {
        XDrawArc(dpy, dc->window, gc_of(dc), left, top, w, h, 0, 360 * 64);
    }
}

void x_end(gdi::Dc* dc) {
    Display* dpy = x11::display();
    // The strokes are on the screen, not in a buffer, when the device context is given back.
    XSync(dpy, False);
    if (x11::had_error()) {
        forget_target(dpy, dc->window);  // gone, or not the window it was: ask again next time
    }
    dc->gc = nullptr;
}

}  // namespace paint
}  // namespace platform

#else

namespace platform {
namespace paint {
bool x_begin(gdi::Dc*, unsigned long) {
    return false;
}
void x_line(gdi::Dc*, int, int, int, int) {}
void x_ellipse(gdi::Dc*, int, int, int, int) {}
void x_end(gdi::Dc*) {}
}  // namespace paint
}  // namespace platform

#endif
