// The fake's windows and graphics: a scripted window tree and recorded GDI objects.
// Handles are small recognisable numbers; every call is logged with its arguments as numbers
// (a window's title or class name as the call's data).
#ifndef PLATFORM_FAKE_GDI_H
#define PLATFORM_FAKE_GDI_H

#include <string>
#include <vector>

#include "fake.h"

namespace fake {

struct Window {
    long long id;      // the HWND's value, non-zero
    long long parent;  // 0 for a top-level window
    std::string title;
    std::string class_name;  // empty: GetClassNameA fails for it
};

// The windows of the fake desktop; children are listed in the order they appear here.
extern std::vector<Window> windows;
// The window whose title is the console's title (fake::console_title); 0 for none.
extern long long console_window_id;

// What a device context holds.
struct DcState {
    long long pen;
    long long brush;
    int x, y;  // current position
};

// Handle numbering: device contexts from 0x1000, pens from 0x2000, brushes from 0x3000,
// stock object i at 0x5000 + i.
const long long first_dc = 0x1000;
const long long first_pen = 0x2000;
const long long first_brush = 0x3000;
const long long stock_base = 0x5000;

// Clears the window tree and every GDI object (fake::reset() does it too).
void reset_gdi();
// The state of a device context that GetDC gave and ReleaseDC has not taken back.
bool dc_state(HDC dc, DcState* state);
// Pens and solid brushes made and not yet deleted.
int live_objects();
// Device contexts given out and not yet released.
int open_dcs();

}  // namespace fake

#endif
