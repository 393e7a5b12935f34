// The road on one of the machine's own virtual consoles: the console's screen is the Linux
// framebuffer (/dev/fb0) where there is one that the user may open, and strokes are written
// into its pixels, the console's top-left at the window's origin, in the framebuffer's own
// pixel layout (16, 24 or 32 bits, as its variable screen information says). They stay until
// the console redraws. With the VGA text console (no framebuffer), without permission, or
// while another console is shown, nothing is drawn; nothing is ever written to the terminal.
#include <fcntl.h>
#include <linux/fb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "console/virtual_console.h"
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
    return true;
}

void line(Dc* dc, int x1, int y1, int x2, int y2) {
    if (!drawable() || dc->pen->style == PS_NULL) {
        return;
    }
    Paint paint = {pixels::pack(dc->pen->colour, screen.layout)};
    pixels::segment(target(&paint), x1, y1, x2, y2, dc->pen->width);
}

void ellipse(Dc* dc, int left, int top, int right, int bottom) {
    if (!drawable()) {
        return;
    }
    Paint pen = {pixels::pack(dc->pen->colour, screen.layout)};
    Paint brush = {pixels::pack(dc->brush->colour, screen.layout)};
    pixels::Target inside = target(&brush);
    pixels::ellipse(target(&pen), left, top, right, bottom,
                    dc->pen->style == PS_NULL ? 0 : dc->pen->width,
                    dc->brush->hollow ? nullptr : &inside);
}

void end(Dc*) {}
void flush() {}

}  // namespace

const Painter linux_framebuffer = {"linux-framebuffer", serves, begin, line, ellipse, end, flush};

}  // namespace paint
}  // namespace platform
