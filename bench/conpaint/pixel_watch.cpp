// Times a picture from a program's start to its pixels on the screen: tells a shell waiting on
// a FIFO to start the program, then reads the window's pixels from the X server until the
// picture's two bands show, and prints the milliseconds that took.
//
//     bench_conpaint_pixel_watch FIFO WORD WINDOW [TIMEOUT_MS]
//
// WORD is the line written to the FIFO (what the shell is to run). The picture counts as shown
// once at least 1000 pixels are the top band's pure blue and 1000 the ground's pure green.
// Prints "ms N" and exits 0; exits 1 when the picture did not show within TIMEOUT_MS (5000).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if WATCH_DAMAGE
#include <X11/extensions/Xdamage.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The window's part of the screen, read from the root window: a window of another depth than
// the root's (a GL terminal's) cannot be read itself.
bool picture_shown(Display* dpy, Window w) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) == 0) {
        return false;
    }
    Window root = DefaultRootWindow(dpy), child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child);
    int right = std::min(x + a.width, DisplayWidth(dpy, DefaultScreen(dpy)));
    int bottom = std::min(y + a.height, DisplayHeight(dpy, DefaultScreen(dpy)));
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (right <= x || bottom <= y) {
        return false;
    }
    XImage* img = XGetImage(dpy, root, x, y, right - x, bottom - y, AllPlanes, ZPixmap);
    if (img == nullptr) {
        return false;
    }
    long blue = 0, green = 0;
    // A 32-bit image in this machine's byte order is read as it lies: XGetPixel's call per
    // pixel would make each look at the screen take several milliseconds, and the time is
    // only known to within one look.
    const unsigned probe = 1;
    bool native = img->bits_per_pixel == 32 &&
                  (img->byte_order == LSBFirst) == (*reinterpret_cast<const char*>(&probe) == 1);
    for (int row = 0; row < img->height; ++row) {
        const char* line = img->data + static_cast<long>(row) * img->bytes_per_line;
        for (int col = 0; col < img->width; ++col) {
            unsigned long p = 0;
            if (native) {
                uint32_t v;
                std::memcpy(&v, line + col * 4, 4);
                p = v & 0xFFFFFF;
            } else {
                p = XGetPixel(img, col, row) & 0xFFFFFF;
            }
            blue += p == 0x0000FF;
            green += p == 0x00FF00;
        }
    }
    XDestroyImage(img);
    return blue >= 1000 && green >= 1000;
}

#if WATCH_DAMAGE
// A damage object on the root window: the server reports drawing anywhere on the screen.
unsigned long watch_drawing(Display* dpy) {
    int event = 0, error = 0;
    if (!XDamageQueryExtension(dpy, &event, &error)) {
        return 0;
    }
    Damage damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
    XDamageSubtract(dpy, damage, None, None);
    XSync(dpy, False);
    return damage;
}

// Until the server reports drawing since the last look (at most 20 ms, in case some drawing
// goes unreported); the report is taken, so that the next drawing makes a new one.
void wait_for_drawing(Display* dpy, unsigned long damage) {
    if (damage == 0) {
        return;
    }
    XFlush(dpy);
    if (XPending(dpy) == 0) {
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 20);
    }
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    XDamageSubtract(dpy, damage, None, None);
}
#else
// Without the Damage extension the screen is looked at over and over.
unsigned long watch_drawing(Display*) {
    return 0;
}
void wait_for_drawing(Display*, unsigned long) {}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FIFO WORD WINDOW [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    Window w = std::strtoul(argv[3], nullptr, 0);
    double timeout = argc > 4 ? std::atof(argv[4]) : 5000;
    if (picture_shown(dpy, w)) {
        std::fprintf(stderr, "the picture shows before the start\n");
        return 2;
    }
    // The screen is looked at when the server reports drawing on it, not over and over: each
    // look is a large image read, and a server kept busy reading them would hold back the
    // requests of the program being timed.
    unsigned long damage = watch_drawing(dpy);
    int fd = open(argv[1], O_WRONLY);  // blocks until the shell waits on it
    if (fd < 0) {
        std::perror("fifo");
        return 2;
    }
    std::string line = std::string(argv[2]) + "\n";
    double start = now_ms();
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return 2;
    }
    close(fd);
    while (now_ms() - start < timeout) {
        if (picture_shown(dpy, w)) {
            std::printf("ms %.2f\n", now_ms() - start);
            return 0;
        }
        wait_for_drawing(dpy, damage);
    }
    return 1;
}
