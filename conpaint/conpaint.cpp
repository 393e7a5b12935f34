#include "conpaint.h"

#include <stdio.h>
#include <string.h>

HWND console_window = NULL;

HWND find_console_window(void) {
    // Zeroed, so that a failed query leaves the Win32s road, which touches nothing.
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32s) {
        return NULL;
    }

    // Whatever the read does, the title put back is a terminated string.
    char saved_title[1024];
    memset(saved_title, 0, sizeof saved_title);
    GetConsoleTitleA(saved_title, sizeof saved_title);
    saved_title[sizeof saved_title - 1] = '\0';

    char temporary_title[64];
    DWORD process_id = GetCurrentProcessId();
    DWORD ticks = GetTickCount();
    snprintf(temporary_title, sizeof temporary_title, "%u - %u", static_cast<unsigned>(ticks),
             static_cast<unsigned>(process_id));

    SetConsoleTitleA(temporary_title);
    Sleep(40);
    HWND found = FindWindowA(NULL, temporary_title);
    SetConsoleTitleA(saved_title);

    if (version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) {
        return found;
    }

    // The Windows 95 family paints the console's text in a child window of its own class.
    found = GetWindow(found, GW_CHILD);
    while (found != NULL) {
        char class_name[128];
        // Cleared first: a child whose class cannot be read must not match.
        memset(class_name, 0, sizeof class_name);
        GetClassNameA(found, class_name, sizeof class_name);
        class_name[sizeof class_name - 1] = '\0';
        if (strcmp(class_name, "ttyGrab") == 0) {
            return found;
        }
        found = GetWindow(found, GW_HWNDNEXT);
    }
    return NULL;
}

BOOL draw_line(HWND window, int x1, int y1, int x2, int y2, COLORREF colour, HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    bool release = false;
    if (dc == NULL) {
        dc = GetDC(window);
        release = true;
    }
    HGDIOBJ previous_pen = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, NULL);
    BOOL drawn = LineTo(dc, x2, y2);
    DeleteObject(SelectObject(dc, previous_pen));
    if (release) {
        ReleaseDC(window, dc);
    }
    return drawn;
}

BOOL draw_circle(HWND window, int cx, int cy, int r, COLORREF colour, int fill, HDC dc) {
    bool release = false;
    if (dc == NULL) {
        dc = GetDC(window);
        release = true;
    }
    HGDIOBJ previous_pen = SelectObject(dc, CreatePen(PS_SOLID, 2, colour));
    HGDIOBJ brush =
        fill != 0 ? static_cast<HGDIOBJ>(CreateSolidBrush(colour)) : GetStockObject(NULL_BRUSH);
    HGDIOBJ previous_brush = SelectObject(dc, brush);
    // Top is the larger y: Ellipse takes the box whichever y comes first.
    BOOL drawn = Ellipse(dc, cx - r, cy + r, cx + r, cy - r);
    DeleteObject(SelectObject(dc, previous_pen));
    DeleteObject(SelectObject(dc, previous_brush));
    if (release) {
        ReleaseDC(window, dc);
    }
    return drawn;
}

namespace {

enum StrokeKind { LINE, CIRCLE };

// A line from (a, b) to (c, d), or a circle around (a, b) of radius c with fill flag d.
struct Stroke {
    StrokeKind kind;
    int a, b, c, d;
    COLORREF colour;
};

const COLORREF GREEN = 0x0000FF00;
const COLORREF BLUE = 0x00FF0000;
const COLORREF WHITE = 0x00FFFFFF;
const COLORREF RED = 0x000000FF;
const COLORREF YELLOW_GREEN = 0x0000FFC8;
const COLORREF BROWN = 0x00006496;
const COLORREF GREY = 0x00646464;
const COLORREF PALE_RED = 0x006464C8;

const Stroke picture[] = {
    // Ground, then the band along the top edge, each drawn right to left, row by row.
    {LINE, 635, 280, 0, 280, GREEN},
    {LINE, 635, 281, 0, 281, GREEN},
    {LINE, 635, 282, 0, 282, GREEN},
    {LINE, 635, 283, 0, 283, GREEN},
    {LINE, 635, 284, 0, 284, GREEN},
    {LINE, 635, 285, 0, 285, GREEN},
    {LINE, 635, 1, 0, 1, BLUE},
    {LINE, 635, 2, 0, 2, BLUE},
    {LINE, 635, 3, 0, 3, BLUE},
    // The house: front walls, roof in perspective, side wall, window with its bar.
    {LINE, 80, 200, 80, 280, WHITE},
    {LINE, 170, 200, 170, 280, WHITE},
    {LINE, 180, 200, 70, 200, RED},
    {LINE, 180, 200, 125, 140, RED},
    {LINE, 70, 200, 125, 140, RED},
    {LINE, 200, 120, 125, 140, RED},
    {LINE, 180, 200, 255, 180, RED},
    {LINE, 255, 180, 200, 120, RED},
    {LINE, 250, 183, 250, 260, WHITE},
    {LINE, 170, 280, 250, 260, WHITE},
    {LINE, 170, 280, 80, 280, WHITE},
    {LINE, 160, 240, 90, 240, BLUE},
    {LINE, 160, 220, 90, 220, BLUE},
    {LINE, 160, 220, 160, 240, BLUE},
    {LINE, 90, 240, 90, 220, BLUE},
    {LINE, 125, 240, 125, 220, BLUE},
    // The sun.
    {CIRCLE, 55, 55, 40, 0, YELLOW_GREEN},
    // The door in the side wall.
    {LINE, 200, 271, 200, 220, BROWN},
    {LINE, 225, 265, 225, 214, BROWN},
    {LINE, 200, 220, 225, 214, BROWN},
    // The tree: trunk and crown.
    {LINE, 365, 280, 365, 210, BROWN},
    {LINE, 385, 280, 385, 210, BROWN},
    {CIRCLE, 375, 160, 50, 0, GREEN},
    // The car: wheels, then the outline around them.
    {CIRCLE, 480, 270, 10, 0, GREY},
    {CIRCLE, 580, 270, 10, 0, GREY},
    {LINE, 490, 270, 570, 270, PALE_RED},
    {LINE, 470, 270, 455, 270, PALE_RED},
    {LINE, 590, 270, 605, 270, PALE_RED},
    {LINE, 455, 250, 455, 270, PALE_RED},
    {LINE, 455, 250, 500, 245, PALE_RED},
    {LINE, 505, 225, 500, 245, PALE_RED},
    {LINE, 505, 225, 575, 225, PALE_RED},
    {LINE, 575, 245, 575, 225, PALE_RED},
    {LINE, 575, 245, 605, 245, PALE_RED},
    {LINE, 605, 270, 605, 245, PALE_RED},
};

}  // namespace

void paint_picture(void) {
    for (const Stroke& s : picture) {
        if (s.kind == LINE) {
            draw_line(console_window, s.a, s.b, s.c, s.d, s.colour, NULL);
        } else {
            draw_circle(console_window, s.a, s.b, s.c, s.colour, s.d, NULL);
        }
    }
}

void pause_for_enter(void) {
    int ignored = scanf("?");
    (void)ignored;
}

int conpaint_main(void) {
    console_window = find_console_window();
    paint_picture();
    pause_for_enter();
    return 0;
}
