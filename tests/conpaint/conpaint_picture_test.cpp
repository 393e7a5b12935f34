// The picture: 44 strokes in order and colour, each with its own device context, then the
// wait for one line and exit status 0.
#include <string>
#include <vector>

#include "conpaint_fixture.h"
#include "expected_scene.h"

namespace {

struct Expected {
    bool circle;
    std::vector<long long> geometry;  // x1 y1 x2 y2, or the Ellipse box
    COLORREF colour;
};

std::vector<Expected> scene() {
    std::vector<Expected> s;
    for (const expected_scene::Stroke& e : expected_scene::strokes()) {
        const COLORREF c = RGB(e.r, e.g, e.b);
        if (e.circle)
            s.push_back({true, {e.x1 - e.x2, e.y1 + e.x2, e.x1 + e.x2, e.y1 - e.x2}, c});
        else
            s.push_back({false, {e.x1, e.y1, e.x2, e.y2}, c});
    }
    return s;
}

// The strokes as the log shows them: each pen's colour, then its MoveToEx and LineTo, or its
// Ellipse box and whether it was filled.
struct Seen {
    std::vector<Expected> strokes;
    int filled = 0;
};

Seen seen_strokes() {
    Seen seen;
    COLORREF colour = 0;
    long long mx = 0, my = 0;
    for (const fake::Call& c : fake::calls()) {
        if (c.name == "CreatePen") {
            EXPECT_EQ(c.args[0], PS_SOLID);
            EXPECT_EQ(c.args[1], 2);
            colour = static_cast<COLORREF>(c.args[2]);
        } else if (c.name == "MoveToEx") {
            mx = c.args[1];
            my = c.args[2];
        } else if (c.name == "LineTo") {
            seen.strokes.push_back({false, {mx, my, c.args[1], c.args[2]}, colour});
        } else if (c.name == "Ellipse") {
            seen.strokes.push_back({true, {c.args[1], c.args[2], c.args[3], c.args[4]}, colour});
        } else if (c.name == "CreateSolidBrush") {
            ++seen.filled;
        }
    }
    return seen;
}

using ConPaintPicture = ConPaint;

TEST_F(ConPaintPicture, FortyFourStrokesInTheTablesOrderEachWithItsOwnDeviceContext) {
    for (long long window : {0LL, 100LL}) {
        SCOPED_TRACE(window);
        fake::reset();
        fake::reset_gdi();
        console_window = hwnd(window);
        paint_picture();
        Seen seen = seen_strokes();
        std::vector<Expected> want = scene();
        ASSERT_EQ(seen.strokes.size(), 44u);
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(seen.strokes[i].circle, want[i].circle) << "stroke " << i + 1;
            EXPECT_EQ(seen.strokes[i].geometry, want[i].geometry) << "stroke " << i + 1;
            EXPECT_EQ(seen.strokes[i].colour, want[i].colour) << "stroke " << i + 1;
        }
        EXPECT_EQ(seen.filled, 0);  // all four circles are outlines
        EXPECT_EQ(fake::calls_named("GetStockObject").size(), 4u);
        // Each device context is given back before the next is taken.
        int held = 0, taken = 0;
        for (const fake::Call& c : fake::calls()) {
            if (c.name == "GetDC") {
                EXPECT_EQ(held, 0);
                EXPECT_EQ(c.args[0], window);
                ++held;
                ++taken;
            } else if (c.name == "ReleaseDC") {
                EXPECT_EQ(c.args[0], window);
                --held;
            }
        }
        EXPECT_EQ(taken, 44);
        EXPECT_EQ(fake::calls_named("ReleaseDC").size(), 44u);
        EXPECT_EQ(fake::live_objects(), 0);
        EXPECT_EQ(fake::open_dcs(), 0);
    }
}

TEST_F(ConPaintPicture, ProgramLooksUpOncePaintsWaitsForOneLineAndEndsWithZero) {
    const struct {
        const char* input;
        bool console_found;
    } cases[] = {
        {"", false},  // end of input: at once
        {"\n", true}, {"?\n", true}, {"some other text\nsecond line\n", true}, {"?x\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fake::reset();
        fake::reset_gdi();
        fake::console_title = "Console";
        if (c.console_found) {
            fake::windows.push_back({100, 0, "", "ConsoleWindowClass"});
            fake::console_window_id = 100;
        }
        fake::set_input(c.input);
        console_window = hwnd(1234);  // overwritten by the lookup
        EXPECT_EQ(conpaint_main(), 0);
        EXPECT_EQ(console_window, hwnd(c.console_found ? 100 : 0));
        EXPECT_EQ(fake::output(), "");
        EXPECT_EQ(fake::calls_named("FindWindowA").size(), 1u);
        EXPECT_EQ(fake::calls_named("GetDC").size(), 44u);
        for (const fake::Call& g : fake::calls_named("GetDC")) {
            EXPECT_EQ(g.args[0], c.console_found ? 100 : 0);
        }
        // The wait comes after the last stroke and reads one line, no more.
        std::vector<std::string> order = fake::names({"ReleaseDC", "stdin_read"});
        ASSERT_EQ(order.size(), 45u);
        EXPECT_EQ(order.back(), "stdin_read");
        EXPECT_EQ(fake::console_title, "Console");
    }
}

}  // namespace
