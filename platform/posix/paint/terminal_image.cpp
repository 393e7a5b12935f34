// The kitty graphics and sixel encoders.
#include "paint/terminal_image.h"

#include <cstdio>
#include <map>

namespace platform {
namespace paint {
namespace image {

std::string base64(const std::string& in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                     static_cast<unsigned char>(in[i + 1]) << 8 |
                     static_cast<unsigned char>(in[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) {
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        }
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Save the cursor, go to the part's cell, show, restore the cursor: the text stays where it was.
std::string kitty(const std::string& png, Region part, Cell cell) {
    std::string data = base64(png);
    char head[160];
    std::snprintf(head, sizeof head,
                  "\x1b"
                  "7\x1b[%d;%dH",
                  part.top / cell.height + 1, part.left / cell.width + 1);
    std::string out = head;
    const size_t chunk = 4096;
    for (size_t at = 0; at < data.size() || at == 0; at += chunk) {
        bool more = at + chunk < data.size();
        if (at == 0) {
            std::snprintf(head, sizeof head, "\x1b_Ga=T,f=100,q=2,C=1,X=%d,Y=%d,m=%d;",
                          part.left % cell.width, part.top % cell.height, more ? 1 : 0);
        } else {
            std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more ? 1 : 0);
        }
        out += head;
        out += data.substr(at, chunk);
        out += "\x1b\\";
        if (data.empty()) {
            break;
        }
    }
    return out +
           "\x1b"
           "8";
}

std::string sixel(const Pixels& pixels, Region part, Cell cell) {
    int x0 = part.left - part.left % cell.width;
    int y0 = part.top - part.top % cell.height;
    int w = part.width + part.left - x0;
    int h = part.height + part.top - y0;
    std::map<uint32_t, int> registers;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t p = pixels.at(x, y);
            if ((p >> 24) != 0 && registers.size() < 255 && registers.count(p) == 0) {
                int n = static_cast<int>(registers.size()) + 1;
                registers[p] = n;
            }
        }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "\x1b"
                  "7\x1b[%d;%dH\x1bP0;1;0q\"1;1;%d;%d",
                  y0 / cell.height + 1, x0 / cell.width + 1, w, h);
    std::string out = buf;
    // A register carries whole percentages: each channel the nearest one, so that the colour
    // shown is within half a percent of the pixel's, not up to a whole percent below it.
    auto percent = [](uint32_t v) { return static_cast<int>((v * 100 + 127) / 255); };
    for (const auto& r : registers) {
        std::snprintf(buf, sizeof buf, "#%d;2;%d;%d;%d", r.second, percent((r.first >> 16) & 0xFF),
                      percent((r.first >> 8) & 0xFF), percent(r.first & 0xFF));
        out += buf;
    }
    // Six rows at a time; in each band, one pass per colour over the columns, runs of four or
    // more of the same sixel written as a repeat, a pass that paints nothing left out.
    for (int band = y0; band < y0 + h; band += 6) {
        for (const auto& r : registers) {
            std::string line;
            bool any = false;
            int run = 0;
            char last = 0;
            auto flush = [&]() {
                if (run >= 4) {
                    line += "!" + std::to_string(run) + last;
                } else {
                    line.append(static_cast<size_t>(run), last);
                }
            };
            for (int x = x0; x < x0 + w; ++x) {
                int bits = 0;
                for (int i = 0; i < 6 && band + i < y0 + h; ++i) {
                    if (pixels.at(x, band + i) == r.first) {
                        bits |= 1 << i;
                    }
                }
                any = any || bits != 0;
                char c = static_cast<char>(63 + bits);
                if (run > 0 && c == last) {
                    ++run;
                } else {
                    if (run > 0) {
                        flush();
                    }
                    last = c;
                    run = 1;
                }
            }
            if (any) {
                flush();
                std::snprintf(buf, sizeof buf, "#%d", r.second);
                out += buf + line + "$";
            }
        }
        out += "-";
    }
    return out +
           "\x1b\\\x1b"
           "8";
}

}  // namespace image
}  // namespace paint
}  // namespace platform
