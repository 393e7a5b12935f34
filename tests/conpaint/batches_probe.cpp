// A picture shown in two batches, as a slow machine shows one: a solid block under a band, then
// a pause of work (no wait for input, no Sleep) longer than the layer holds strokes back, then two
// short lines over the block, then a wait for Enter. The block must stay whole where the late
// lines' image covers its cells.
#include "conpaint.h"

namespace {

const COLORREF BLUE = RGB(0, 0, 255);
const COLORREF GREEN = RGB(0, 255, 0);
const COLORREF RED = RGB(255, 0, 0);

}  // namespace

int main() {
    console_window = find_console_window();
    for (int y = 1; y <= 3; ++y) {
        draw_line(console_window, 635, y, 0, y, BLUE, NULL);
    }
    for (int y = 200; y <= 260; ++y) {
        draw_line(console_window, 20, y, 620, y, GREEN, NULL);
    }
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 400) {
    }
    draw_line(console_window, 100, 230, 140, 230, RED, NULL);
    draw_line(console_window, 300, 236, 340, 236, RED, NULL);
    pause_for_enter();
    return 0;
}
