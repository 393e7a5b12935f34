// The two painters behind a device context: one on an X window, one on the raster canvas.
// begin makes a device context ready (false when its target cannot be painted), end flushes
// what it painted to the screen and frees what begin made.
#ifndef PLATFORM_POSIX_WINDOW_PAINTER_H
#define PLATFORM_POSIX_WINDOW_PAINTER_H

#include "window/gdi_objects.h"

namespace platform {
namespace paint {

// On the X window `window` (the root window when 0), drawing through its child windows.
bool x_begin(gdi::Dc* dc, unsigned long window);
void x_line(gdi::Dc* dc, int x1, int y1, int x2, int y2);
void x_ellipse(gdi::Dc* dc, int left, int top, int right, int bottom);
void x_end(gdi::Dc* dc);

bool raster_begin(gdi::Dc* dc);
void raster_line(gdi::Dc* dc, int x1, int y1, int x2, int y2);
void raster_ellipse(gdi::Dc* dc, int left, int top, int right, int bottom);
void raster_end(gdi::Dc* dc);

}  // namespace paint
}  // namespace platform

#endif
