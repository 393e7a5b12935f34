// The PNG encoder: signature, IHDR, one IDAT of the deflated rows, IEND, each chunk with its
// CRC-32 (zlib's).
#include "paint/png_image.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace paint {
namespace image {
namespace {

void put32(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v >> 24));
    out->push_back(static_cast<char>(v >> 16));
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v));
}

// One chunk: its length, its type, the data, the CRC of type and data.
void chunk(std::string* out, const char type[4], const unsigned char* data, size_t n) {
    put32(out, static_cast<uint32_t>(n));
    size_t type_at = out->size();
    out->append(type, 4);
    if (n > 0) {
        out->append(reinterpret_cast<const char*>(data), n);
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out->data() + type_at), 4);
    if (n > 0) {
        crc = crc32(crc, data, static_cast<uInt>(n));
    }
    put32(out, static_cast<uint32_t>(crc));
}

// A premultiplied channel back to its plain value.
unsigned char plain(uint32_t channel, uint32_t alpha) {
    if (alpha == 255 || alpha == 0) {
        return static_cast<unsigned char>(channel);
    }
    uint32_t v = (channel * 255 + alpha / 2) / alpha;
    return static_cast<unsigned char>(v > 255 ? 255 : v);
}

}  // namespace

std::string png(const Pixels& pixels, Region part) {
    if (part.width <= 0 || part.height <= 0) {
        return std::string();
    }
    const size_t row_bytes = 1 + static_cast<size_t>(part.width) * 4;  // filter type, RGBA
    z_stream z = {};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
        return std::string();
    }
    std::vector<unsigned char> packed(
        deflateBound(&z, static_cast<uLong>(row_bytes * static_cast<size_t>(part.height))));
    std::vector<unsigned char> row(row_bytes);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    int status = Z_OK;
    for (int y = 0; y < part.height && status == Z_OK; ++y) {
        unsigned char* p = row.data();
        *p++ = 0;  // no filter
        for (int x = 0; x < part.width; ++x) {
            uint32_t v = pixels.at(part.left + x, part.top + y);
            uint32_t a = v >> 24;
            *p++ = plain((v >> 16) & 0xFF, a);
            *p++ = plain((v >> 8) & 0xFF, a);
            *p++ = plain(v & 0xFF, a);
            *p++ = static_cast<unsigned char>(a);
        }
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row_bytes);
        status = deflate(&z, y + 1 < part.height ? Z_NO_FLUSH : Z_FINISH);
        if (z.avail_in != 0) {
            status = Z_BUF_ERROR;  // the bound was not enough: no PNG rather than a cut one
        }
    }
    size_t packed_size = packed.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        return std::string();
    }
    std::string out("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    const uint32_t dims[2] = {static_cast<uint32_t>(part.width),
                              static_cast<uint32_t>(part.height)};
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) {
            header[i * 4 + b] = static_cast<unsigned char>(dims[i] >> (24 - 8 * b));
        }
    }
    header[8] = 8;   // bits per channel
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // the standard filters
    header[12] = 0;  // not interlaced
    chunk(&out, "IHDR", header, sizeof header);
    chunk(&out, "IDAT", packed.data(), packed_size);
    chunk(&out, "IEND", nullptr, 0);
    return out;
}

}  // namespace image
}  // namespace paint
}  // namespace platform
