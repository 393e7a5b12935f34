// The road on one of the machine's own virtual consoles: the console's screen is the Linux
// framebuffer (/dev/fb0) where there is one that the user may open, and strokes are written
// into its pixels, the console's top-left at the window's origin, in the framebuffer's own
// pixel layout (16, 24 or 32 bits, as its variable screen information says). A copy of them is
// kept, and while the program waits they are written again wherever the console has drawn
// over them: its whole screen when it is shown again after another console (a VT switch), its
// text. With the VGA text console (no framebuffer), without permission, or while another
// console is shown, nothing is drawn; nothing is ever written to the terminal.
#include <fcntl.h>
#include <linux/fb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "console/terminal.h"
#include "paint/painter.h"
#include "paint/pixel_strokes.h"

namespace platform {
namespace paint {
namespace {

struct Screen {
    bool tried = false;
    unsigned char* memory = nullptr;  // the framebuffer, mapped
    size_t size = 0;
    unsigned line_length = 0;
    unsigned width = 0, height = 0;  // the visible part
    unsigned x_offset = 0, y_offset = 0;
    pixels::Layout layout = {};
    int console = 0;
};

Screen screen;

void open_screen() {
    screen.tried = true;
    screen.console = console::virtual_console_number();
    if (screen.console == 0) {
        return;
    }
    int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct fb_fix_screeninfo fix;
    struct fb_var_screeninfo var;
    memset(&fix, 0, sizeof fix);
    memset(&var, 0, sizeof var);
    const bool known =
        ioctl(fd, FBIOGET_FSCREENINFO, &fix) == 0 && ioctl(fd, FBIOGET_VSCREENINFO, &var) == 0 &&
        fix.type == FB_TYPE_PACKED_PIXELS &&
        (fix.visual == FB_VISUAL_TRUECOLOR || fix.visual == FB_VISUAL_DIRECTCOLOR) &&
        (var.bits_per_pixel == 16 || var.bits_per_pixel == 24 || var.bits_per_pixel == 32) &&
        fix.smem_len > 0;
    if (known) {
        void* m = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m != MAP_FAILED) {
            screen.memory = static_cast<unsigned char*>(m);
            screen.size = fix.smem_len;
            screen.line_length = fix.line_length;
            screen.width = var.xres;
            screen.height = var.yres;
            screen.x_offset = var.xoffset;
            screen.y_offset = var.yoffset;
            screen.layout = {var.bits_per_pixel,
                             {var.red.offset, var.red.length},
                             {var.green.offset, var.green.length},
                             {var.blue.offset, var.blue.length}};
        }
    }
    close(fd);  // the mapping stays for the life of the process
}

// Where a stroke's pixels go, and in which value.
struct Paint {
    uint32_t value;
};

void plot(void* context, int x, int y) {
    const Paint* p = static_cast<const Paint*>(context);
    const unsigned bytes = screen.layout.bits_per_pixel / 8;
    const size_t at = static_cast<size_t>(y + screen.y_offset) * screen.line_length +
                      static_cast<size_t>(x + screen.x_offset) * bytes;
    if (at + bytes > screen.size) {
        return;
    }
    for (unsigned i = 0; i < bytes; ++i) {
        screen.memory[at + i] = static_cast<unsigned char>(p->value >> (8 * i));
    }
}

// Only while this process's console is the one shown, and only on its pixels.
bool drawable() {
    return screen.memory != nullptr && console::virtual_console_in_front(screen.console);
}

pixels::Target target(Paint* paint) {
    return {static_cast<int>(screen.width), static_cast<int>(screen.height), plot, paint};
}

bool serves(unsigned long) {
    // Every window of a virtual console is that console's screen: there is no other.
    if (!screen.tried) {
        open_screen();
    }
    return screen.console != 0;
}

bool begin(Dc*, unsigned long) {
    if (screen.memory != nullptr) {
        join_console_waits();  // to write the strokes again when the console is shown again
    }
    return true;
}

void draw_line(const Pen& pen, int x1, int y1, int x2, int y2) {
    if (pen.style == PS_NULL) {
        return;
    }
    Paint paint = {pixels::pack(pen.colour, screen.layout)};
    pixels::segment(target(&paint), x1, y1, x2, y2, pen.width);
}

void draw_ellipse(const Pen& pen, const Brush& brush, int left, int top, int right, int bottom) {
    Paint outline = {pixels::pack(pen.colour, screen.layout)};
    Paint fill = {pixels::pack(brush.colour, screen.layout)};
    pixels::Target inside = target(&fill);
    pixels::ellipse(target(&outline), left, top, right, bottom,
                    pen.style == PS_NULL ? 0 : pen.width, brush.hollow ? nullptr : &inside);
}

// The strokes drawn so far, the newest only: the cost of writing them again and the memory
// kept stay bounded however long the program draws.
struct Kept {
    bool ellipse;
    int a, b, c, d;
    Pen pen;
    Brush brush;
};
const size_t most_kept = 1024;
std::deque<Kept> kept;
// Pixels of the strokes as they were once drawn, looked at again while the program waits:
// where one is no longer what it was, the console has drawn over the picture (its text, or
// its whole screen when it is shown again after another console).
struct Sample {
    int x, y;
    uint32_t value;
};
std::vector<Sample> samples;
bool sampled = false;

void keep(const Kept& k) {
    if (kept.size() >= most_kept) {
        kept.pop_front();
    }
    kept.push_back(k);
    sampled = false;
}

// The pixel's value as the framebuffer holds it; 0 off the screen.
uint32_t value_at(int x, int y) {
    const unsigned bytes = screen.layout.bits_per_pixel / 8;
    const size_t at = static_cast<size_t>(y + screen.y_offset) * screen.line_length +
                      static_cast<size_t>(x + screen.x_offset) * bytes;
    uint32_t v = 0;
    if (x < 0 || y < 0 || x >= static_cast<int>(screen.width) ||
        y >= static_cast<int>(screen.height) || at + bytes > screen.size) {
        return 0;
    }
    for (unsigned i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(screen.memory[at + i]) << (8 * i);
    }
    return v;
}

// A few points on each stroke (a line's ends and middle, an ellipse's outline at its four
// extremes), with the values they hold now.
void take_samples() {
    samples.clear();
    for (const Kept& k : kept) {
        const int mx = (k.a + k.c) / 2, my = (k.b + k.d) / 2;
        const int line_points[][2] = {{k.a, k.b}, {k.c, k.d}, {mx, my}, {mx, my}};
        const int outline[][2] = {{mx, k.b}, {mx, k.d}, {k.a, my}, {k.c, my}};
        for (const auto& p : k.ellipse ? outline : line_points) {
            samples.push_back({p[0], p[1], value_at(p[0], p[1])});
        }
    }
    sampled = true;
}

void line(Dc* dc, int x1, int y1, int x2, int y2) {
    if (screen.memory == nullptr) {
        return;
    }
    keep({false, x1, y1, x2, y2, *dc->pen, *dc->brush});
    if (drawable()) {
        draw_line(*dc->pen, x1, y1, x2, y2);
    }
}

void ellipse(Dc* dc, int left, int top, int right, int bottom) {
    if (screen.memory == nullptr) {
        return;
    }
    keep({true, left, top, right, bottom, *dc->pen, *dc->brush});
    if (drawable()) {
        draw_ellipse(*dc->pen, *dc->brush, left, top, right, bottom);
    }
}

void end(Dc*) {}
void flush() {}

}  // namespace

const Painter linux_framebuffer = {"linux-framebuffer", serves, begin, line, ellipse, end, flush};

// While the program waits, the picture is looked at now and then: where the console has drawn
// over it (shown again after another console, or its text changed), every stroke is written
// again.
int repair_framebuffer() {
    const int look_every_ms = 200;
    if (kept.empty()) {
        return -1;
    }
    if (!drawable()) {
        return look_every_ms;
    }
    if (!sampled) {
        take_samples();
        return look_every_ms;
    }
    bool drawn_over = false;
    for (const Sample& p : samples) {
        drawn_over = drawn_over || value_at(p.x, p.y) != p.value;
    }
    if (drawn_over) {
        for (const Kept& k : kept) {
            if (k.ellipse) {
                draw_ellipse(k.pen, k.brush, k.a, k.b, k.c, k.d);
            } else {
                draw_line(k.pen, k.a, k.b, k.c, k.d);
            }
        }
        take_samples();
    }
    return look_every_ms;
}

}  // namespace paint
}  // namespace platform
