/*
 * Turns strokes into pixels by testing the centre of each pixel in the stroke's bounding box, cut
 * to the target, and calling the target's plot for those covered. The work therefore grows with
 * the area of the box, not with the length of the stroke. Nothing is kept between calls; the
 * caller's context pointer carries whatever plot needs. Colour plays no part in the strokes:
 * pack() separately turns a COLORREF into a pixel value.
 */
#include "paint/pixel_strokes.h"

#include <math.h>

#include <algorithm>

namespace platform {
namespace paint {
namespace pixels {
namespace {

// The box [x0, x1] x [y0, y1] kept on the target; false when nothing of it is.
bool clip_box(const Target& t, int* x0, int* y0, int* x1, int* y1) {
    *x0 = std::max(*x0, 0);
    *y0 = std::max(*y0, 0);
    *x1 = std::min(*x1, t.width - 1);
    *y1 = std::min(*y1, t.height - 1);
    // Both ends are inclusive, so a box wholly outside, or a target of width or height 0, ends up
    // with its limits crossed and gives false.
    return *x0 <= *x1 && *y0 <= *y1;
}

// Coordinates far off the target only widen the loops; beyond this nothing can show.
const long far_off = 1L << 20;

int bounded(long v) {
    // Clamps before narrowing to int. Only the search box is clamped; the geometry is computed
    // from the original coordinates, so a stroke's slope doesn't change.
    return static_cast<int>(std::max(-far_off, std::min(far_off, v)));
}

}  // namespace

void segment(const Target& t, int x1, int y1, int x2, int y2, int pen_width) {
    if (pen_width <= 0) {
        pen_width = 1;
    }
    const double half = pen_width / 2.0;
    const double ax = x1, ay = y1, dx = static_cast<double>(x2) - x1,
                 dy = static_cast<double>(y2) - y1;
    const double length = sqrt(dx * dx + dy * dy);
    int bx0 = bounded(std::min<long>(x1, x2) - pen_width - 1);
    int by0 = bounded(std::min<long>(y1, y2) - pen_width - 1);
    int bx1 = bounded(std::max<long>(x1, x2) + pen_width + 1);
    int by1 = bounded(std::max<long>(y1, y2) + pen_width + 1);
    // This return also keeps the division by length below from dividing by zero.
    if (length == 0 || !clip_box(t, &bx0, &by0, &bx1, &by1)) {
        return;  // a segment of no length draws nothing, as with a square-ended pen
    }
    const double ux = dx / length, uy = dy / length;
    for (int y = by0; y <= by1; ++y) {
        for (int x = bx0; x <= bx1; ++x) {
            const double px = x + 0.5 - ax, py = y + 0.5 - ay;
            // With (ux, uy) a unit vector, the dot product is the distance travelled along the
            // segment from its start, and the cross product is the distance from its line.
            const double along = px * ux + py * uy;
            const double across = fabs(px * uy - py * ux);
            if (along >= 0 && along <= length && across < half) {
                t.plot(t.context, x, y);
            }
        }
    }
}

void ellipse(const Target& t, int left, int top, int right, int bottom, int pen_width,
             const Target* inside) {
    // Both radii are positive past this point, which the divisions by rx and ry rely on.
    if (right <= left || bottom <= top) {
        return;
    }
    const double cx = (static_cast<double>(left) + right) / 2.0;
    const double cy = (static_cast<double>(top) + bottom) / 2.0;
    const double rx = (static_cast<double>(right) - left) / 2.0;
    const double ry = (static_cast<double>(bottom) - top) / 2.0;
    const double half = pen_width / 2.0;
    int bx0 = bounded(static_cast<long>(left) - pen_width - 1);
    int by0 = bounded(static_cast<long>(top) - pen_width - 1);
    int bx1 = bounded(static_cast<long>(right) + pen_width + 1);
    int by1 = bounded(static_cast<long>(bottom) + pen_width + 1);
    if (!clip_box(t, &bx0, &by0, &bx1, &by1)) {
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Inside first, outline second, so the pen's pixels land over the fill. The box was
        // clipped to t alone, so inside must accept every pixel that t does.
        const Target* to = pass == 0 ? inside : (pen_width > 0 ? &t : nullptr);
        if (to == nullptr) {
            continue;
        }
        for (int y = by0; y <= by1; ++y) {
            for (int x = bx0; x <= bx1; ++x) {
                const double px = (x + 0.5 - cx) / rx, py = (y + 0.5 - cy) / ry;
                // r is relative to the radii: below 1 inside the ellipse, 1 on its outline, above
                // 1 outside.
                const double r = sqrt(px * px + py * py);
                if (pass == 0) {
                    if (r <= 1.0) {
                        to->plot(to->context, x, y);
                    }
                    continue;
                }
                // Distance from the outline along the ray from the centre, in pixels: exact for
                // a circle, close enough for the flatter ellipses.
                const double scale = r > 0 ? sqrt(px * px * rx * rx + py * py * ry * ry) / r : 0;
                // In a 20 by 20 box at the origin, pixel (20, 10) has r about 1.051 and scale 10,
                // so it lies about 0.51 off the outline: a pen of width 2 paints it, one of width
                // 1 doesn't.
                if (fabs(r - 1.0) * scale < half) {
                    to->plot(to->context, x, y);
                }
            }
        }
    }
}

uint32_t pack(COLORREF colour, const Layout& layout) {
    const unsigned rgb[3] = {colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu};
    const Channel channels[3] = {layout.red, layout.green, layout.blue};
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = channels[i];
        // A channel that is absent, wider than 8 bits or runs past bit 31 is left at zero, since
        // the shifts below would be out of range for it.
        if (c.length == 0 || c.length > 8 || c.offset + c.length > 32) {
            continue;
        }
        // Keeps each channel's highest bits. With red 5 bits at 11, green 6 at 5 and blue 5 at 0,
        // RGB(255, 128, 0) gives 31 << 11 | 32 << 5, which is 0xFC00.
        value |= (static_cast<uint32_t>(rgb[i]) >> (8 - c.length)) << c.offset;
    }
    return value;
}

}  // namespace pixels
}  // namespace paint
}  // namespace platform
