// The pen primitives: exact call sequences, the circle's box, fills, and device contexts
// given or taken.
#include <string>
#include <vector>

#include "conpaint_fixture.h"

namespace {

// The log as "Name(arg,arg,...)" lines, so that a sequence reads like the calls it checks.
std::vector<std::string> trace() {
    // Each call becomes one line with its arguments in decimal and a comma before each argument
    // but the first, so GetDC with the argument 7 reads "GetDC(7)". Handles and null pointers are
    // plain numbers here too: the null point given to MoveToEx shows as 0.
    std::vector<std::string> out;
    for (const fake::Call& c : fake::calls()) {
        std::string line = c.name + "(";
        for (size_t i = 0; i < c.args.size(); ++i) {
            line += (i ? "," : "") + std::to_string(c.args[i]);
        }
        out.push_back(line + ")");
    }
    return out;
}

std::string num(long long v) {
    return std::to_string(v);
}

// The fake gives these numbers to the first device context, pen and brush, so they match a log
// only if no earlier ones were made since reset_gdi(). Stock objects are numbered apart from
// these, as the base plus their index.
const long long DC = fake::first_dc;
const long long PEN = fake::first_pen;
const long long BRUSH = fake::first_brush;
const long long STOCK_NULL_BRUSH = fake::stock_base + NULL_BRUSH;
// A new device context holds this pen and the white brush, so these are the handles a stroke has
// to select back when it is done.
const long long DEFAULT_PEN = fake::stock_base + BLACK_PEN;
const long long DEFAULT_BRUSH = fake::stock_base + WHITE_BRUSH;

using ConPaintPens = ConPaint;

TEST_F(ConPaintPens, LineWithoutDeviceContextTakesAndGivesBackTheWindowsOwn) {
    // The colour 0x00123456 is 1193046 in decimal, which is the form it takes in the expected
    // CreatePen line.
    EXPECT_EQ(draw_line(hwnd(7), 1, 2, 3, 4, 0x00123456, NULL), TRUE);
    const std::string dc = num(DC);
    // The default pen goes back before DeleteObject because GDI does not free a pen that is still
    // selected. A line makes its pen before it calls GetDC, while a circle takes the device
    // context first; the two tests pin both orders.
    std::vector<std::string> expected = {
        "CreatePen(0,2,1193046)",
        "GetDC(7)",
        "SelectObject(" + dc + "," + num(PEN) + ")",
        "MoveToEx(" + dc + ",1,2,0)",
        "LineTo(" + dc + ",3,4)",
        "SelectObject(" + dc + "," + num(DEFAULT_PEN) + ")",
        "DeleteObject(" + num(PEN) + ")",
        "ReleaseDC(7," + dc + ")",
    };
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(fake::live_objects(), 0);
    EXPECT_EQ(fake::open_dcs(), 0);
}

TEST_F(ConPaintPens, CircleWithoutDeviceContextCallSequenceByFill) {
    const std::string dc = num(DC);
    const struct {
        // Any nonzero fill must give a solid brush. The value 256 would fail if fill were cut to
        // one byte, and -1 would fail if only positive values counted.
        int fill;
        std::vector<std::string> brush_calls;  // how the stroke's brush is made
        long long brush;
    } cases[] = {
        {0, {"GetStockObject(5)"}, STOCK_NULL_BRUSH},
        {1, {"CreateSolidBrush(25600)"}, BRUSH},
        {256, {"CreateSolidBrush(25600)"}, BRUSH},
        {-1, {"CreateSolidBrush(25600)"}, BRUSH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        // Both resets are needed in each round: this one empties the log, and reset_gdi() restarts
        // the handle numbers so that DC, PEN and BRUSH fit again.
        fake::reset();
        fake::reset_gdi();
        EXPECT_EQ(draw_circle(hwnd(9), 480, 270, 10, 0x00006400, c.fill, NULL), TRUE);
        std::vector<std::string> expected = {"GetDC(9)", "CreatePen(0,2,25600)",
                                             "SelectObject(" + dc + "," + num(PEN) + ")"};
        // The brush is made after the pen is selected and before the brush itself is, so its call
        // goes in between. With fill 0 the closing DeleteObject names the stock brush, and the
        // count of live objects must still come to 0.
        expected.insert(expected.end(), c.brush_calls.begin(), c.brush_calls.end());
        std::vector<std::string> rest = {
            "SelectObject(" + dc + "," + num(c.brush) + ")",
            "Ellipse(" + dc + ",470,280,490,260)",
            "SelectObject(" + dc + "," + num(DEFAULT_PEN) + ")",
            "DeleteObject(" + num(PEN) + ")",
            "SelectObject(" + dc + "," + num(DEFAULT_BRUSH) + ")",
            "DeleteObject(" + num(c.brush) + ")",
            "ReleaseDC(9," + dc + ")",
        };
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(trace(), expected);
        EXPECT_EQ(fake::live_objects(), 0);
        EXPECT_EQ(fake::open_dcs(), 0);
    }
}

// The box is passed as cx - r, cy + r, cx + r, cy - r: centre (480, 270) with radius 10 gives 470,
// 280, 490, 260. Radius 0 shrinks it to the centre, and a circle at the origin gives negative
// coordinates that must pass through unchanged.
TEST_F(ConPaintPens, CircleBoxPutsTheLargerYSecond) {
    const struct {
        int cx, cy, r;
        std::vector<long long> box;
    } cases[] = {
        {480, 270, 10, {470, 280, 490, 260}},
        {55, 55, 40, {15, 95, 95, 15}},
        {12, 34, 0, {12, 34, 12, 34}},
        {0, 0, 5, {-5, 5, 5, -5}},
    };
    for (const auto& c : cases) {
        fake::reset();
        fake::reset_gdi();
        draw_circle(NULL, c.cx, c.cy, c.r, 0, 0, NULL);
        auto e = fake::calls_named("Ellipse");
        ASSERT_EQ(e.size(), 1u);
        // The first argument is the device context, so the comparison starts at the second.
        EXPECT_EQ(std::vector<long long>(e[0].args.begin() + 1, e[0].args.end()), c.box)
            << c.cx << "," << c.cy << " r " << c.r;
    }
}

TEST_F(ConPaintPens, SecondOutlineCircleDrawsLikeTheFirst) {
    draw_circle(hwnd(3), 10, 10, 5, 0x00FF0000, 0, NULL);
    std::vector<std::string> first = trace();
    // Without reset_gdi() the second circle meets the GDI state left by the first, including a
    // null brush that has already been passed to DeleteObject.
    fake::reset();
    draw_circle(hwnd(3), 10, 10, 5, 0x00FF0000, 0, NULL);
    std::vector<std::string> second = trace();
    // Only the handle numbers of the new device context and pen differ.
    ASSERT_EQ(first.size(), second.size());
    auto stock = fake::calls_named("GetStockObject");
    ASSERT_EQ(stock.size(), 1u);
    EXPECT_EQ(stock[0].args[0], NULL_BRUSH);
    // The pen is deleted first and the brush last, so the final DeleteObject is the one that names
    // the stock brush.
    EXPECT_EQ(fake::calls_named("DeleteObject").back().args[0], STOCK_NULL_BRUSH);
    EXPECT_EQ(fake::calls_named("Ellipse")[0].args[1], 5);
    EXPECT_EQ(fake::live_objects(), 0);
}

TEST_F(ConPaintPens, GivenDeviceContextIsUsedAndLeftAsItWas) {
    const struct {
        bool line;
        int fill;
        int x, y;  // current position afterwards
    } cases[] = {
        {true, 0, 30, 40},   // a line leaves it at its end point
        {false, 0, 11, 22},  // a circle does not move it
        {false, 1, 11, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? "line" : "circle");
        fake::reset();
        fake::reset_gdi();
        HDC dc = GetDC(hwnd(5));
        HGDIOBJ own_pen = CreatePen(PS_SOLID, 1, 0);
        HGDIOBJ own_brush = CreateSolidBrush(0x00ABCDEF);
        SelectObject(dc, own_pen);
        SelectObject(dc, own_brush);
        // Neither stroke ends at (11, 22), so the check afterwards can tell a position that was
        // kept from one that was moved.
        MoveToEx(dc, 11, 22, NULL);
        fake::forget_calls();  // keep the objects, forget the calls
        if (c.line) {
            draw_line(hwnd(77), 10, 20, 30, 40, 0x00FF00FF, dc);
        } else {
            draw_circle(hwnd(77), 50, 50, 5, 0x00FF00FF, c.fill, dc);
        }
        EXPECT_TRUE(fake::calls_named("GetDC").empty());
        EXPECT_TRUE(fake::calls_named("ReleaseDC").empty());
        // The four named calls do not take a device context first, so they are exempt. The test
        // for empty arguments comes first because args[0] must not be read from an empty list.
        for (const fake::Call& call : fake::calls()) {
            EXPECT_TRUE(call.args.empty() || call.name == "CreatePen" ||
                        call.name == "CreateSolidBrush" || call.name == "GetStockObject" ||
                        call.name == "DeleteObject" || call.args[0] == fake::handle_value(dc))
                << call.name << " used something other than the given device context";
        }
        fake::DcState state;
        ASSERT_TRUE(fake::dc_state(dc, &state));
        EXPECT_EQ(state.pen, fake::handle_value(own_pen));
        EXPECT_EQ(state.brush, fake::handle_value(own_brush));
        EXPECT_EQ(state.x, c.x);
        EXPECT_EQ(state.y, c.y);
        EXPECT_EQ(fake::live_objects(), 2);  // only the caller's own pen and brush
    }
}

TEST_F(ConPaintPens, NullWindowIsHandedOnToTheDeviceContextCalls) {
    draw_line(NULL, 0, 0, 5, 5, 0, NULL);
    draw_circle(NULL, 5, 5, 2, 0, 0, NULL);
    auto gets = fake::calls_named("GetDC");
    auto releases = fake::calls_named("ReleaseDC");
    ASSERT_EQ(gets.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    // A NULL window is logged as 0, and it has to reach both GetDC and ReleaseDC in each stroke.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gets[i].args[0], 0);
        EXPECT_EQ(releases[i].args[0], 0);
    }
    EXPECT_EQ(fake::open_dcs(), 0);
}

TEST_F(ConPaintPens, ResultIsThatOfLineToOrEllipseUnchanged) {
    // The values 5 and -3 would show up a result that was turned into TRUE or FALSE on the way
    // out.
    for (long long result : {0LL, 1LL, 5LL, -3LL}) {
        fake::reset();
        fake::reset_gdi();
        fake::script("LineTo", result);
        EXPECT_EQ(draw_line(hwnd(1), 0, 0, 1, 1, 0, NULL), result);
        fake::script("Ellipse", result);
        EXPECT_EQ(draw_circle(hwnd(1), 5, 5, 1, 0, 0, NULL), result);
        // A failed stroke still frees what it made and gives its device context back.
        EXPECT_EQ(fake::live_objects(), 0);
        EXPECT_EQ(fake::open_dcs(), 0);
    }
}

TEST_F(ConPaintPens, EveryStepRunsWhateverTheCallsReturn) {
    // All eight calls still run in their usual order, ReleaseDC included, and the FALSE returned
    // is the result of LineTo.
    fake::script("GetDC", 0);  // no device context at all
    EXPECT_EQ(draw_line(hwnd(1), 0, 0, 1, 1, 0, NULL), FALSE);
    EXPECT_EQ(fake::names(),
              (std::vector<std::string>{"CreatePen", "GetDC", "SelectObject", "MoveToEx", "LineTo",
                                        "SelectObject", "DeleteObject", "ReleaseDC"}));
}

}  // namespace
