// The raster canvas that stands in for the terminal's window when no X window can be painted:
// transparent, of the terminal's pixel size, shown with the terminal's graphics protocol
// (the kitty graphics protocol or sixel) where it has one. Tests use the same canvas offscreen.
#ifndef PLATFORM_POSIX_PAINT_RASTER_H
#define PLATFORM_POSIX_PAINT_RASTER_H

namespace platform {
namespace paint {
namespace raster {

// From now on every device context paints into a fresh transparent canvas of this size and
// nothing is shown on any terminal, whether an X display can be reached or not.
void use_offscreen_canvas(int width, int height);
// Whether use_offscreen_canvas was called.
bool offscreen();
// Writes the canvas to a PNG file (RGBA); false when there is no canvas or the write failed.
bool write_png(const char* path);
// The canvas's size; 0 when there is none.
int width();
int height();

}  // namespace raster
}  // namespace paint
}  // namespace platform

#endif
