// One stroke, then a pause of 1.5 s, then the end: whatever the layer holds back for the screen
// must be shown while the program pauses, not lost when it ends.
#include "conpaint.h"

int main() {
    draw_line(NULL, 10, 20, 200, 20, RGB(0, 255, 0), NULL);
    Sleep(1500);
    return 0;
}
