// Strokes as the pixels they cover, for painters that write pixels themselves (the Linux
// framebuffer): a pen of width w covers the pixels whose centres lie within w/2 of the ideal
// line or outline, the ends cut square, as the raster canvas draws them without antialiasing.
// And a COLORREF as one pixel of a framebuffer's layout.
#ifndef PLATFORM_POSIX_PAINT_PIXEL_STROKES_H
#define PLATFORM_POSIX_PAINT_PIXEL_STROKES_H

#include <stdint.h>

#include "win32.h"

namespace platform {
namespace paint {
namespace pixels {

// The pixels to be written lie in [0, width) x [0, height); plot is called once for each.
struct Target {
    int width;
    int height;
    void (*plot)(void* context, int x, int y);
    void* context;
};

void segment(const Target& t, int x1, int y1, int x2, int y2, int pen_width);
// The ellipse inscribed in the box (left < right, top < bottom): its inside when filled, and
// its outline with a pen of pen_width (none when 0). The inside is plotted first.
void ellipse(const Target& t, int left, int top, int right, int bottom, int pen_width,
             const Target* inside);

// One colour channel of a pixel: where its bits start and how many there are.
struct Channel {
    unsigned offset;
    unsigned length;
};
struct Layout {
    unsigned bits_per_pixel;  // 16, 24 or 32
    Channel red, green, blue;
};
// The pixel's value in that layout (its low bytes_per_pixel bytes, little-endian in memory).
uint32_t pack(COLORREF colour, const Layout& layout);

}  // namespace pixels
}  // namespace paint
}  // namespace platform

#endif
