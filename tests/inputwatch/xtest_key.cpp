// Presses or releases keys in the X server through XTest, each exactly as named: xdotool also
// presses the left-hand modifier with a right-hand one, which would hide whether the right
// key alone is seen. Usage: xtest_key down|up KEYSYM... [down|up KEYSYM...]...: the events go
// to the server in the order given, in one request stream, as quickly as a keyboard sends them.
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
    Bool press = True;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "down") == 0 || std::strcmp(argv[i], "up") == 0) {
            press = std::strcmp(argv[i], "down") == 0;
            continue;
        }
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
