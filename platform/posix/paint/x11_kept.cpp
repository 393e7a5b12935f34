// X drawing kept on the terminal's window while the program runs: every stroke is drawn through
// the X row and a copy of it kept; when the X server reports damage to the window (the Damage
// extension), the kept strokes are drawn again over what the terminal repainted. No thread:
// the repair runs while the console waits for input, which is when a program like the picture
// sits showing it.
#include <deque>
#include <map>
#include <vector>

#include "paint/painter.h"
#include "x11/window_properties.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace platform {
namespace paint {
namespace {

struct Kept {
    unsigned long window;
    bool ellipse;
    int a, b, c, d;
    Pen pen;
    Brush brush;
};

// The newest strokes only: the cost of a repair and the memory kept stay bounded however long
// the program draws.
const size_t most_kept = 1024;
std::deque<Kept> kept;

// The windows watched for damage: the painted window and its descendants (a terminal draws its
// text in child windows), a few windows each.
const size_t most_windows = 8, most_damages = 32;
struct Watched {
    unsigned long window;
    std::vector<Damage> damages;
};
std::vector<Watched> watched;
int damage_event = -1;
bool damaged = false;
// The first request after a repair's own drawing: a report the server made before it had
// handled that request is of the damage the repair forgot (the repair's own strokes among
// it); one made after is new damage, to be answered by another repair.
unsigned long forgotten_before = 0;

// A repaint that lands between a repair and the forgetting of the damage it caused goes
// unreported: each reported damage is followed by a few more repairs, the last a second on.
const DWORD follow_up_ms[] = {30, 100, 300, 1000};
const int follow_ups = sizeof follow_up_ms / sizeof follow_up_ms[0];
int follow_ups_done = follow_ups;
DWORD last_repair = 0;

// The window each device context of this row paints, from GetDC to ReleaseDC.
std::map<const Dc*, unsigned long> painting;

bool on_damage(XEvent* event) {
    if (damage_event >= 0 && event->type == damage_event + XDamageNotify) {
        if (event->xany.serial >= forgotten_before) {
            damaged = true;
        }
        return true;
    }
    return false;
}

void add_damages(Display* dpy, Window w, int depth, std::vector<Damage>* out) {
    if (out->size() >= most_damages) {
        return;
    }
    out->push_back(XDamageCreate(dpy, w, XDamageReportNonEmpty));
    std::vector<unsigned long> kids;
    if (depth < 3 && x11::children_of(w, &kids)) {
        for (unsigned long kid : kids) {
            add_damages(dpy, kid, depth + 1, out);
        }
    }
}

void watch(Display* dpy, unsigned long window) {
    for (const Watched& w : watched) {
        if (w.window == window) {
            return;
        }
    }
    if (watched.size() >= most_windows) {
        return;
    }
    if (damage_event < 0) {
        int error_base = 0;
        if (!XDamageQueryExtension(dpy, &damage_event, &error_base)) {
            damage_event = -1;
            return;  // no damage reports: the strokes stay as the terminal leaves them
        }
        x11::on_event(on_damage);
    }
    Watched w{window, {}};
    add_damages(dpy, window, 0, &w.damages);
    watched.push_back(w);
    XFlush(dpy);
    watch_x_while_waiting(ConnectionNumber(dpy));
}

// Every kept stroke again, in the order drawn, one device context per run of strokes on the
// same window. The server is never grabbed: a program stopped in the middle (Ctrl+Z, a
// debugger) or slowed by its terminal holds up no other client of the display. The strokes
// go in one batch, which the server mostly handles in one go.
void draw_all_again() {
    size_t i = 0;
    while (i < kept.size()) {
        Dc dc{};
        Pen pen = kept[i].pen;
        Brush brush = kept[i].brush;
        dc.pen = &pen;
        dc.brush = &brush;
        unsigned long window = kept[i].window;
        bool ready = x_window.begin(&dc, window);
        for (; i < kept.size() && kept[i].window == window; ++i) {
            const Kept& k = kept[i];
            if (!ready) {
                continue;
            }
            pen = k.pen;
            brush = k.brush;
            if (k.ellipse) {
                x_window.ellipse(&dc, k.a, k.b, k.c, k.d);
            } else {
                x_window.line(&dc, k.a, k.b, k.c, k.d);
            }
        }
        if (ready) {
            x_window.end(&dc);
        }
    }
}

// A window that changed size (or whose terminal did) has its strokes' place measured again,
// and the whole picture drawn again in it, not cut where the old size ended.
bool any_resized() {
    bool resized = false;
    for (const Watched& w : watched) {
        resized = x_window_resized(w.window) || resized;
    }
    return resized;
}

bool serves(unsigned long window) {
    // The screen is not kept: only a terminal's own window is.
    return window != 0 && x_window.serves(window);
}

bool begin(Dc* dc, unsigned long window) {
    if (!x_window.begin(dc, window)) {
        return false;
    }
    painting[dc] = window;
    watch(static_cast<Display*>(x11::display()), window);
    return true;
}

void keep(const Dc* dc, bool ellipse, int a, int b, int c, int d) {
    auto it = painting.find(dc);
    if (it == painting.end() || damage_event < 0) {
        return;
    }
    if (kept.size() >= most_kept) {
        kept.pop_front();
    }
    kept.push_back({it->second, ellipse, a, b, c, d, *dc->pen, *dc->brush});
}

void line(Dc* dc, int x1, int y1, int x2, int y2) {
    x_window.line(dc, x1, y1, x2, y2);
    keep(dc, false, x1, y1, x2, y2);
}

void ellipse(Dc* dc, int left, int top, int right, int bottom) {
    x_window.ellipse(dc, left, top, right, bottom);
    keep(dc, true, left, top, right, bottom);
}

void end(Dc* dc) {
    x_window.end(dc);
    painting.erase(dc);
}

void flush() {
    x_window.flush();
}

}  // namespace

// Damage reported since the last repair, or a follow-up due: every kept stroke again, then the
// damage that the repair itself caused is forgotten, so that it does not call for another.
// A report of damage done after that is kept for the next repair, however it was read, so
// that every report is answered for as long as the program runs: the damage objects report
// again only once their damage has been forgotten, which every repair does.
int repair_damage() {
    Display* dpy = static_cast<Display*>(x11::display());
    if (dpy == nullptr || damage_event < 0) {
        return -1;
    }
    x11::dispatch_pending();
    DWORD now = GetTickCount();
    bool due =
        follow_ups_done < follow_ups &&
        now - last_repair >= follow_up_ms[follow_ups_done] -
                                 (follow_ups_done > 0 ? follow_up_ms[follow_ups_done - 1] : 0);
    if (damaged || due) {
        follow_ups_done = damaged ? 0 : follow_ups_done + 1;
        damaged = false;
        if (any_resized()) {
            follow_ups_done = 0;
        }
        draw_all_again();
        forgotten_before = NextRequest(dpy);
        for (const Watched& w : watched) {
            for (Damage d : w.damages) {
                XDamageSubtract(dpy, d, None, None);
            }
        }
        XSync(dpy, False);
        x11::dispatch_pending();
        now = GetTickCount();
        last_repair = now;
    }
    if (damaged) {
        return 0;
    }
    if (follow_ups_done >= follow_ups) {
        return -1;
    }
    DWORD gap = follow_up_ms[follow_ups_done] -
                (follow_ups_done > 0 ? follow_up_ms[follow_ups_done - 1] : 0);
    DWORD spent = now - last_repair;
    return spent >= gap ? 0 : static_cast<int>(gap - spent);
}

const Painter x_window_kept = {"x-window-kept", serves, begin, line, ellipse, end, flush};

}  // namespace paint
}  // namespace platform
