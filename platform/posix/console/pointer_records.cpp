#include "console/pointer_records.h"

#include <string.h>

#include "console/input_decoder.h"

namespace platform {
namespace console {

void PointerRecords::set_screen(int cols, int rows) {
    cols_ = cols > 0 ? cols : 1;
    rows_ = rows > 0 ? rows : 1;
    clamp();
    // A smaller screen may have moved the pointer; that is no move of the user's.
    if (reported_col_ >= cols_) {
        reported_col_ = column();
    }
    if (reported_row_ >= rows_) {
        reported_row_ = row();
    }
}

void PointerRecords::clamp() {
    const int max_x = cols_ * counts_per_column - 1;
    const int max_y = rows_ * counts_per_row - 1;
    x_ = x_ < 0 ? 0 : (x_ > max_x ? max_x : x_);
    y_ = y_ < 0 ? 0 : (y_ > max_y ? max_y : y_);
}

void PointerRecords::move_by(int dx, int dy) {
    // Counts are small per report; a wild one cannot overflow once clamped step by step.
    const long nx = static_cast<long>(x_) + dx;
    const long ny = static_cast<long>(y_) + dy;
    const long big = 1L << 24;
    x_ = static_cast<int>(nx < -big ? -big : (nx > big ? big : nx));
    y_ = static_cast<int>(ny < -big ? -big : (ny > big ? big : ny));
    clamp();
}

namespace {

// Where `value` of [min, max] falls on a line of `span` counts.
int scale(int value, int min, int max, int span) {
    if (max <= min) {
        return 0;
    }
    long long v = static_cast<long long>(value) - min;
    if (v < 0) {
        v = 0;
    }
    const long long range = static_cast<long long>(max) - min + 1;
    if (v >= range) {
        v = range - 1;
    }
    return static_cast<int>(v * span / range);
}

}  // namespace

void PointerRecords::move_x_to(int value, int min, int max) {
    x_ = scale(value, min, max, cols_ * counts_per_column);
    clamp();
}

void PointerRecords::move_y_to(int value, int min, int max) {
    y_ = scale(value, min, max, rows_ * counts_per_row);
    clamp();
}

void PointerRecords::set_button(DWORD button, bool down) {
    buttons_ = down ? (buttons_ | button) : (buttons_ & ~button);
}

void PointerRecords::turn_wheel(bool horizontal, int notches) {
    (horizontal ? hwheel_ : wheel_) += notches;
}

void PointerRecords::push(DWORD buttons, DWORD flags, std::deque<INPUT_RECORD>* out) const {
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition.X = static_cast<SHORT>(column());
    r.Event.MouseEvent.dwMousePosition.Y = static_cast<SHORT>(row());
    r.Event.MouseEvent.dwButtonState = buttons;
    r.Event.MouseEvent.dwEventFlags = flags;
    out->push_back(r);
}

void PointerRecords::report(std::deque<INPUT_RECORD>* out, uint32_t now) {
    if (column() != reported_col_ || row() != reported_row_) {
        // The move happened before the buttons changed, with the buttons that were held.
        push(reported_buttons_, MOUSE_MOVED, out);
        reported_col_ = column();
        reported_row_ = row();
    }
    if (buttons_ != reported_buttons_) {
        const DWORD pressed = buttons_ & ~reported_buttons_;
        DWORD flags = 0;
        if (pressed & ~FROM_LEFT_1ST_BUTTON_PRESSED) {
            left_pressed_once_ = false;  // another button between makes no double click
        }
        if (pressed & FROM_LEFT_1ST_BUTTON_PRESSED) {
            if (left_pressed_once_ && column() == left_press_col_ && row() == left_press_row_ &&
                now - left_press_time_ <= double_click_ms) {
                flags = DOUBLE_CLICK;
                left_pressed_once_ = false;  // a third press starts a new pair
            } else {
                left_pressed_once_ = true;
                left_press_time_ = now;
                left_press_col_ = column();
                left_press_row_ = row();
            }
        }
        push(buttons_, flags, out);
        reported_buttons_ = buttons_;
    }
    // One record per notch, as the platform sends one per wheel step; the delta sits in the
    // high word of the button state.
    for (int turns = 0; turns < 2; ++turns) {
        int& notches = turns == 0 ? wheel_ : hwheel_;
        const DWORD flags = turns == 0 ? MOUSE_WHEELED : MOUSE_HWHEELED;
        for (; notches != 0; notches += notches > 0 ? -1 : 1) {
            const WORD delta = notches > 0 ? 120 : static_cast<WORD>(-120);
            push(buttons_ | (static_cast<DWORD>(delta) << 16), flags, out);
        }
    }
}

void PointerRecords::discard() {
    // The pointer stays where the device put it; only the records for it are not made.
    reported_col_ = column();
    reported_row_ = row();
    reported_buttons_ = buttons_;
    wheel_ = 0;
    hwheel_ = 0;
}

}  // namespace console
}  // namespace platform
