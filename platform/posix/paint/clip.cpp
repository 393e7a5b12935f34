// Liang-Barsky clipping: the segment as x1 + t(x2 - x1), cut where t leaves [0, 1] or the square.
#include "paint/clip.h"

namespace platform {
namespace paint {

bool clip_segment(double* x1, double* y1, double* x2, double* y2, double lo, double hi) {
    double t0 = 0, t1 = 1;
    const double dx = *x2 - *x1, dy = *y2 - *y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {*x1 - lo, hi - *x1, *y1 - lo, hi - *y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;  // parallel to this edge and outside it
            }
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) {
                return false;
            }
            if (t > t0) {
                t0 = t;
            }
        } else {
            if (t < t0) {
                return false;
            }
            if (t < t1) {
                t1 = t;
            }
        }
    }
    const double sx = *x1, sy = *y1;
    *x1 = sx + t0 * dx;
    *y1 = sy + t0 * dy;
    *x2 = sx + t1 * dx;
    *y2 = sy + t1 * dy;
    return true;
}

bool box_within(int left, int top, int right, int bottom, int lo, int hi) {
    return left >= lo && top >= lo && right <= hi && bottom <= hi;
}

}  // namespace paint
}  // namespace platform
