// Mouse records made from a pointer device's reports: cells, clamping, buttons, wheels.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/pointer_records.h"

namespace {

using platform::console::PointerRecords;

// One step of a device's report: what it says, then whether the report ends there.
struct Step {
    // The kind decides what a and b hold: counts across and down for rel, position and maximum for
    // abs_x and abs_y, button mask and down flag for button, notches in a for the wheels, columns
    // and rows for screen, milliseconds in a for wait. end uses neither.
    enum Kind { rel, abs_x, abs_y, button, wheel, hwheel, end, screen, wait } kind;
    int a;
    int b;
};

// A record as the tests write it: kind of record, cell, buttons (low word), wheel delta.
struct Seen {
    DWORD flags;
    int x;
    int y;
    DWORD buttons;
    short delta;
    // Compares all five fields; EXPECT_EQ on two vectors of records relies on it.
    bool operator==(const Seen& o) const {
        return flags == o.flags && x == o.x && y == o.y && buttons == o.buttons && delta == o.delta;
    }
};

// GoogleTest prints through this operator when a comparison fails, so the lists show cells and
// buttons instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{flags " << s.flags << ", " << s.x << "," << s.y << ", buttons " << s.buttons
              << ", delta " << s.delta << "}";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Seen> records;
};

// Short names keep the tables below readable. M is the second button from the left, a different
// bit from R, the rightmost one.
constexpr DWORD L = FROM_LEFT_1ST_BUTTON_PRESSED;
constexpr DWORD R = RIGHTMOST_BUTTON_PRESSED;
constexpr DWORD M = FROM_LEFT_2ND_BUTTON_PRESSED;
constexpr DWORD MOVED = MOUSE_MOVED;

// Plays the steps on a new PointerRecords with a screen of 80 by 25 and turns the queue into
// comparable values. The clock starts at 1000 and moves only on wait steps, so reports without one
// between them share the same time.
std::vector<Seen> run(const std::vector<Step>& steps) {
    PointerRecords p;
    p.set_screen(80, 25);
    std::deque<INPUT_RECORD> out;
    uint32_t now = 1000;
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::rel:
                p.move_by(s.a, s.b);
                break;
            case Step::abs_x:
                // The device's range runs from 0 to s.b. With a maximum of 0x7FFF on 80 columns,
                // 0x4000 lands in column 40 and 0x7FFF in column 79.
                p.move_x_to(s.a, 0, s.b);
                break;
            case Step::abs_y:
                p.move_y_to(s.a, 0, s.b);
                break;
            case Step::button:
                p.set_button(static_cast<DWORD>(s.a), s.b != 0);
                break;
            case Step::wheel:
                p.turn_wheel(false, s.a);
                break;
            case Step::hwheel:
                p.turn_wheel(true, s.a);
                break;
            case Step::screen:
                p.set_screen(s.a, s.b);
                break;
            case Step::wait:
                now += static_cast<uint32_t>(s.a);
                break;
            case Step::end:
                // The one call that is handed the queue: the steps before it build up a single
                // report, and steps after the last end would leave no record.
                p.report(&out, now);
                break;
        }
    }
    std::vector<Seen> seen;
    for (const INPUT_RECORD& r : out) {
        EXPECT_EQ(r.EventType, MOUSE_EVENT);
        const MOUSE_EVENT_RECORD& m = r.Event.MouseEvent;
        // The high word goes through a short to get its sign back: FF88 becomes -120. The low word
        // keeps just the buttons.
        seen.push_back({m.dwEventFlags, m.dwMousePosition.X, m.dwMousePosition.Y,
                        m.dwButtonState & 0xFFFF, static_cast<short>(m.dwButtonState >> 16)});
        // The device's reports carry no keyboard state, so the control keys must read as zero.
        EXPECT_EQ(m.dwControlKeyState, 0u);
    }
    return seen;
}

// The table below copies this and the two button steps when it is initialised, so they have to
// stay above it.
const Step end = {Step::end, 0, 0};
const Step left_down = {Step::button, FROM_LEFT_1ST_BUTTON_PRESSED, 1};
const Step left_up = {Step::button, FROM_LEFT_1ST_BUTTON_PRESSED, 0};
constexpr DWORD DOUBLE = DOUBLE_CLICK;

// A cell is 8 counts wide and 16 high. Moves of 5 and 5 add up to 10, which is column 1, while 7
// and 15 stay in cell 0,0 and give no record. Overshoot is not stored: after a push far past the
// edge to column 79, -8 gives 78 at once. Shrinking the screen to 40 by 10 moves the pointer from
// 70,20 to 39,9 silently, so the next -8 reports 38,9. A double click uses up its pair, so a third
// quick press is a plain one.
const Case cases[] = {
    {"motion_within_a_cell_makes_no_record", {{Step::rel, 7, 15}, end}, {}},
    {"eight_counts_across_and_sixteen_down_are_one_cell",
     {{Step::rel, 8, 0}, end, {Step::rel, 0, 16}, end},
     {{MOVED, 1, 0, 0, 0}, {MOVED, 1, 1, 0, 0}}},
    {"counts_add_up_over_reports",
     {{Step::rel, 5, 0}, end, {Step::rel, 5, 0}, end},
     {{MOVED, 1, 0, 0, 0}}},
    {"motion_is_clamped_to_the_screen",
     {{Step::rel, -100, -100}, end, {Step::rel, 100000, 100000}, end, {Step::rel, -8, 0}, end},
     {{MOVED, 79, 24, 0, 0}, {MOVED, 78, 24, 0, 0}}},
    {"a_button_press_and_release_at_the_pointer",
     {{Step::rel, 80, 32}, end, {Step::button, L, 1}, end, {Step::button, L, 0}, end},
     {{MOVED, 10, 2, 0, 0}, {0, 10, 2, L, 0}, {0, 10, 2, 0, 0}}},
    {"a_move_with_a_press_in_one_report_moves_first",
     {{Step::rel, 16, 0}, {Step::button, R, 1}, end},
     {{MOVED, 2, 0, 0, 0}, {0, 2, 0, R, 0}}},
    {"moves_while_held_carry_the_buttons",
     {{Step::button, L, 1}, {Step::button, M, 1}, end, {Step::rel, 8, 0}, end},
     {{0, 0, 0, L | M, 0}, {MOVED, 1, 0, L | M, 0}}},
    {"a_tablet_spans_the_screen",
     {{Step::abs_x, 0x7FFF, 0x7FFF},
      {Step::abs_y, 0x7FFF, 0x7FFF},
      end,
      {Step::abs_x, 0x4000, 0x7FFF},
      {Step::abs_y, 0, 0x7FFF},
      end},
     {{MOVED, 79, 24, 0, 0}, {MOVED, 40, 0, 0, 0}}},
    {"relative_motion_goes_on_from_where_the_tablet_put_it",
     {{Step::abs_x, 0x4000, 0x7FFF}, end, {Step::rel, 8, 0}, end},
     {{MOVED, 40, 0, 0, 0}, {MOVED, 41, 0, 0, 0}}},
    {"each_wheel_notch_is_a_record",
     {{Step::button, L, 1}, end, {Step::wheel, 2, 0}, end, {Step::hwheel, -1, 0}, end},
     {{0, 0, 0, L, 0},
      {MOUSE_WHEELED, 0, 0, L, 120},
      {MOUSE_WHEELED, 0, 0, L, 120},
      {MOUSE_HWHEELED, 0, 0, L, -120}}},
    {"a_second_left_press_soon_at_the_same_cell_is_a_double_click",
     {left_down,
      end,
      left_up,
      end,
      {Step::wait, 200, 0},
      left_down,
      end,
      left_up,
      end,
      {Step::wait, 100, 0},
      left_down,
      end},
     {{0, 0, 0, L, 0}, {0, 0, 0, 0, 0}, {DOUBLE, 0, 0, L, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, L, 0}}},
    {"too_late_elsewhere_or_after_another_button_is_no_double_click",
     {left_down,
      end,
      left_up,
      end,
      {Step::wait, 501, 0},
      left_down,
      end,
      left_up,
      end,
      {Step::rel, 8, 0},
      left_down,
      end,
      left_up,
      end,
      {Step::button, R, 1},
      end,
      {Step::button, R, 0},
      left_down,
      end},
     {{0, 0, 0, L, 0},
      {0, 0, 0, 0, 0},
      {0, 0, 0, L, 0},
      {0, 0, 0, 0, 0},
      {MOVED, 1, 0, 0, 0},
      {0, 1, 0, L, 0},
      {0, 1, 0, 0, 0},
      {0, 1, 0, R, 0},
      {0, 1, 0, L, 0}}},
    {"a_smaller_screen_keeps_the_pointer_on_it_without_a_move",
     {{Step::rel, 8 * 70, 16 * 20}, end, {Step::screen, 40, 10}, end, {Step::rel, -8, 0}, end},
     {{MOVED, 70, 20, 0, 0}, {MOVED, 38, 9, 0, 0}}},
};

class PointerRecordsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PointerRecordsTest, MakesTheConsolesRecords) {
    EXPECT_EQ(run(GetParam().steps), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Reports, PointerRecordsTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                             // The name goes to GoogleTest unchanged, so the cases in this table
                             // must use letters, digits and underscores and must not repeat a
                             // name.
                             return std::string(param_info.param.name);
                         });

}  // namespace
