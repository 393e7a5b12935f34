// Device contexts, pens and brushes: the GDI calls. Strokes go to the device context's row of
// the painter table, whichever road that is.
#include <algorithm>

#include "paint/gdi_objects.h"
#include "paint/painter.h"
#include "win32.h"
#include "system/handles.h"

namespace {

using platform::paint::Dc;
using platform::paint::Kind;

// The count tells DeleteObject whether a device context still holds the object. It stops at zero,
// and a null object is passed over.
void deselect(platform::paint::Object* o) {
    if (o != nullptr && o->selected > 0) {
        --o->selected;
    }
}

}  // namespace

// The road is chosen afresh for each device context: the window given decides it.
extern "C" HDC WINAPI GetDC(HWND hwnd) {
    unsigned long window = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd));
    Dc* dc = platform::paint::new_dc();
    dc->painter = platform::paint::choose(window);
    // A painter that refuses the window ends the call here, before either count is raised, so
    // forgetting the context is all the undoing needed.
    if (!dc->painter->begin(dc, window)) {
        platform::paint::forget(dc);
        return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
    // The context starts out holding a pen and a brush, which count as selected just as if
    // SelectObject had put them there; ReleaseDC takes both counts back.
    ++dc->pen->selected;
    ++dc->brush->selected;
    return reinterpret_cast<HDC>(dc);
}

extern "C" int WINAPI ReleaseDC(HWND, HDC hdc) {
    Dc* dc = platform::paint::lookup_dc(hdc);
    if (dc == nullptr) {
        return 0;
    }
    // The painter ends first, while the context and its pen and brush still exist: the raster
    // canvas, for one, reads the context's dirty box at this point.
    dc->painter->end(dc);
    deselect(dc->pen);
    deselect(dc->brush);
    platform::paint::forget(dc);
    return 1;
}

extern "C" HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    // An unknown style is drawn solid rather than refused, and a width of zero or less becomes 1.
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
        style = PS_SOLID;
    }
    return reinterpret_cast<HPEN>(platform::paint::new_pen(style, std::max(width, 1), colour));
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    return reinterpret_cast<HBRUSH>(platform::paint::new_brush(colour));
}

extern "C" HGDIOBJ WINAPI GetStockObject(int i) {
    return platform::paint::stock(i);
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Dc* dc = platform::paint::lookup_dc(hdc);
    platform::paint::Object* o = platform::paint::lookup(h);
    if (dc == nullptr || o == nullptr || o->kind == Kind::dc) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE, nullptr);
    }
    platform::paint::Object* previous = nullptr;
    if (o->kind == Kind::pen) {
        previous = dc->pen;
        dc->pen = static_cast<platform::paint::Pen*>(o);
    } else {
        previous = dc->brush;
        dc->brush = static_cast<platform::paint::Brush*>(o);
    }
    // Selecting the object already held leaves its count as it was: 1 drops to 0, then rises to 1
    // again.
    deselect(previous);
    ++o->selected;
    return previous;
}

// Stock objects stay; an object still selected into a device context is refused, since
// that device context would go on using it.
extern "C" BOOL WINAPI DeleteObject(HGDIOBJ h) {
    platform::paint::Object* o = platform::paint::lookup(h);
    if (o == nullptr || o->kind == Kind::dc) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    // Deleting a stock object reports success and frees nothing, whether or not it is selected.
    if (o->stock) {
        return TRUE;
    }
    if (o->selected > 0) {
        return FALSE;
    }
    platform::paint::forget(o);
    return TRUE;
}

extern "C" BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    Dc* dc = platform::paint::lookup_dc(hdc);
    if (dc == nullptr) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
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
    Dc* dc = platform::paint::lookup_dc(hdc);
    if (dc == nullptr) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    // The painter's line returns nothing, so TRUE says only that the handle was good. The end
    // becomes the next start: from (10, 10), LineTo to (50, 10) and then (50, 40) draws two joined
    // segments.
    dc->painter->line(dc, dc->x, dc->y, x, y);
    dc->x = x;
    dc->y = y;
    return TRUE;
}

// The figure inscribed in the box, whichever corner comes first.
extern "C" BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = platform::paint::lookup_dc(hdc);
    if (dc == nullptr) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    // Painters may count on ordered corners; the raster one drops a box whose right is not beyond
    // its left. Corners (30, 40) and (10, 20) arrive as l=10, t=20, r=30, b=40.
    int l = std::min(left, right), r = std::max(left, right);
    int t = std::min(top, bottom), b = std::max(top, bottom);
    dc->painter->ellipse(dc, l, t, r, b);
    return TRUE;
}
