// Device contexts, pens and brushes: the GDI calls, on an X window when the display can be
// reached, on the raster canvas otherwise.
#include <algorithm>

#include "window/gdi_objects.h"
#include "window/painter.h"
#include "window/raster.h"
#include "window/x11_display.h"
#include "win32.h"

namespace {

using platform::gdi::Dc;
using platform::gdi::Kind;

// The count says how many device contexts hold the object. Each selection adds one, so each must
// be undone once here. The test keeps the count from falling below zero.
void deselect(platform::gdi::Object* o) {
    if (o != nullptr && o->selected > 0) {
        --o->selected;
    }
}

}  // namespace

// The target is settled here once, and every later call on the device context branches on it. The
// raster canvas takes no window, so hwnd counts only on X.
extern "C" HDC WINAPI GetDC(HWND hwnd) {
    bool on_x = !platform::raster::offscreen() && platform::x11::display() != nullptr;
    Dc* dc = platform::gdi::new_dc(on_x ? platform::gdi::Target::x_window
                                        : platform::gdi::Target::raster);
    bool ready = on_x ? platform::paint::x_begin(
                            dc, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd)))
                      : platform::paint::raster_begin(dc);
    // The pen and brush have not been counted yet, so a failed begin needs no deselect, only the
    // device context dropped.
    if (!ready) {
        platform::gdi::forget(dc);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The pen and brush it starts with count as selected too, which balances the two deselects in
    // ReleaseDC.
    ++dc->pen->selected;
    ++dc->brush->selected;
    return reinterpret_cast<HDC>(dc);
}

extern "C" int WINAPI ReleaseDC(HWND, HDC hdc) {
    Dc* dc = platform::gdi::lookup_dc(hdc);
    if (dc == nullptr) {
        return 0;
    }
    // The painter ends first, as it still needs the device context that forget drops.
    if (dc->target == platform::gdi::Target::x_window) {
        platform::paint::x_end(dc);
    } else {
        platform::paint::raster_end(dc);
    }
    // Whatever is selected by now is let go: a created pen left selected has count 1 and
    // DeleteObject refuses it, then 0 and it can be deleted.
    deselect(dc->pen);
    deselect(dc->brush);
    platform::gdi::forget(dc);
    return 1;
}

extern "C" HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    // Any other style draws solid rather than failing, and a width of 0 or less becomes 1.
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
        style = PS_SOLID;
    }
    return reinterpret_cast<HPEN>(platform::gdi::new_pen(style, std::max(width, 1), colour));
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    return reinterpret_cast<HBRUSH>(platform::gdi::new_brush(colour));
}

extern "C" HGDIOBJ WINAPI GetStockObject(int i) {
    return platform::gdi::stock(i);
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Dc* dc = platform::gdi::lookup_dc(hdc);
    platform::gdi::Object* o = platform::gdi::lookup(h);
    if (dc == nullptr || o == nullptr || o->kind == Kind::dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    platform::gdi::Object* previous = nullptr;
    if (o->kind == Kind::pen) {
        previous = dc->pen;
        dc->pen = static_cast<platform::gdi::Pen*>(o);
    } else {
        // Whatever is neither a device context nor a pen is cast to a brush, so a further kind
        // would need its own branch.
        previous = dc->brush;
        dc->brush = static_cast<platform::gdi::Brush*>(o);
    }
    // Down before up: selecting the object already held goes from 1 to 0 and back to 1.
    deselect(previous);
    ++o->selected;
    return previous;
}

// Stock objects stay; an object still selected into a device context is refused, since
// that device context would go on using it.
extern "C" BOOL WINAPI DeleteObject(HGDIOBJ h) {
    platform::gdi::Object* o = platform::gdi::lookup(h);
    if (o == nullptr || o->kind == Kind::dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Tested before the count, so a stock object gives TRUE even while selected.
    if (o->stock) {
        return TRUE;
    }
    if (o->selected > 0) {
        return FALSE;
    }
    platform::gdi::forget(o);
    return TRUE;
}

extern "C" BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    Dc* dc = platform::gdi::lookup_dc(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (old != nullptr) {
        old->x = dc->x;
        old->y = dc->y;
    }
    dc->x = x;
    dc->y = y;
    return TRUE;
}

extern "C" BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    Dc* dc = platform::gdi::lookup_dc(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dc->target == platform::gdi::Target::x_window) {
        platform::paint::x_line(dc, dc->x, dc->y, x, y);
    } else {
        platform::paint::raster_line(dc, dc->x, dc->y, x, y);
    }
    // The end becomes the next start: from (0,0), lines to (10,0) and then (10,5) join at (10,0).
    dc->x = x;
    dc->y = y;
    return TRUE;
}

// The figure inscribed in the box, whichever corner comes first.
extern "C" BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = platform::gdi::lookup_dc(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The painters get ordered corners: (50,40,10,20) becomes left 10, top 20, right 50, bottom
    // 40.
    int l = std::min(left, right), r = std::max(left, right);
    int t = std::min(top, bottom), b = std::max(top, bottom);
    if (dc->target == platform::gdi::Target::x_window) {
        platform::paint::x_ellipse(dc, l, t, r, b);
    } else {
        platform::paint::raster_ellipse(dc, l, t, r, b);
    }
    return TRUE;
}
