// The window layer on a real X server (DISPLAY given by the test that runs this binary): the
// window tree as FindWindowA, GetWindow and GetClassNameA see it, strokes read back from the
// server's pixels, and the terminal's title from its window.
// gtest first: Xlib's macros (None, Bool, Status) would clash with its names.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "conpaint.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

HWND as_hwnd(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

// How many sockets this process holds open: X connections, in a test that opens nothing else.
int open_sockets() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    while (dirent* e = readdir(d)) {
        char link[64] = {};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 &&
            std::string(link).rfind("socket:", 0) == 0) {
            ++n;
        }
    }
    closedir(d);
    return n;
}

class X11Layer : public ::testing::Test {
  protected:
    // One connection of the test's own for all its cases: the server never gives a window id
    // twice on one connection, and the layer knows windows by their ids (a window a case found
    // must not come back as another case's window).
    static Display* shared_display() {
        static Display* shared = nullptr;
        const char* name = std::getenv("DISPLAY");
        if (shared == nullptr && name != nullptr) {
            shared = XOpenDisplay(name);
        }
        return shared;
    }
    void SetUp() override {
        dpy = shared_display();
        if (dpy == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        root = DefaultRootWindow(dpy);
    }
    void TearDown() override {
        if (dpy != nullptr) {
            // A case may have destroyed its window itself: that BadWindow is no fault.
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            for (Window w : made) {
                XDestroyWindow(dpy, w);
            }
            XSync(dpy, False);
            XSetErrorHandler(previous);
        }
    }
    std::vector<Window> made;

    Window make(Window parent, int x, int y, int w, int h, unsigned long bg,
                const char* title = nullptr, const char* cls = nullptr) {
        Window win = XCreateSimpleWindow(dpy, parent, x, y, w, h, 0, 0, bg);
        if (parent == root) {
            made.push_back(win);  // its children go with it
        }
        if (title != nullptr) {
            XStoreName(dpy, win, title);
        }
        if (cls != nullptr) {
            XClassHint hint;
            hint.res_name = const_cast<char*>("res");
            hint.res_class = const_cast<char*>(cls);
            XSetClassHint(dpy, win, &hint);
        }
        return win;
    }

    void show(Window w) {
        XMapWindow(dpy, w);
        XSync(dpy, False);
        // Mapped and drawn: the server has handled the map once a round trip has come back.
        XWindowAttributes a;
        for (int i = 0; i < 200; ++i) {
            XGetWindowAttributes(dpy, w, &a);
            if (a.map_state == IsViewable) {
                break;
            }
            usleep(10000);
        }
        XClearWindow(dpy, w);
        XSync(dpy, False);
    }

    // The server's pixel at (x, y) of window w, children included, as 0xRRGGBB.
    unsigned long pixel(Window w, int x, int y) {
        XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) {
            return 0xDEAD;
        }
        unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    Display* dpy = nullptr;
    Window root = 0;
};

TEST_F(X11Layer, FindWindowSearchesEveryLevelForTheExactTitle) {
    Window frame = make(root, 0, 0, 50, 50, 0);  // a window manager's frame: no title
    Window client = make(frame, 0, 0, 40, 40, 0, "needle title 8812", "NeedleClass");
    Window other = make(root, 0, 0, 10, 10, 0, "needle title 8812 and more", "Other");
    XSync(dpy, False);
    const struct {
        const char* cls;
        const char* title;
        Window expected;
    } cases[] = {
        {nullptr, "needle title 8812", client},
        {"NeedleClass", "needle title 8812", client},
        {"Wrong", "needle title 8812", 0},
        {nullptr, "needle title", 0},       // a prefix is not the title
        {nullptr, "NEEDLE TITLE 8812", 0},  // nor another case
        {nullptr, "needle title 8812 and more", other},
        {"Other", nullptr, other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindowA(c.cls, c.title), as_hwnd(c.expected))
            << (c.cls ? c.cls : "(any)") << " / " << (c.title ? c.title : "(any)");
    }
}

TEST_F(X11Layer, GetWindowWalksTheTreeAndGetClassNameReadsTheClassHint) {
    Window parent = make(root, 0, 0, 50, 50, 0, "parent 8813");
    Window c1 = make(parent, 0, 0, 5, 5, 0, nullptr, "Edit");
    Window c2 = make(parent, 0, 0, 5, 5, 0, nullptr, "ttyGrab");
    Window c3 = make(parent, 0, 0, 5, 5, 0);      // no class hint
    make(c1, 0, 0, 2, 2, 0, nullptr, "ttyGrab");  // a grandchild
    XSync(dpy, False);
    const struct {
        Window from;
        UINT cmd;
        Window expected;
    } steps[] = {
        {parent, GW_CHILD, c1}, {c1, GW_HWNDNEXT, c2},     {c2, GW_HWNDNEXT, c3},
        {c3, GW_HWNDNEXT, 0},   {c2, GW_HWNDPREV, c1},     {c1, GW_HWNDPREV, 0},
        {c2, GW_HWNDFIRST, c1}, {c2, GW_HWNDLAST, c3},     {c3, GW_CHILD, 0},
        {0, GW_CHILD, 0},       {0x7FFFFFF0, GW_CHILD, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(GetWindow(as_hwnd(s.from), s.cmd), as_hwnd(s.expected))
            << s.from << " cmd " << s.cmd;
    }
    char buf[128];
    EXPECT_EQ(GetClassNameA(as_hwnd(c2), buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "ttyGrab");
    EXPECT_EQ(GetClassNameA(as_hwnd(c2), buf, 4), 3);  // cut to fit, terminated
    EXPECT_STREQ(buf, "tty");
    EXPECT_EQ(GetClassNameA(as_hwnd(c3), buf, sizeof buf), 0);
    EXPECT_EQ(GetClassNameA(as_hwnd(0x7FFFFFF0), buf, sizeof buf), 0);
    EXPECT_EQ(GetClassNameA(NULL, buf, sizeof buf), 0);
}

TEST_F(X11Layer, StrokesShowOverChildWindowsInTheirColours) {
    Window top = make(root, 100, 100, 200, 150, 0x000000, "canvas 8814");
    Window text = make(top, 20, 20, 160, 110, 0xFFFFFF);  // like a terminal's text window
    show(top);
    show(text);
    HWND w = as_hwnd(top);
    EXPECT_TRUE(draw_line(w, 10, 75, 190, 75, RGB(10, 200, 30), NULL));
    EXPECT_TRUE(draw_circle(w, 100, 75, 30, RGB(200, 20, 40), 1, NULL));
    EXPECT_TRUE(draw_circle(w, 40, 40, 10, RGB(0, 0, 255), 0, NULL));
    // ReleaseDC has had the server draw everything by the time the strokes return.
    EXPECT_EQ(pixel(top, 15, 75), 0x0AC81Eu) << "over the window itself";
    EXPECT_EQ(pixel(top, 50, 75), 0x0AC81Eu) << "over the child window";
    EXPECT_EQ(pixel(top, 100, 60), 0xC81428u) << "a filled circle's inside";
    EXPECT_EQ(pixel(top, 100, 45), 0xC81428u) << "its outline";
    EXPECT_EQ(pixel(top, 40, 30), 0x0000FFu) << "an outline-only circle";
    EXPECT_EQ(pixel(top, 40, 40), 0xFFFFFFu) << "leaves its inside as it was";
    EXPECT_EQ(pixel(top, 100, 120), 0xFFFFFFu) << "untouched text window";
    EXPECT_EQ(pixel(top, 5, 5), 0x000000u) << "untouched window";
}

TEST_F(X11Layer, CoordinatesBeyondSixteenBitsAreCutNotWrapped) {
    Window top = make(root, 400, 100, 100, 100, 0x000000);
    show(top);
    HWND w = as_hwnd(top);
    EXPECT_TRUE(draw_line(w, -100000, 60, 100000, 60, RGB(0, 255, 0), NULL));
    EXPECT_TRUE(draw_line(w, 5, 65536 + 10, 95, 65536 + 10, RGB(255, 0, 0), NULL));
    EXPECT_TRUE(draw_circle(w, 50, 50, 2000000000, RGB(255, 0, 0), 1, NULL));
    for (int x : {0, 50, 99}) {
        EXPECT_EQ(pixel(top, x, 60), 0x00FF00u) << x;
    }
    EXPECT_EQ(pixel(top, 50, 10), 0x000000u) << "a wrapped y would land here";
    EXPECT_EQ(pixel(top, 50, 50), 0x000000u) << "a wrapped circle would fill this";
}

TEST_F(X11Layer, NullWindowPaintsTheScreenAndAMissingWindowGivesNoDeviceContext) {
    Window top = make(root, 300, 300, 60, 60, 0x000000);
    show(top);
    // The whole screen, when the terminal is an X window on it: root coordinates, over every
    // window.
    setenv("WINDOWID", std::to_string(top).c_str(), 1);
    EXPECT_TRUE(draw_line(NULL, 300, 330, 360, 330, RGB(255, 255, 0), NULL));
    EXPECT_EQ(pixel(top, 30, 30), 0xFFFF00u);
    EXPECT_EQ(GetDC(as_hwnd(0x7FFFFFF0)), nullptr);
    EXPECT_FALSE(draw_line(as_hwnd(0x7FFFFFF0), 0, 0, 5, 5, 0, NULL));
    EXPECT_EQ(ReleaseDC(as_hwnd(0x7FFFFFF0), NULL), 0);
    unsetenv("WINDOWID");
}

// A window destroyed after it was painted: the next strokes meet the server's error, and from
// then on the window gives no device context, as any window that does not exist.
TEST_F(X11Layer, ADestroyedWindowGivesNoDeviceContextOnceItsErrorCame) {
    Window top = make(root, 500, 300, 60, 60, 0x000000);
    show(top);
    HWND w = as_hwnd(top);
    EXPECT_TRUE(draw_line(w, 0, 30, 59, 30, RGB(255, 0, 0), NULL));
    EXPECT_EQ(pixel(top, 30, 30), 0xFF0000u);
    XDestroyWindow(dpy, top);
    XSync(dpy, False);
    draw_line(w, 0, 20, 59, 20, RGB(0, 255, 0), NULL);  // meets BadDrawable
    HDC dc = GetDC(w);
    EXPECT_EQ(dc, nullptr);
    if (dc != nullptr) {
        ReleaseDC(w, dc);
    }
}

// Where the terminal is no known X window (a Wayland terminal with Xwayland's display, ssh -X
// from a console), the screen may be anybody's: nothing is painted on it.
TEST_F(X11Layer, NullWindowPaintsNothingWhereTheTerminalIsNoXWindow) {
    Window top = make(root, 300, 300, 60, 60, 0x000000);
    show(top);
    for (const char* windowid : {"", "0x3", "not a number"}) {
        setenv("WINDOWID", windowid, 1);
        EXPECT_TRUE(draw_line(NULL, 300, 330, 360, 330, RGB(255, 255, 0), NULL)) << windowid;
        EXPECT_EQ(pixel(top, 30, 30), 0x000000u) << "WINDOWID=" << windowid;
    }
    unsetenv("WINDOWID");
}

void set_pid(Display* dpy, Window w, unsigned long pid) {
    Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    long value = static_cast<long>(pid);
    XChangeProperty(dpy, w, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
}

// The process runs as a terminal's shell would: in a session of its own, made by its parent
// (the test's runner), which plays the terminal.
TEST_F(X11Layer, TheConsolesTitleFindsTheTerminalsWindowThoughItNeverBearsIt) {
    ASSERT_EQ(getsid(0), getpid()) << "run this binary in a session of its own (setsid)";
    const unsigned long terminal = static_cast<unsigned long>(getppid());
    Window term = make(root, 0, 0, 50, 50, 0, nullptr, "TermClass");
    Window text = make(term, 2, 2, 40, 40, 0);        // $WINDOWID names the text window
    Window elsewhere = make(root, 60, 0, 50, 50, 0);  // another terminal, no ancestor of ours
    Window own = make(root, 120, 0, 50, 50, 0);       // the terminal's, found by its process
    Window leader = make(root, 0, 0, 1, 1, 0);        // its client leader: never mapped
    set_pid(dpy, elsewhere, 0x7FFFFFF0);
    set_pid(dpy, own, terminal);
    set_pid(dpy, leader, terminal);
    show(term);
    show(elsewhere);
    show(own);
    Window elsewhere_text = make(elsewhere, 2, 2, 40, 40, 0);
    XSync(dpy, False);
    const struct {
        std::string windowid;
        Window expected;
    } cases[] = {
        {std::to_string(text), term},           // its top-level window
        {std::to_string(term), term},           // the top-level window itself
        {std::to_string(elsewhere_text), own},  // handed down from another terminal
        {"0x5", own},                           // a window that is gone
        {"", own},                              // none given
    };
    for (const auto& c : cases) {
        setenv("WINDOWID", c.windowid.c_str(), 1);
        SetConsoleTitleA("8816 - 77");
        EXPECT_EQ(FindWindowA(nullptr, "8816 - 77"), as_hwnd(c.expected))
            << "WINDOWID=" << c.windowid;
    }
    setenv("WINDOWID", std::to_string(text).c_str(), 1);
    EXPECT_EQ(FindWindowA("TermClass", "8816 - 77"), as_hwnd(term)) << "its class";
    EXPECT_EQ(FindWindowA("Other", "8816 - 77"), nullptr) << "another class";
    EXPECT_EQ(FindWindowA(nullptr, "8816 - 7"), nullptr) << "another title";
    unsetenv("WINDOWID");
}

// A terminal that shows titles takes a moment to put one on its window; the lookup by the
// console's title waits for it, a bounded time.
TEST_F(X11Layer, FindWindowWaitsForTheConsolesTitleToReachTheWindow) {
    setenv("WINDOWID", "0x7", 1);  // no window of the terminal's is known
    Window slow = make(root, 0, 300, 50, 50, 0);
    show(slow);
    Display* other = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    std::thread terminal([other, slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        XStoreName(other, slow, "8817 - 1");
        XCloseDisplay(other);
    });
    SetConsoleTitleA("8817 - 1");
    HWND found = FindWindowA(nullptr, "8817 - 1");
    terminal.join();
    EXPECT_EQ(found, as_hwnd(slow));

    SetConsoleTitleA("8817 - 2");  // no window ever bears it
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindWindowA(nullptr, "8817 - 2"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "bounded";
    unsetenv("WINDOWID");
}

TEST_F(X11Layer, WindowsAndKeysShareTheProcesssOneConnection) {
    Window top = make(root, 0, 200, 40, 40, 0x000000, "shared 8815");
    show(top);
    // Every area that speaks to the server: keys, the window tree, titles, painting.
    GetAsyncKeyState(VK_F1);
    GetAsyncKeyState(VK_LBUTTON);
    EXPECT_EQ(FindWindowA(nullptr, "shared 8815"), as_hwnd(top));
    EXPECT_TRUE(draw_line(as_hwnd(top), 0, 20, 39, 20, RGB(255, 0, 0), NULL));
    GetAsyncKeyState(VK_CONTROL);
    EXPECT_EQ(pixel(top, 20, 20), 0xFF0000u);
    // The test's own connection and the layer's one.
    EXPECT_EQ(open_sockets(), 2);
}

TEST_F(X11Layer, ConsoleTitleIsTheTerminalWindowsTitleInTheCodePage) {
    Window term = make(root, 0, 0, 50, 50, 0);
    Window vt = make(term, 0, 0, 40, 40, 0);  // $WINDOWID names the text window
    Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const char title[] = "Caf\xc3\xa9 \xe2\x98\xba 42";  // "Café ☺ 42"
    XChangeProperty(dpy, term, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), sizeof title - 1);
    XSync(dpy, False);
    setenv("WINDOWID", std::to_string(vt).c_str(), 1);
    char buf[1024];
    EXPECT_EQ(GetConsoleTitleA(buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "Caf\x82 \x01 42");  // code page 437
    EXPECT_EQ(GetConsoleTitleA(buf, 4), 3u);
    EXPECT_STREQ(buf, "Caf");
    unsetenv("WINDOWID");
}

// Each name property read in the encoding its type says: ISO 8859-1 for STRING, UTF-8 for
// UTF8_STRING, the compound text's own character sets for COMPOUND_TEXT.
TEST_F(X11Layer, ConsoleTitleReadsEachNamePropertyInItsOwnEncoding) {
    Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom compound = XInternAtom(dpy, "COMPOUND_TEXT", False);
    // "café ü" in compound text: ASCII, then ISO 8859-1's right half designated as G1.
    const std::string ctext = "caf\x1b-A\xe9 \xfc";
    const struct {
        const char* what;
        Atom property, type;
        std::string bytes;
        const char* expected;  // code page 437
    } cases[] = {
        {"WM_NAME STRING", XA_WM_NAME, XA_STRING, "caf\xe9 \xfc", "caf\x82 \x81"},
        {"WM_NAME UTF8_STRING", XA_WM_NAME, utf8, "caf\xc3\xa9 \xc3\xbc", "caf\x82 \x81"},
        {"WM_NAME COMPOUND_TEXT", XA_WM_NAME, compound, ctext, "caf\x82 \x81"},
        {"_NET_WM_NAME UTF8_STRING", net_wm_name, utf8, "\xc3\xbc \xc3\xa9", "\x81 \x82"},
        {"WM_NAME STRING, ASCII", XA_WM_NAME, XA_STRING, "plain 7", "plain 7"},
    };
    for (const auto& c : cases) {
        Window term = make(root, 0, 0, 50, 50, 0);
        XChangeProperty(dpy, term, c.property, c.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.bytes.data()),
                        static_cast<int>(c.bytes.size()));
        XSync(dpy, False);
        setenv("WINDOWID", std::to_string(term).c_str(), 1);
        char buf[1024] = "";
        GetConsoleTitleA(buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected) << c.what;
        unsetenv("WINDOWID");
    }
}

}  // namespace
