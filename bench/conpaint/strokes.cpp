// Times the picture program's parts in the terminal it runs in, and counts what strokes leave
// behind. `bench_conpaint_strokes picture`: the lookup (with its 40 ms pause) and the 44
// strokes, each until the X server has them. `bench_conpaint_strokes leaks N`: N strokes in
// a loop, then the growth of open descriptors, resident memory, the layer's live objects and
// (with the X-Resource extension) the X resources held by this client.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>

#include "conpaint.h"
#include "paint/gdi_objects.h"
#include "x11/window_properties.h"

#if HWTOOLS_HAVE_XRES
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#endif

namespace {

double now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

long resident_kb() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return -1;
    }
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) {
        resident = -1;
    }
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The X resources this client holds, of every type; -1 when they cannot be counted.
long x_resources() {
#if HWTOOLS_HAVE_XRES
    Display* dpy = platform::x11::display();
    if (dpy == nullptr) {
        return -1;
    }
    // A resource of our own names this client to the server.
    Pixmap probe = XCreatePixmap(dpy, DefaultRootWindow(dpy), 1, 1, 1);
    XSync(dpy, False);
    int types = 0;
    XResType* list = nullptr;
    long total = -1;
    if (XResQueryClientResources(dpy, probe, &types, &list) != 0) {
        total = 0;
        for (int i = 0; i < types; ++i) {
            total += list[i].count;
        }
        XFree(list);
    }
    XFreePixmap(dpy, probe);
    XSync(dpy, False);
    return total;
#else
    return -1;
#endif
}

void stroke(int i) {
    if (i % 2 == 0) {
        draw_line(console_window, i % 600, 10, 600 - i % 600, 300, RGB(i % 256, 80, 200), NULL);
    } else {
        draw_circle(console_window, 320, 160, 5 + i % 100, RGB(20, i % 256, 90), i % 4 == 1, NULL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "picture";
    double t0 = now_ms();
    console_window = find_console_window();
    double t1 = now_ms();
    if (strcmp(mode, "picture") == 0) {
        paint_picture();
        double t2 = now_ms();
        printf("window %d lookup_ms %.3f strokes_ms %.3f\n", console_window != NULL, t1 - t0,
               t2 - t1);
        return 0;
    }
    long n = argc > 2 ? atol(argv[2]) : 10000;
    // A first round as long as the measured one warms up the layer's one-time set-up (display,
    // caches) and the allocator's pools, so that what grows afterwards grows per stroke.
    for (long i = 0; i < n; ++i) {
        stroke(static_cast<int>(i));
    }
    int fds = open_fds();
    long kb = resident_kb();
    int live = platform::paint::live_count();
    long xres = x_resources();
    double t2 = now_ms();
    for (long i = 0; i < n; ++i) {
        stroke(static_cast<int>(i));
    }
    double t3 = now_ms();
    printf("window %d strokes %ld ms %.3f fds %d kb %ld live %d xres %ld\n", console_window != NULL,
           n, t3 - t2, open_fds() - fds, resident_kb() - kb, platform::paint::live_count() - live,
           xres < 0 ? -1 : x_resources() - xres);
    return 0;
}
