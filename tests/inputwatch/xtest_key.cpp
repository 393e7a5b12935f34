// Presses or releases keys in the X server through XTest, each exactly as named: xdotool also
// presses the left-hand modifier with a right-hand one, which would hide whether the right
// key alone is seen. Usage: xtest_key down|up KEYSYM...
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "down") != 0 && std::strcmp(argv[1], "up") != 0)) {
        std::fprintf(stderr, "usage: xtest_key down|up KEYSYM...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xtest_key: no display\n");
        return 1;
    }
    const Bool press = std::strcmp(argv[1], "down") == 0;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        KeySym sym = XStringToKeysym(argv[i]);
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::fprintf(stderr, "xtest_key: no key for %s\n", argv[i]);
            status = 1;
            continue;
        }
        XTestFakeKeyEvent(display, code, press, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
