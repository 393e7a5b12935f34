// Mouse records from a pointer device's own reports, as the console gives them: the pointer's
// cell on the screen, the buttons held, moves, button changes and wheel turns. The device side
// (which devices, when to read) is in pointer_devices.h; this is the arithmetic alone.
#ifndef PLATFORM_POSIX_CONSOLE_POINTER_RECORDS_H
#define PLATFORM_POSIX_CONSOLE_POINTER_RECORDS_H

#include <stdint.h>

#include <deque>

#include "win32.h"

namespace platform {
namespace console {

// A relative device's counts per character cell: the console's 8x16 pixel font, so that the
// pointer crosses the screen as a pointer on its pixels would.
constexpr int counts_per_column = 8;
constexpr int counts_per_row = 16;

class PointerRecords {
  public:
    // The screen in cells (at least 1x1); the pointer is kept on it. It starts at the top-left
    // cell.
    void set_screen(int cols, int rows);
    // Relative motion in device counts, right and down positive; clamped to the screen.
    void move_by(int dx, int dy);
    // An absolute axis (a tablet, a touch screen): `value` in [min, max] spans the screen.
    void move_x_to(int value, int min, int max);
    void move_y_to(int value, int min, int max);
    // One of FROM_LEFT_1ST_BUTTON_PRESSED, RIGHTMOST_BUTTON_PRESSED, ...
    void set_button(DWORD button, bool down);
    // Wheel notches: up (away from the user) and right positive.
    void turn_wheel(bool horizontal, int notches);
    // The device's report, made at `now` (milliseconds), is complete: appends the records it
    // makes to *out. A move to another cell gives a MOUSE_MOVED record (motion within a cell
    // gives none), a change of buttons a record at the pointer's cell (DOUBLE_CLICK for a
    // second left press at the first one's cell within double_click_ms, else no flags), each
    // wheel turn a wheel record.
    void report(std::deque<INPUT_RECORD>* out, uint32_t now);
    // Forgets what this report held so far (the device's report was not for this console).
    void discard();

    int column() const { return x_ / counts_per_column; }
    int row() const { return y_ / counts_per_row; }
    DWORD buttons() const { return buttons_; }

  private:
    void clamp();
    void push(DWORD buttons, DWORD flags, std::deque<INPUT_RECORD>* out) const;

    int cols_ = 80;
    int rows_ = 25;
    int x_ = 0;  // in counts
    int y_ = 0;
    int reported_col_ = 0;
    int reported_row_ = 0;
    DWORD buttons_ = 0;
    DWORD reported_buttons_ = 0;
    int wheel_ = 0;
    int hwheel_ = 0;
    bool left_pressed_once_ = false;  // a left press that a second one would make a double click
    uint32_t left_press_time_ = 0;
    int left_press_col_ = 0;
    int left_press_row_ = 0;
};

}  // namespace console
}  // namespace platform

#endif
