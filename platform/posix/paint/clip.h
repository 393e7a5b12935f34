// Keeping strokes inside the range that a painter's coordinates can hold: X requests carry
// 16-bit coordinates, and a coordinate beyond them would wrap around onto the screen.
#ifndef PLATFORM_POSIX_PAINT_CLIP_H
#define PLATFORM_POSIX_PAINT_CLIP_H

namespace platform {
namespace paint {

// Cuts the segment to the square [lo, hi] x [lo, hi]; false when nothing of it lies inside.
bool clip_segment(double* x1, double* y1, double* x2, double* y2, double lo, double hi);
// Whether the box lies within [lo, hi] on both axes.
bool box_within(int left, int top, int right, int bottom, int lo, int hi);

}  // namespace paint
}  // namespace platform

#endif
