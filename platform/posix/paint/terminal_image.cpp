// The kitty graphics and sixel encoders.
#include "paint/terminal_image.h"

#include <cstdio>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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
    uint32_t last = 0;  // transparent: never a register's
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t p = pixels.at(x, y);
            // Strokes come in runs of one colour: only a change of colour is looked up.
            if (p == last || (p >> 24) == 0) {
                continue;
            }
            last = p;
            if (registers.size() < 255 && registers.count(p) == 0) {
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
    // The registers in the order they are painted (their values'), and where each one is in it.
    std::vector<std::pair<uint32_t, int>> order(registers.begin(), registers.end());
    std::map<uint32_t, size_t> place;
    for (size_t k = 0; k < order.size(); ++k) {
        place[order[k].first] = k;
    }
    // Six rows at a time; in each band, one pass per colour over the columns, runs of four or
    // more of the same sixel written as a repeat, a pass that paints nothing left out. The
    // band's pixels are read once, each setting its bit in its colour's sixel of its column.
    std::vector<unsigned char> sixels(order.size() * static_cast<size_t>(w));
    std::vector<bool> painted(order.size());
    std::string line;
    for (int band = y0; band < y0 + h; band += 6) {
        std::fill(sixels.begin(), sixels.end(), 0);
        std::fill(painted.begin(), painted.end(), false);
        uint32_t known = 0;
        size_t known_place = 0;
        bool known_registered = false;
        for (int i = 0; i < 6 && band + i < y0 + h; ++i) {
            for (int x = x0; x < x0 + w; ++x) {
                uint32_t p = pixels.at(x, band + i);
                if ((p >> 24) == 0) {
                    continue;
                }
                if (p != known || !known_registered) {
                    auto it = place.find(p);
                    known = p;
                    known_registered = it != place.end();
                    if (!known_registered) {
                        continue;  // beyond the registers: left out
                    }
                    known_place = it->second;
                }
                sixels[known_place * static_cast<size_t>(w) + static_cast<size_t>(x - x0)] |=
                    static_cast<unsigned char>(1 << i);
                painted[known_place] = true;
            }
        }
        for (size_t k = 0; k < order.size(); ++k) {
            if (!painted[k]) {
                continue;
            }
            const unsigned char* column = &sixels[k * static_cast<size_t>(w)];
            std::snprintf(buf, sizeof buf, "#%d", order[k].second);
            line = buf;
            for (int x = 0; x < w;) {
                int run = 1;
                while (x + run < w && column[x + run] == column[x]) {
                    ++run;
                }
                char c = static_cast<char>(63 + column[x]);
                if (run >= 4) {
                    line += "!" + std::to_string(run) + c;
                } else {
                    line.append(static_cast<size_t>(run), c);
                }
                x += run;
            }
            out += line + "$";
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
