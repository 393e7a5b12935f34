// The picture's strokes repeated many times through the real layer's raster painter: every
// picture comes out the same, nothing the strokes make outlives them, and open descriptors and
// resident memory stay flat from the first tenth of the run to its end.
//
//     HWTOOLS_SOAK_STROKES=100000 build/bin/soak_conpaint      (the default)
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "conpaint.h"
#include "paint/gdi_objects.h"
#include "paint/raster.h"

namespace {

const long strokes_per_picture = 44;

int open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

long resident_kb() {
    long pages = 0, resident = -1;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = -1;
        }
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string canvas_png(const std::string& path) {
    if (!platform::paint::raster::write_png(path.c_str())) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long strokes_wanted() {
    const char* v = getenv("HWTOOLS_SOAK_STROKES");
    long n = v != nullptr ? atol(v) : 0;
    return n > 0 ? n : 100000;
}

// Memory may move by a few pages as the allocator settles; what leaks per stroke would grow
// by far more than this over thousands of strokes.
long memory_slack_kb() {
#if defined(__SANITIZE_ADDRESS__)
    return 32 * 1024;  // freed blocks wait in the sanitizer's quarantine, kept small below
#else
    return 512;
#endif
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer holds freed memory back (256 MB by default), which would read as growth here;
// a smaller hold still catches a use soon after a free, and leaks are checked at exit as ever.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}
#endif

namespace {

TEST(ConpaintSoak, StrokesRepeatedPaintTheSameAndLeaveNothing) {
    platform::paint::raster::use_offscreen_canvas(640, 320);
    if (platform::paint::raster::width() == 0) {
        GTEST_SKIP() << "built without cairo";
    }
    char name[] = "/tmp/soak-conpaint-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = name;
    console_window = NULL;

    const long pictures = (strokes_wanted() + strokes_per_picture - 1) / strokes_per_picture;
    const int live_before = platform::paint::live_count();
    paint_picture();
    const std::string first = canvas_png(path);
    ASSERT_FALSE(first.empty());

    int fds_tenth = -1;
    long kb_tenth = -1;
    for (long p = 1; p < pictures; ++p) {
        paint_picture();
        ASSERT_EQ(platform::paint::live_count(), live_before) << "picture " << p;
        if (p == pictures / 10) {
            fds_tenth = open_fds();
            kb_tenth = resident_kb();
        }
    }
    const int fds_end = open_fds();
    const long kb_end = resident_kb();
    const std::string last = canvas_png(path);
    unlink(path.c_str());

    printf(
        "conpaint soak: %ld strokes (%ld pictures); open fds %d at a tenth, %d at the end; "
        "resident %ld kB at a tenth, %ld kB at the end\n",
        pictures * strokes_per_picture, pictures, fds_tenth, fds_end, kb_tenth, kb_end);
    EXPECT_EQ(last, first) << "the picture changed over the run";
    EXPECT_EQ(fds_end, fds_tenth);
    EXPECT_LE(kb_end - kb_tenth, memory_slack_kb());
}

}  // namespace
