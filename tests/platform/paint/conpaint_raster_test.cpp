// The raster painter behind a device context when no X window is there: the picture's PNG
// checked pixel by pixel against the scene's geometry, and the GDI objects' rules.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "conpaint.h"
#include "expected_scene.h"
#include "paint/gdi_objects.h"
#include "paint/raster.h"

namespace {

// Draws through the GDI-style calls onto an offscreen canvas, writes it to a PNG and reads that
// back with cairo to check its pixels. For the whole picture the expected strokes become Shapes,
// and distance sorts each pixel into surely painted, surely clear or undecided. The RasterCanvas
// tests share a temporary file that SetUp makes and TearDown removes. The GdiObjects tests read no
// pixels: they go by return values and by the count of live objects, which must end where it
// began.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// One stroke of the scene as geometry: a segment, or a ring of radius r.
struct Shape {
    bool ring;
    double x1, y1, x2, y2;  // segment ends, or the centre and (x2) the radius
    Rgb colour;
};

// The order is the painting order and has to be kept: the picture test walks it from the back
// because later strokes cover earlier ones.
std::vector<Shape> scene() {
    std::vector<Shape> s;
    for (const expected_scene::Stroke& e : expected_scene::strokes())
        s.push_back(
            {e.circle, double(e.x1), double(e.y1), double(e.x2), double(e.y2), {e.r, e.g, e.b}});
    return s;
}

// How far a pixel's centre lies from the stroke's ideal line (a pen 2 wide reaches 1).
double distance(const Shape& s, double px, double py) {
    if (s.ring) {
        // Measured to the circle line, not to the disc: with centre (100, 100) and radius 50, the
        // point (100, 100) is 50 away, so the inside counts as clear.
        return std::fabs(std::hypot(px - s.x1, py - s.y1) - s.x2);
    }
    double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    double len2 = dx * dx + dy * dy;
    // t is where the pixel projects onto the segment, 0 at the first end and 1 at the second. A
    // segment of no length would divide by zero, so it is measured as a point.
    double t = len2 == 0 ? 0 : ((px - s.x1) * dx + (py - s.y1) * dy) / len2;
    // Beyond an end the distance runs to that end: for (0, 0) to (10, 0) the point (13, 4) has t
    // 1.3, cut to 1, and lies 5 away.
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

// Pixels between the two limits are not judged; the limits stay 0.4 inside and 0.45 outside the
// pen's edge at 1.
const double surely_in = 0.6;    // within the pen, whatever the rasteriser's rounding
const double surely_out = 1.45;  // beyond the pen's reach

// A canvas read back from a PNG file: un-premultiplied RGBA.
struct Png {
    cairo_surface_t* surface = nullptr;
    // cairo returns no null here: a missing or broken file gives a surface in an error state,
    // which ok() reports and which may still be destroyed.
    explicit Png(const std::string& path) {
        surface = cairo_image_surface_create_from_png(path.c_str());
    }
    ~Png() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // A row can be longer than width * 4 bytes, hence the stride. cairo's ARGB32 has alpha in the
    // top byte and colours multiplied by alpha, so they equal the plain colours only at alpha 255.
    uint32_t argb(int x, int y) const {
        const unsigned char* d = cairo_image_surface_get_data(surface);
        return *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(surface) +
                                                  x * 4);
    }
    int alpha(int x, int y) const { return static_cast<int>(argb(x, y) >> 24); }
    Rgb rgb(int x, int y) const {
        uint32_t p = argb(x, y);
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }
};

class RasterCanvas : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::paint::raster::use_offscreen_canvas(700, 320);
        if (platform::paint::raster::width() == 0) {
            GTEST_SKIP() << "built without cairo";
        }
        // mkstemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/conpaint-raster-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        // Set only once the file exists, so that after a skip or a failure above TearDown finds an
        // empty path and deletes nothing.
        path = name;
    }
    void TearDown() override {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
    std::string path;
};

TEST_F(RasterCanvas, PictureHasEachStrokesPixelsAndNothingElse) {
    console_window = NULL;
    paint_picture();
    ASSERT_TRUE(platform::paint::raster::write_png(path.c_str()));
    Png png(path);
    ASSERT_TRUE(png.ok());
    ASSERT_EQ(png.width(), 700);
    ASSERT_EQ(png.height(), 320);

    const std::vector<Shape> shapes = scene();
    int checked_painted = 0, checked_clear = 0, wrong = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            // Pixel (0, 0) covers 0 to 1 both ways, so its centre is (0.5, 0.5).
            double px = x + 0.5, py = y + 0.5;
            // The last stroke that surely covers the pixel decides, unless a later one may.
            int decided = -1;
            bool unsure = false;
            for (int k = static_cast<int>(shapes.size()) - 1; k >= 0; --k) {
                double d = distance(shapes[k], px, py);
                if (d <= surely_in) {
                    decided = k;
                    break;
                }
                // A pixel 0.3 from stroke 2 but 1.0 from stroke 5 is skipped, since the later
                // stroke may have covered it. With the distances swapped, stroke 5 decides at once
                // and stroke 2 is not looked at.
                if (d < surely_out) {
                    unsure = true;
                    break;
                }
            }
            if (unsure) {
                continue;
            }
            if (decided < 0) {
                ++checked_clear;
                // The increment comes after the &&, so each wrong pixel is counted and no right
                // one. Both branches share the counter: messages stop after ten, the total does
                // not.
                if (png.alpha(x, y) != 0 && wrong++ < 10) {
                    ADD_FAILURE() << "painted at (" << x << ", " << y << ") far from every stroke";
                }
                continue;
            }
            ++checked_painted;
            const Rgb want = shapes[decided].colour;
            const Rgb got = png.rgb(x, y);
            if ((png.alpha(x, y) != 255 || !(got == want)) && wrong++ < 10) {
                ADD_FAILURE() << "(" << x << ", " << y << ") of stroke " << decided + 1
                              << ": alpha " << png.alpha(x, y) << " rgb " << got.r << "," << got.g
                              << "," << got.b << " want " << want.r << "," << want.g << ","
                              << want.b;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The checks covered the strokes and the space between them, not a handful of pixels.
    EXPECT_GT(checked_painted, 6 * 630 + 3 * 630);
    // That is 112000 of 224000 pixels; those skipped as unsure count on neither side.
    EXPECT_GT(checked_clear, 700 * 320 / 2);
}

TEST_F(RasterCanvas, FilledCircleFillsAndBoxOrderDoesNotMatter) {
    const struct {
        // 0 takes the stock null brush and any other value a solid one; 256 is not zero although
        // its low byte is.
        int fill;
        int top, bottom;  // the box's y values in the order Ellipse gets them
        bool inside_painted;
    } cases[] = {{1, 150, 50, true}, {256, 50, 150, true}, {0, 150, 50, false}};
    for (const auto& c : cases) {
        platform::paint::raster::use_offscreen_canvas(200, 200);
        HDC dc = GetDC(NULL);
        ASSERT_NE(dc, nullptr);
        HGDIOBJ old_pen = SelectObject(dc, CreatePen(PS_SOLID, 2, RGB(10, 20, 30)));
        HGDIOBJ brush = c.fill ? static_cast<HGDIOBJ>(CreateSolidBrush(RGB(40, 50, 60)))
                               : GetStockObject(NULL_BRUSH);
        HGDIOBJ old_brush = SelectObject(dc, brush);
        EXPECT_TRUE(Ellipse(dc, 50, c.top, 150, c.bottom));
        // Selecting the old pen returns the one made above, which can be deleted only once it is
        // no longer selected. The same pattern fits the null brush below, as deleting a stock
        // object succeeds and frees nothing.
        EXPECT_TRUE(DeleteObject(SelectObject(dc, old_pen)));
        EXPECT_TRUE(DeleteObject(SelectObject(dc, old_brush)));
        EXPECT_EQ(ReleaseDC(NULL, dc), 1);
        ASSERT_TRUE(platform::paint::raster::write_png(path.c_str()));
        Png png(path);
        ASSERT_TRUE(png.ok());
        // The box from 50 to 150 gives centre (100, 100) and radius 50, so a pen 2 wide covers
        // rows 49 and 50 at the top and columns 149 and 150 at the right.
        EXPECT_EQ(png.rgb(100, 50), (Rgb{10, 20, 30})) << "outline at the top";
        EXPECT_EQ(png.rgb(150, 100), (Rgb{10, 20, 30})) << "outline at the right";
        if (c.inside_painted) {
            EXPECT_EQ(png.alpha(100, 100), 255);
            EXPECT_EQ(png.rgb(100, 100), (Rgb{40, 50, 60}));
        } else {
            EXPECT_EQ(png.alpha(100, 100), 0);
        }
        EXPECT_EQ(png.alpha(10, 10), 0);
    }
}

TEST_F(RasterCanvas, StrokesFarOutsideAreCutNotWrapped) {
    const struct {
        int x1, y1, x2, y2;
        int row;  // the canvas row the line must cover from side to side, -1 for none
    } lines[] = {
        {-100000, 50, 100000, 50, 50},
        {2000000000, 80, -2000000000, 80, 80},
        {-2147483647, 120, 2147483647, 120, 120},
        {70000, 20, 70000 + 1000, 30, -1},     // beyond the right edge: nothing
        {5, 65536 + 10, 150, 65536 + 10, -1},  // would wrap to y = 10 if cut to 16 bits
    };
    for (const auto& l : lines) {
        platform::paint::raster::use_offscreen_canvas(200, 200);
        EXPECT_TRUE(draw_line(NULL, l.x1, l.y1, l.x2, l.y2, RGB(255, 0, 0), NULL));
        // This circle must leave no trace: the counts below allow no pixel where the line misses
        // the canvas, and at most three rows' worth, 600, where it crosses.
        EXPECT_TRUE(draw_circle(NULL, 100, 100, 2000000000, RGB(0, 0, 255), 1, NULL));
        ASSERT_TRUE(platform::paint::raster::write_png(path.c_str()));
        Png png(path);
        ASSERT_TRUE(png.ok());
        int painted = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                painted += png.alpha(x, y) != 0;
            }
        }
        if (l.row < 0) {
            EXPECT_EQ(painted, 0) << l.x1 << "," << l.y1;
        } else {
            for (int x = 0; x < 200; ++x) {
                ASSERT_EQ(png.rgb(x, l.row), (Rgb{255, 0, 0})) << "x " << x;
            }
            EXPECT_LE(painted, 200 * 3);
        }
    }
}

TEST(GdiObjects, StockStaysSelectedObjectsAreNotFreedUnknownHandlesAreRefused) {
    platform::paint::raster::use_offscreen_canvas(50, 50);
    const int live_before = platform::paint::live_count();
    HDC dc = GetDC(NULL);
    ASSERT_NE(dc, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HGDIOBJ default_pen = SelectObject(dc, pen);
    EXPECT_EQ(default_pen, GetStockObject(BLACK_PEN));
    EXPECT_FALSE(DeleteObject(pen)) << "still selected";
    // SelectObject returns the object it replaces, so this also shows that the refused deletion
    // left the pen selected.
    EXPECT_EQ(SelectObject(dc, default_pen), static_cast<HGDIOBJ>(pen));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen)) << "already freed";

    // The stock null brush survives deletion and keeps working.
    HGDIOBJ null_brush = GetStockObject(NULL_BRUSH);
    EXPECT_TRUE(DeleteObject(null_brush));
    EXPECT_EQ(GetStockObject(NULL_BRUSH), null_brush);
    // The white brush comes back because a new context starts with it and nothing above selected
    // another.
    EXPECT_EQ(SelectObject(dc, null_brush), GetStockObject(WHITE_BRUSH));

    // A real address that is no handle: a call that took it for an object would read past an int.
    int junk = 0;
    EXPECT_EQ(SelectObject(dc, &junk), nullptr);
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(&junk), null_brush), nullptr);
    EXPECT_FALSE(LineTo(reinterpret_cast<HDC>(&junk), 1, 1));
    EXPECT_FALSE(DeleteObject(&junk));
    EXPECT_EQ(GetStockObject(42), nullptr);

    // No point used here is (-1, -1), so the values below must have been written by MoveToEx. They
    // are where LineTo ended and not (7, 8), because drawing a line moves the current position.
    POINT old = {-1, -1};
    EXPECT_TRUE(MoveToEx(dc, 7, 8, NULL));
    EXPECT_TRUE(LineTo(dc, 20, 30));
    EXPECT_TRUE(MoveToEx(dc, 1, 1, &old));
    EXPECT_EQ(old.x, 20);
    EXPECT_EQ(old.y, 30);

    EXPECT_EQ(ReleaseDC(NULL, dc), 1);
    EXPECT_EQ(ReleaseDC(NULL, dc), 0) << "released twice";
    EXPECT_EQ(platform::paint::live_count(), live_before);
}

TEST(GdiObjects, ThousandsOfStrokesLeaveNothingBehind) {
    platform::paint::raster::use_offscreen_canvas(100, 100);
    // Compared with its own start and not with 0, so objects already alive do not matter.
    const int live_before = platform::paint::live_count();
    for (int i = 0; i < 5000; ++i) {
        // The remainders also bring in the degenerate cases: every 100th line has no length and
        // every 40th circle has radius 0, and these must leave nothing behind either.
        draw_line(NULL, i % 100, 0, 0, i % 100, RGB(i % 256, 0, 0), NULL);
        draw_circle(NULL, 50, 50, i % 40, RGB(0, i % 256, 0), i % 2, NULL);
    }
    EXPECT_EQ(platform::paint::live_count(), live_before);
}

}  // namespace
