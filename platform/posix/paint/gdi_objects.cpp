/*
 * Keeps a set of the addresses of live pens, brushes and device contexts, so that a handle can be
 * checked by address before anything is read through it. The makers fill an object in and register
 * it, the lookups answer from the set, and forget() takes the address out and frees the object.
 * Stock objects live in two static arrays outside the set, so they are matched separately and
 * never counted or freed. One mutex guards the set, but not the objects' fields.
 */
#include "paint/gdi_objects.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace platform {
namespace paint {
namespace {

std::mutex table_lock;
// The set is allocated once and never destroyed, so handles can still be looked up while static
// destructors run at exit.
std::unordered_set<const void*>& table() {
    static auto* t = new std::unordered_set<const void*>();
    return *t;
}

template <typename T>
T* remember(T* object) {
    std::lock_guard<std::mutex> g(table_lock);
    table().insert(object);
    return object;
}

// A pen or brush held by no device context yet; a stock one is never deleted.
Pen make_pen(int style, int width, COLORREF colour, bool stock) {
    Pen p;
    p.kind = Kind::pen;
    p.stock = stock;
    p.selected = 0;
    p.style = style;
    p.width = width;
    p.colour = colour;
    return p;
}

Brush make_brush(COLORREF colour, bool hollow, bool stock) {
    Brush b;
    b.kind = Kind::brush;
    b.stock = stock;
    b.selected = 0;
    b.hollow = hollow;
    b.colour = colour;
    return b;
}

Pen stock_pen(COLORREF colour, int style) {
    return make_pen(style, 1, colour, true);
}

Brush stock_brush(COLORREF colour, bool hollow) {
    return make_brush(colour, hollow, true);
}

// Indexed by GetStockObject's argument, WHITE_BRUSH (0) to NULL_PEN (8).
Brush stock_brushes[] = {
    stock_brush(RGB(255, 255, 255), false), stock_brush(RGB(192, 192, 192), false),
    stock_brush(RGB(128, 128, 128), false), stock_brush(RGB(64, 64, 64), false),
    stock_brush(RGB(0, 0, 0), false),       stock_brush(0, true),
};
Pen stock_pens[] = {
    stock_pen(RGB(255, 255, 255), PS_SOLID),
    stock_pen(RGB(0, 0, 0), PS_SOLID),
    stock_pen(0, PS_NULL),
};

}  // namespace

Pen* new_pen(int style, int width, COLORREF colour) {
    // The mask keeps the three colour bytes of the COLORREF and drops the top one.
    return remember(new Pen(make_pen(style, width, colour & 0x00FFFFFF, false)));
}

Brush* new_brush(COLORREF colour) {
    return remember(new Brush(make_brush(colour & 0x00FFFFFF, false, false)));
}

Dc* new_dc() {
    Dc* d = new Dc();
    d->kind = Kind::dc;
    d->stock = false;
    d->selected = 0;
    d->painter = nullptr;
    d->road = nullptr;
    // A fresh device context holds the black pen and the white brush, at (0, 0).
    d->pen = &stock_pens[1];
    d->brush = &stock_brushes[0];
    d->x = 0;
    d->y = 0;
    d->dirty_left = d->dirty_top = 0;
    d->dirty_right = d->dirty_bottom = -1;
    return remember(d);
}

Object* stock(int index) {
    // The array order must follow the index constants: 7 (BLACK_PEN) gives stock_pens[7 - 6], the
    // black solid pen.
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) {
        return &stock_brushes[index - WHITE_BRUSH];
    }
    if (index >= WHITE_PEN && index <= NULL_PEN) {
        return &stock_pens[index - WHITE_PEN];
    }
    return nullptr;
}

Object* lookup(const void* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    for (Brush& b : stock_brushes) {
        if (handle == &b) {
            return &b;
        }
    }
    for (Pen& p : stock_pens) {
        if (handle == &p) {
            return &p;
        }
    }
    std::lock_guard<std::mutex> g(table_lock);
    if (table().count(handle) == 0) {
        return nullptr;
    }
    // The set holds addresses of whole pens, brushes and device contexts, so this cast needs
    // Object to stay their first base, at offset 0.
    return static_cast<Object*>(const_cast<void*>(handle));
}

Dc* lookup_dc(const void* handle) {
    Object* o = lookup(handle);
    return o != nullptr && o->kind == Kind::dc ? static_cast<Dc*>(o) : nullptr;
}

void forget(Object* object) {
    if (object == nullptr || object->stock) {
        return;
    }
    {
        // Unregister before freeing: once the memory is released, another thread's new object
        // could get the same address, and a later erase would drop that one from the set.
        std::lock_guard<std::mutex> g(table_lock);
        table().erase(object);
    }
    // Object has no virtual destructor, so each kind must be deleted as its own type; a new kind
    // needs a case here.
    switch (object->kind) {
        case Kind::pen:
            delete static_cast<Pen*>(object);
            break;
        case Kind::brush:
            delete static_cast<Brush*>(object);
            break;
        case Kind::dc:
            delete static_cast<Dc*>(object);
            break;
    }
}

int live_count() {
    std::lock_guard<std::mutex> g(table_lock);
    return static_cast<int>(table().size());
}

void mark_dirty(Dc* dc, int left, int top, int right, int bottom) {
    // Right below left means nothing is covered yet, as new_dc() sets it (0 and -1). The first box
    // then replaces the empty one; merging a box at (10, 10) with it would stretch the area back
    // to (0, 0).
    if (dc->dirty_right < dc->dirty_left) {
        dc->dirty_left = left;
        dc->dirty_top = top;
        dc->dirty_right = right;
        dc->dirty_bottom = bottom;
        return;
    }
    dc->dirty_left = std::min(dc->dirty_left, left);
    dc->dirty_top = std::min(dc->dirty_top, top);
    dc->dirty_right = std::max(dc->dirty_right, right);
    dc->dirty_bottom = std::max(dc->dirty_bottom, bottom);
}

}  // namespace paint
}  // namespace platform
