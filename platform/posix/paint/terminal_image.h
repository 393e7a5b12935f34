// The terminal graphics encoders: pixels in, the bytes that show them at their place on the
// terminal out. Pure functions of their arguments; the raster canvas hands them its pixels.
#ifndef PLATFORM_POSIX_PAINT_TERMINAL_IMAGE_H
#define PLATFORM_POSIX_PAINT_TERMINAL_IMAGE_H

#include <cstdint>
#include <string>

namespace platform {
namespace paint {
namespace image {

// A view of pixels as 0xAARRGGBB, alpha 0 (nothing there) or 255, row after row, `stride`
// pixels from the start of one row to the next.
struct Pixels {
    const uint32_t* data;
    int width, height, stride;
    uint32_t at(int x, int y) const { return data[static_cast<long>(y) * stride + x]; }
};

// A part of the view, in its pixels; it must lie inside the view.
struct Region {
    int left, top, width, height;
};

// The terminal's character cell in pixels: an image is placed at a cell.
struct Cell {
    int width, height;
};

// The part as a kitty graphics image at its place (a cell and a pixel offset inside it), sent
// quietly (no answer comes back) and without moving the cursor: `png` is the part encoded as
// PNG. The payload goes in chunks of 4096 base64 characters, as the protocol asks.
std::string kitty(const std::string& png, Region part, Cell cell);

// The part as a sixel image, transparent where alpha is 0, placed at a cell's corner: the part
// grows left and up to the cell boundary. Up to 255 colours get a register each (each channel
// the nearest whole percent), numbered as they first appear row by row, defined and painted in
// the order of their values; pixels of further colours are left out. The cursor does not move.
std::string sixel(const Pixels& pixels, Region part, Cell cell);

// RFC 4648 base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace image
}  // namespace paint
}  // namespace platform

#endif
