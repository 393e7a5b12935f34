// One stroke, then a pause of 1.5 s, then the end: whatever the layer holds back for the screen
// must be shown while the program pauses, not lost when it ends. With the argument "end" it
// ends right after the stroke: what is held must be shown on the way out.
#include <string.h>

#include "conpaint.h"

int main(int argc, char** argv) {
    draw_line(NULL, 10, 20, 200, 20, RGB(0, 255, 0), NULL);
    if (argc > 1 && strcmp(argv[1], "end") == 0) {
        return 0;
    }
    Sleep(1500);
    return 0;
}
