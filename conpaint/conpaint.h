// The console picture: finds the window of its own console and paints a fixed scene into it
// with two-pixel pens, then waits until the user ends a line.
#ifndef CONPAINT_H
#define CONPAINT_H

#include "win32.h"

// The console's window, found once before the first stroke; null when none was found.
extern HWND console_window;

// The window of this program's console, found by a temporary title (on the Windows 95 family,
// its direct child of class "ttyGrab"); null when none is found or on Win32s.
HWND find_console_window(void);
// A straight line from (x1, y1) to (x2, y2) with a solid pen 2 wide; draws into `dc`, or into
// the window's own device context for this one stroke when `dc` is null. Returns LineTo's result.
BOOL draw_line(HWND window, int x1, int y1, int x2, int y2, COLORREF colour, HDC dc);
// The circle of radius r around (cx, cy), filled with the colour when `fill` is non-zero,
// otherwise outlined only; the device context as for draw_line. Returns Ellipse's result.
BOOL draw_circle(HWND window, int cx, int cy, int r, COLORREF colour, int fill, HDC dc);
// The 44 strokes of the scene, in order, into `console_window`.
void paint_picture(void);
// One formatted read with the format "?": waits for a line at a console, returns at its end.
void pause_for_enter(void);
// The whole program: lookup, picture, the wait; returns the exit status 0.
int conpaint_main(void);

#endif
