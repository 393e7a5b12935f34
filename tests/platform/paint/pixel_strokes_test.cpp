// The pixels a framebuffer stroke covers, and a colour as a pixel of each layout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "paint/pixel_strokes.h"

namespace {

using platform::paint::pixels::Layout;
using Pixels = std::set<std::pair<int, int>>;

// The context is the Target's last field, so it must point to a Pixels set. A pixel plotted twice
// counts once, because the set keeps one copy.
void add(void* context, int x, int y) {
    static_cast<Pixels*>(context)->insert({x, y});
}

struct Probe {
    int x, y;
    bool covered;
};

// The four numbers go to the stroke call in this order. For a circle they are left, top, right and
// bottom: 15, 15, 95, 95 is centre 55 and radius 40.
struct StrokeCase {
    const char* name;
    bool circle;
    int a, b, c, d;  // segment ends, or the ellipse's box
    std::vector<Probe> probes;
};

// A whole coordinate lies on the border between two pixels, so a pen 2 wide on x = 80 spans 79 to
// 81, which is pixels 79 and 80.
const StrokeCase stroke_cases[] = {
    // A pen 2 wide covers the pixel on each side of the centre line, and not the next.
    {"vertical_wall",
     false,
     80,
     200,
     80,
     280,
     {{78, 260, false}, {79, 260, true}, {80, 260, true}, {81, 260, false}}},
    {"horizontal_roof_base",
     false,
     180,
     200,
     70,
     200,
     {{110, 198, false}, {110, 199, true}, {110, 200, true}, {110, 201, false}}},
    // The ends are cut square at the end points.
    {"square_ends",
     false,
     10,
     5,
     20,
     5,
     {{9, 5, false}, {10, 5, true}, {19, 4, true}, {20, 5, false}}},
    {"diagonal_passes_its_middle",
     false,
     0,
     0,
     40,
     40,
     {{20, 20, true}, {19, 19, true}, {25, 20, false}}},
    // The sun: a circle of radius 40 round (55, 55), outline only.
    {"circle_outline",
     true,
     15,
     15,
     95,
     95,
     {{55, 15, true}, {94, 55, true}, {55, 55, false}, {55, 18, false}, {55, 12, false}}},
    // Off the target: clipped, nothing outside is plotted (checked for every case).
    {"clipped_at_the_edge", false, -50, 10, 400, 10, {{0, 10, true}, {299, 9, true}}},
};

class PixelStrokes : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(PixelStrokes, CoverWhatAPenTwoWideCovers) {
    const StrokeCase& c = GetParam();
    Pixels covered;
    platform::paint::pixels::Target t = {300, 300, add, &covered};
    if (c.circle) {
        // With no target for the inside, the centre (55, 55) must stay uncovered.
        platform::paint::pixels::ellipse(t, c.a, c.b, c.c, c.d, 2, nullptr);
    } else {
        platform::paint::pixels::segment(t, c.a, c.b, c.c, c.d, 2);
    }
    for (const Probe& p : c.probes) {
        EXPECT_EQ(covered.count({p.x, p.y}) == 1, p.covered) << p.x << "," << p.y;
    }
    // The probes sample a few pixels, while this looks at all that were plotted. It matters most
    // for the segment from x = -50 to 400, longer than the target is wide.
    for (const auto& p : covered) {
        EXPECT_TRUE(p.first >= 0 && p.first < 300 && p.second >= 0 && p.second < 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Strokes, PixelStrokes, ::testing::ValuesIn(stroke_cases),
                         [](const ::testing::TestParamInfo<StrokeCase>& param_info) {
                             // The name becomes part of the test's name, so googletest needs it
                             // unique and made of letters, digits and underscores.
                             return std::string(param_info.param.name);
                         });

// Two sets keep outline and inside apart. The box from 40 to 60 has centre 50 and radius 10, so at
// the left the outline spans 39 to 41, and pixel 39 must not be filled.
TEST(PixelStrokes, AFilledEllipseIsFilledInsideItsOutline) {
    Pixels outline, inside;
    platform::paint::pixels::Target t = {100, 100, add, &outline};
    platform::paint::pixels::Target in = {100, 100, add, &inside};
    platform::paint::pixels::ellipse(t, 40, 40, 60, 60, 2, &in);
    EXPECT_EQ(inside.count({50, 50}), 1u);
    EXPECT_EQ(inside.count({45, 55}), 1u);
    EXPECT_EQ(inside.count({39, 50}), 0u);
    EXPECT_EQ(outline.count({50, 50}), 0u);
    EXPECT_EQ(outline.count({40, 50}), 1u);
}

struct PackCase {
    const char* name;
    Layout layout;
    COLORREF colour;
    uint32_t pixel;
};

// Each pair is a channel's lowest bit and its width, in the order red, green, blue: {11, 5} puts
// red in bits 11 to 15, hence 0xF800 for full red.
const Layout rgb565 = {16, {11, 5}, {5, 6}, {0, 5}};
const Layout bgr24 = {24, {16, 8}, {8, 8}, {0, 8}};
const Layout xrgb32 = {32, {16, 8}, {8, 8}, {0, 8}};

// A narrower channel keeps its high bits: brown's 150 >> 3 is 18 and 100 >> 2 is 25, which makes
// 0x9320.
const PackCase pack_cases[] = {
    {"white_565", rgb565, RGB(255, 255, 255), 0xFFFF},
    {"red_565", rgb565, RGB(255, 0, 0), 0xF800},
    {"green_565", rgb565, RGB(0, 255, 0), 0x07E0},
    {"brown_565", rgb565, RGB(150, 100, 0), (150u >> 3) << 11 | (100u >> 2) << 5},
    {"blue_24", bgr24, RGB(0, 0, 255), 0x0000FF},
    {"pale_red_24", bgr24, RGB(200, 100, 100), 0xC86464},
    {"yellow_green_32", xrgb32, RGB(200, 255, 0), 0xC8FF00},
    {"grey_32", xrgb32, RGB(100, 100, 100), 0x646464},
};

class PackedPixels : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackedPixels, PutEachChannelWhereTheLayoutSays) {
    EXPECT_EQ(platform::paint::pixels::pack(GetParam().colour, GetParam().layout),
              GetParam().pixel);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackedPixels, ::testing::ValuesIn(pack_cases),
                         [](const ::testing::TestParamInfo<PackCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
