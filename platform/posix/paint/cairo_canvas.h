// The raster canvas's strokes, as the rows that paint on it share them (see cairo_canvas.cpp).
#ifndef PLATFORM_POSIX_PAINT_CAIRO_CANVAS_H
#define PLATFORM_POSIX_PAINT_CAIRO_CANVAS_H

#include "paint/gdi_objects.h"

namespace platform {
namespace paint {
namespace raster {

// Sizes the canvas to the terminal and finds how to show it (once per process); whether there
// is a canvas and the terminal has a graphics protocol to show it by.
bool shown_on_terminal();

// The rows' operations on the canvas (see Painter).
bool begin(Dc* dc, unsigned long window);
void line(Dc* dc, int x1, int y1, int x2, int y2);
void ellipse(Dc* dc, int left, int top, int right, int bottom);
// The device context's strokes are held back, to be shown with the others as one image when
// the program next waits (or once the oldest of them has waited long enough).
void end_shown(Dc* dc);
// The held strokes go to the terminal as one image.
void flush();

}  // namespace raster
}  // namespace paint
}  // namespace platform

#endif
