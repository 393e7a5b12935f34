// Windows (user32) and graphics (gdi32): window lookup, device contexts, pens and brushes.
#ifndef PLATFORM_WIN32_GDI_H
#define PLATFORM_WIN32_GDI_H

#include "win32/types.h"

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// GetLastError after a call given a handle that names no window.
#define ERROR_INVALID_WINDOW_HANDLE 1400

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

#ifdef __cplusplus
extern "C" {
#endif

// A top-level window with this class (any, when null) and title (any, when null); null if none.
HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
// GW_CHILD: the first child; GW_HWNDNEXT: the next sibling; null when none or hWnd is null.
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
// Copies the window's class name, terminated and cut to fit; returns its length, 0 on failure.
int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
// A device context of the window's client area (of the screen, for a null window).
HDC WINAPI GetDC(HWND hWnd);
// Gives back a device context from GetDC; the drawing is on the screen when it returns.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HGDIOBJ WINAPI GetStockObject(int i);
// Selects the object; returns the object of the same kind that was selected before.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// Frees a pen or brush; stock objects are left intact.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);

#ifdef __cplusplus
}
#endif

#endif
