// The PNG encoder, read back by cairo's own PNG reader: every pixel of the part as it was.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "paint/png_image.h"

namespace {

using platform::paint::image::Pixels;
using platform::paint::image::Region;

// A reading position in a PNG that the caller owns; the string must outlive the cairo call that
// reads through it.
struct Reader {
    const std::string* bytes;
    size_t at;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    Reader* r = static_cast<Reader*>(closure);
    // cairo wants exactly the length it asks for, so a request past the end is an error and not a
    // short read. A truncated PNG therefore makes decode return false.
    if (r->at + length > r->bytes->size()) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The PNG decoded as premultiplied 0xAARRGGBB, row after row; false when cairo cannot read it.
bool decode(const std::string& png, int* w, int* h, std::vector<uint32_t>* out) {
    Reader r = {&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &r);
    // cairo reports failure through the status of the surface it returns, not by a null pointer,
    // so the surface is destroyed on both paths.
    bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        *w = cairo_image_surface_get_width(s);
        *h = cairo_image_surface_get_height(s);
        // The stride counts bytes and may exceed 4 * w, so rows are copied one by one and the
        // result has no padding.
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        out->clear();
        for (int y = 0; y < *h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            out->insert(out->end(), row, row + *w);
        }
        // cairo gives a fully opaque image as RGB24, whose top byte is not defined.
        if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24) {
            for (uint32_t& p : *out) {
                p |= 0xFF000000u;
            }
        }
    }
    cairo_surface_destroy(s);
    return ok;
}

// A view of w x h pixels, each row `pad` pixels longer, filled by `paint`.
std::vector<uint32_t> view(int w, int h, int pad, uint32_t (*paint)(int x, int y)) {
    // Padding keeps this marker value. If an encoder stepped by w instead of w + pad, the marker
    // would turn up in the decoded picture and the comparison would fail.
    std::vector<uint32_t> px(static_cast<size_t>((w + pad) * h), 0xDEADBEEF);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            px[static_cast<size_t>(y * (w + pad) + x)] = paint(x, y);
        }
    }
    return px;
}

uint32_t dots(int x, int y) {
    // One step right moves on one colour and one step down moves on three: (2, 1) gives 17 % 6 =
    // 5, white.
    const uint32_t colours[] = {0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF966400, 0xFFFFFFFF};
    return colours[(x * 7 + y * 3) % 6];
}

// conpaint's picture in outline: the top band, the ground, a disc, transparent between.
uint32_t picture(int x, int y) {
    if (y >= 1 && y <= 3) {
        return 0xFF0000FF;
    }
    if (y >= 280) {
        return 0xFF00FF00;
    }
    // The disc has its centre at (375, 160) and radius 50, compared as squares: 50 * 50 is 2500.
    int dx = x - 375, dy = y - 160;
    return dx * dx + dy * dy <= 2500 ? 0xFF00FF00 : 0;
}

// Premultiplied halves, as an image surface keeps a half-transparent colour.
uint32_t halves(int x, int) {
    // In premultiplied form no channel may exceed the alpha, here 0x80, so 0x80800000 is full red
    // at half opacity.
    return x % 2 == 0 ? 0x80800000u : 0x80004080u;
}

uint32_t opaque(int x, int y) {
    // In the 6 by 5 case both products peak at 200 and stay within their byte; x = 7 would give
    // 280 and spill into red.
    return 0xFF000000u | static_cast<uint32_t>(x * 40) << 8 | static_cast<uint32_t>(y * 50);
}

TEST(PngEncoder, ReadBackPixelForPixel) {
    const struct {
        const char* what;
        int w, h, pad;
        uint32_t (*paint)(int, int);
        // The order is left, top, width, height: {2, 1, 4, 5} takes columns 2 to 5 and rows 1 to
        // 5.
        Region part;
    } cases[] = {
        {"colours and transparent dots, rows padded", 5, 3, 3, dots, {0, 0, 5, 3}},
        {"a part inside the view", 9, 7, 1, dots, {2, 1, 4, 5}},
        {"one pixel", 4, 4, 0, dots, {3, 3, 1, 1}},
        {"the picture's size, deflated in many blocks", 636, 287, 4, picture, {0, 0, 636, 287}},
        {"half-transparent colours", 6, 2, 0, halves, {0, 0, 6, 2}},
        {"every pixel opaque", 6, 5, 2, opaque, {0, 0, 6, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> px = view(c.w, c.h, c.pad, c.paint);
        // The last field is the distance between rows in pixels, not bytes.
        Pixels pixels = {px.data(), c.w, c.h, c.w + c.pad};
        std::string png = platform::paint::image::png(pixels, c.part);
        int w = 0, h = 0;
        std::vector<uint32_t> back;
        ASSERT_TRUE(decode(png, &w, &h, &back));
        // A wrong size ends the test here, because the loops below use w and h to index into the
        // view as well.
        ASSERT_EQ(w, c.part.width);
        ASSERT_EQ(h, c.part.height);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t want = pixels.at(c.part.left + x, c.part.top + y);
                uint32_t got = back[static_cast<size_t>(y * w + x)];
                // Every mismatch is counted, but just the first three are printed, so a badly
                // wrong picture does not flood the log.
                if (want != got && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for "
                                  << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Zero width or zero height must give an empty string, not a PNG without pixels.
TEST(PngEncoder, EmptyPartGivesNoBytes) {
    std::vector<uint32_t> px(4, 0xFF0000FF);
    Pixels pixels = {px.data(), 2, 2, 2};
    EXPECT_TRUE(platform::paint::image::png(pixels, {0, 0, 0, 2}).empty());
    EXPECT_TRUE(platform::paint::image::png(pixels, {0, 0, 2, 0}).empty());
}

}  // namespace
