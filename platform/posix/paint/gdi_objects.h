// Pens, brushes and device contexts of the layer's GDI, and the table of the live ones, so
// that a handle that is not (or no longer) ours is refused rather than followed.
#ifndef PLATFORM_POSIX_PAINT_GDI_OBJECTS_H
#define PLATFORM_POSIX_PAINT_GDI_OBJECTS_H

#include "win32.h"

namespace platform {
namespace paint {

struct Painter;

enum class Kind { pen, brush, dc };

struct Object {
    Kind kind;
    bool stock;
    int selected;  // how many device contexts hold it now
};

struct Pen : Object {
    int style;
    int width;
    COLORREF colour;
};

struct Brush : Object {
    bool hollow;
    COLORREF colour;
};

struct Dc : Object {
    const Painter* painter;  // the road it paints by, chosen at GetDC
    void* road;              // what only that road keeps for it
    Pen* pen;
    Brush* brush;
    int x, y;  // current position
    // What the strokes covered since GetDC, for showing only that part of the canvas.
    int dirty_left, dirty_top, dirty_right, dirty_bottom;
};

// Makes and registers an object; ownership stays with the table until forget().
Pen* new_pen(int style, int width, COLORREF colour);
Brush* new_brush(COLORREF colour);
Dc* new_dc();
// The stock object for a GetStockObject index; null for an unknown index.
Object* stock(int index);
// The live object behind a handle, or null when the handle is none of ours.
Object* lookup(const void* handle);
Dc* lookup_dc(const void* handle);
// Unregisters and frees a pen, brush or device context (never a stock object).
void forget(Object* object);
// How many pens, brushes and device contexts are alive (stock objects not counted).
int live_count();

// Adds a stroke's covered box to the device context's dirty area.
void mark_dirty(Dc* dc, int left, int top, int right, int bottom);

}  // namespace paint
}  // namespace platform

#endif
