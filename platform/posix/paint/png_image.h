// A part of the raster canvas as a PNG file's bytes, made for speed: the kitty graphics protocol
// sends the picture as a PNG the moment the program's strokes are done, so the time it takes to
// encode is time the user waits for the picture.
#ifndef PLATFORM_POSIX_PAINT_PNG_IMAGE_H
#define PLATFORM_POSIX_PAINT_PNG_IMAGE_H

#include <string>

#include "paint/terminal_image.h"

namespace platform {
namespace paint {
namespace image {

// The part of the view as an 8-bit RGBA PNG, pixel for pixel (alpha 0 stays transparent; a
// colour with alpha between 0 and 255 is taken as premultiplied, as an image surface keeps it).
// Rows unfiltered and deflated at zlib's fastest level: a canvas of hard-edged strokes on a
// transparent ground compresses well without the filters' search. Empty when zlib fails.
std::string png(const Pixels& pixels, Region part);

}  // namespace image
}  // namespace paint
}  // namespace platform

#endif
