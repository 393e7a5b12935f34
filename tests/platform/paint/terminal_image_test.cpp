// The terminal graphics encoders as pure functions: pixels and a place in, the image a
// terminal decodes from their bytes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "paint/terminal_image.h"

namespace {

using platform::paint::image::Cell;
using platform::paint::image::Pixels;
using platform::paint::image::Region;

// Both sixel decoders also start from 0, so a pixel that no sixel paints compares equal to a
// transparent one.
const uint32_t none = 0;
const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
const uint32_t white = 0xFFFFFFFF, dark_red = 0xFF800000;

struct Dot {
    int x, y;
    uint32_t colour;
};

// A canvas of w x h transparent pixels with the dots painted, its rows `pad` pixels longer
// than its width (as an image surface's stride may be).
std::vector<uint32_t> canvas(int w, int h, int pad, const std::vector<Dot>& dots) {
    std::vector<uint32_t> px(static_cast<size_t>((w + pad) * h), none);
    for (const Dot& d : dots) {
        // Rows lie w + pad apart: with w = 4 and pad = 3, the dot (1, 2) lands at index 15. Dots
        // must lie inside the canvas, and a later dot replaces an earlier one at the same place.
        px[static_cast<size_t>(d.y * (w + pad) + d.x)] = d.colour;
    }
    return px;
}

// ESC 7 saves the cursor. The literal is split because a hex escape takes in every hex digit after
// it, so "\x1b7" would be read as one number.
const std::string begin =
    "\x1b"
    "7";
// ESC and a backslash close the image's control string; ESC 8 then restores the cursor.
const std::string end =
    "\x1b\\\x1b"
    "8";

// What a terminal makes of a sixel image: where it is placed (the cursor's cell, 1-based) and
// its pixels (0 where nothing was painted), read as the sixel format defines it.
struct Decoded {
    // Set at the very end of decoding, so an early return leaves it false even though some other
    // fields may be filled in.
    bool ok = false;
    int row = 0, column = 0;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

// Moves *i past the digits it reads. Without a digit it returns 0 and leaves *i alone, so the
// caller finds bad input by checking the separator that follows.
int number(const std::string& s, size_t* i) {
    int n = 0;
    while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
        n = n * 10 + (s[(*i)++] - '0');
    }
    return n;
}

// Reads the cursor position, the start of the control string, the raster size and then the sixel
// body, in that order. A departure from this syntax returns with ok still false.
Decoded decode_sixel(const std::string& s) {
    Decoded d;
    size_t i = s.find("\x1b[");
    if (i == std::string::npos) {
        return d;
    }
    i += 2;
    d.row = number(s, &i);
    if (s[i++] != ';') {
        return d;
    }
    d.column = number(s, &i);
    if (s.compare(i, 3, "H\x1bP") != 0) {
        return d;
    }
    // Any parameters between the P and the q are skipped unread.
    i = s.find('q', i);
    if (i == std::string::npos || s[++i] != '"') {
        return d;
    }
    ++i;
    int raster[4] = {};
    for (int k = 0; k < 4; ++k) {
        raster[k] = number(s, &i);
        // Semicolons stand between the four numbers, so none is expected after the last. The first
        // two give the pixel's aspect ratio, and the image takes its width and height from the
        // last two.
        if (k < 3 && s[i++] != ';') {
            return d;
        }
    }
    d.w = raster[2];
    d.h = raster[3];
    d.px.assign(static_cast<size_t>(d.w * d.h), 0);
    uint32_t colours[256] = {};
    int reg = 0, x = 0, band = 0;
    // Rounds to the nearest 8-bit value: 59 gives (15045 + 50) / 100 = 150.
    auto percent = [](int p) { return static_cast<uint32_t>((p * 255 + 50) / 100); };
    while (i < s.size() && s[i] != '\x1b') {
        char c = s[i];
        if (c == '#') {
            ++i;
            reg = number(s, &i);
            // A register number alone selects that register; with a semicolon after it, it also
            // defines the colour. Either way reg stays selected for the sixels that follow.
            if (i < s.size() && s[i] == ';') {
                ++i;
                int kind = number(s, &i);
                int v[3] = {};
                for (int& part : v) {
                    ++i;  // ';'
                    part = number(s, &i);
                }
                // Kind 2 is RGB in percent, the one colour space accepted here. The range check
                // keeps the write below inside the 256 entries.
                if (kind != 2 || reg < 0 || reg > 255) {
                    return d;
                }
                colours[reg] =
                    0xFF000000u | percent(v[0]) << 16 | percent(v[1]) << 8 | percent(v[2]);
            }
            continue;
        }
        int repeat = 1;
        if (c == '!') {
            ++i;
            // The count comes before the sixel it repeats, so "!6~" paints six full columns.
            repeat = number(s, &i);
            c = s[i];
        }
        ++i;
        // A '$' goes back to the left edge of the same band, so that another colour can be laid
        // over it; a '-' starts the next band, six pixels lower.
        if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            ++band;
        } else if (c >= '?' && c <= '~') {
            for (int r = 0; r < repeat; ++r, ++x) {
                for (int bit = 0; bit < 6; ++bit) {
                    int y = band * 6 + bit;
                    // The character less '?' is a mask of six bits with the lowest at the top: 'F'
                    // is 7 and paints the upper three pixels. A clear bit leaves what an earlier
                    // colour painted, and bits below the image in its last band are ignored.
                    if (((c - '?') >> bit & 1) != 0 && x < d.w && y < d.h) {
                        d.px[static_cast<size_t>(y * d.w + x)] = colours[reg];
                    }
                }
            }
        } else {
            return d;
        }
    }
    // If the body ran to the end of the string without a terminator, this compares unequal and ok
    // stays false.
    d.ok = s.compare(i, 2, "\x1b\\") == 0;
    return d;
}

// Within what a colour's percentages can say of an 8-bit channel.
bool near(uint32_t a, uint32_t b) {
    // One percent is 2.55 steps of a channel, so 3 accepts rounding in either direction. Alpha is
    // compared too, so a painted pixel never passes for a transparent one.
    for (int shift : {0, 8, 16, 24}) {
        int x = static_cast<int>(a >> shift & 0xFF), y = static_cast<int>(b >> shift & 0xFF);
        if (x - y > 3 || y - x > 3) {
            return false;
        }
    }
    return true;
}

// Decoded, the image is the part's pixels, placed at the corner of the cell its top left is
// in, transparent elsewhere; and the cursor is saved before and restored after.
TEST(SixelEncoder, DecodedEachCaseShowsThePartsPixelsAtItsCell) {
    // The last two numbers are the expected cell, counted from 1: a part at (5, 7) with cells of 4
    // by 6 gives row 7 / 6 + 1 = 2 and column 5 / 4 + 1 = 2.
    const struct {
        const char* what;
        int w, h;
        std::vector<Dot> dots;
        Region part;
        Cell cell;
        int row, column;
    } cases[] = {
        {"two pixels of one colour", 4, 6, {{0, 0, red}, {1, 0, red}}, {0, 0, 4, 6}, {4, 6}, 1, 1},
        {"a part inside a cell grows to the cell's corner",
         8,
         12,
         {{5, 7, green}},
         {5, 7, 2, 2},
         {4, 6},
         2,
         2},
        {"a row of one colour",
         6,
         6,
         {{0, 0, blue},
          {1, 0, blue},
          {2, 0, blue},
          {3, 0, blue},
          {4, 0, blue},
          {5, 0, blue},
          {0, 5, blue},
          {1, 5, blue},
          {2, 5, blue},
          {3, 5, blue},
          {4, 5, blue},
          {5, 5, blue}},
         {0, 0, 6, 6},
         {6, 6},
         1,
         1},
        {"two colours in two bands",
         2,
         12,
         {{0, 0, white}, {1, 6, dark_red}},
         {0, 0, 2, 12},
         {2, 6},
         1,
         1},
        {"only the part's pixels count",
         8,
         6,
         {{0, 0, red}, {6, 0, green}},
         {4, 0, 4, 6},
         {4, 6},
         1,
         2},
    };
    for (const auto& c : cases) {
        for (int pad : {0, 3}) {
            SCOPED_TRACE(std::string(c.what) + " (row padding " + std::to_string(pad) + ")");
            std::vector<uint32_t> px = canvas(c.w, c.h, pad, c.dots);
            Pixels view = {px.data(), c.w, c.h, c.w + pad};
            const std::string out = platform::paint::image::sixel(view, c.part, c.cell);
            EXPECT_EQ(out.rfind(begin, 0), 0u) << "the cursor is saved first";
            EXPECT_EQ(out.substr(out.size() - end.size()), end) << "and restored last";
            Decoded d = decode_sixel(out);
            ASSERT_TRUE(d.ok) << out;
            EXPECT_EQ(d.row, c.row);
            EXPECT_EQ(d.column, c.column);
            // The cell's corner in pixels. The image must reach from there to the part's far
            // edges, so the 2 by 2 part at (5, 7), whose cell starts at (4, 6), decodes as 3 by 3.
            const int ox = (c.column - 1) * c.cell.width, oy = (c.row - 1) * c.cell.height;
            EXPECT_EQ(ox + d.w, c.part.left + c.part.width);
            EXPECT_EQ(oy + d.h, c.part.top + c.part.height);
            for (int y = 0; y < d.h; ++y) {
                for (int x = 0; x < d.w; ++x) {
                    const int sx = ox + x, sy = oy + y;
                    // Pixels between the cell's corner and the part's must come out transparent,
                    // whatever the canvas holds there. The right and bottom edges need no test,
                    // since the size checks above cover them.
                    const bool inside = sx >= c.part.left && sy >= c.part.top;
                    const uint32_t want =
                        inside ? px[static_cast<size_t>(sy * (c.w + pad) + sx)] : none;
                    const uint32_t got = d.px[static_cast<size_t>(y * d.w + x)];
                    EXPECT_TRUE(near(got, want)) << "pixel " << sx << "," << sy << ": " << std::hex
                                                 << got << " not " << want;
                }
            }
        }
    }
}

TEST(SixelEncoder, ATwoHundredFiftySixthColourIsLeftOut) {
    std::vector<Dot> dots;
    for (int i = 0; i < 256; ++i) {
        // i + 1 runs from 1 to 256, so the colours all differ and none is black; the last one
        // carries over into the green byte.
        dots.push_back({i, 0, 0xFF000000u | static_cast<uint32_t>(i + 1)});
    }
    std::vector<uint32_t> px = canvas(256, 1, 0, dots);
    Pixels view = {px.data(), 256, 1, 256};
    std::string out = platform::paint::image::sixel(view, {0, 0, 256, 1}, {1, 1});
    // Register 255 must be defined, and no higher number may appear.
    EXPECT_NE(out.find("#255;2;"), std::string::npos);
    EXPECT_EQ(out.find("#256"), std::string::npos);
}

// The image a sixel terminal shows for the encoder's bytes: each register's colour from its
// percentages, rounded to the nearest 8-bit value, painted where its sixels are set; 0 where
// no sixel is set.
std::vector<uint32_t> shown_by_sixel(const std::string& out, int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w * h), none);
    // Starts at the raster attributes and jumps to the first register, so the size comes from the
    // caller and not from the bytes. If either mark is missing, the loop does not run and the
    // result is all transparent.
    size_t at = out.find('"');
    std::map<int, uint32_t> colours;
    int colour = 0, x = 0, band = 0;
    // Shares at with the loop, so each call also moves the reading position past the digits.
    auto number = [&]() {
        int n = 0;
        while (at < out.size() && out[at] >= '0' && out[at] <= '9') {
            n = n * 10 + (out[at++] - '0');
        }
        return n;
    };
    at = out.find('#', at);
    while (at < out.size() && out[at] != '\x1b') {
        char c = out[at++];
        int repeat = 1;
        if (c == '#') {
            colour = number();
            if (at < out.size() && out[at] == ';') {
                ++at;
                number();  // the colour space: 2, RGB in percent
                uint32_t rgb = 0xFF000000u;
                for (int shift : {16, 8, 0}) {
                    // Steps over the semicolon before each of the three percentages.
                    ++at;
                    rgb |= static_cast<uint32_t>((number() * 255 + 50) / 100) << shift;
                }
                colours[colour] = rgb;
            }
            continue;
        }
        if (c == '$') {
            x = 0;
            continue;
        }
        if (c == '-') {
            x = 0;
            // Counted in pixel rows here, not in bands, so bit i of a sixel belongs to row band +
            // i.
            band += 6;
            continue;
        }
        if (c == '!') {
            repeat = number();
            c = out[at++];
        }
        for (int r = 0; r < repeat; ++r, ++x) {
            for (int i = 0; i < 6; ++i) {
                if (((c - 63) >> i & 1) != 0 && x < w && band + i < h) {
                    px[static_cast<size_t>((band + i) * w + x)] = colours[colour];
                }
            }
        }
    }
    return px;
}

// Each colour's channels shown within the half percent that a sixel register can carry:
// rounded to the nearest percent, never cut down to the one below it.
TEST(SixelEncoder, TheColoursShownAreTheNearestTheRegistersCarry) {
    const uint32_t colours[] = {0xFF966400, 0xFFC8FF00, 0xFF646464, 0xFFC86464,
                                0xFF030201, 0xFFFEFDFC, 0xFF808080};
    const int n = sizeof colours / sizeof colours[0];
    std::vector<Dot> dots;
    for (int i = 0; i < n; ++i) {
        // Each colour fills a column six pixels high, so it takes exactly one full sixel in a
        // single band.
        for (int y = 0; y < 6; ++y) {
            dots.push_back({i, y, colours[i]});
        }
    }
    std::vector<uint32_t> px = canvas(n, 6, 0, dots);
    Pixels view = {px.data(), n, 6, n};
    std::vector<uint32_t> shown =
        shown_by_sixel(platform::paint::image::sixel(view, {0, 0, n, 6}, {1, 6}), n, 6);
    for (int i = 0; i < n; ++i) {
        for (int shift : {16, 8, 0}) {
            int want = static_cast<int>(colours[i] >> shift & 0xFF);
            // shown is indexed by i alone, which reads the top row; one pixel of each column is
            // enough.
            int got = static_cast<int>(shown[static_cast<size_t>(i)] >> shift & 0xFF);
            // Half a percent is 1.275 steps, which leaves at most 1 after rounding back. Cutting
            // down would fail: 150 would be carried as 58 percent and shown as 148.
            EXPECT_LE(std::abs(got - want), 1)
                << std::hex << "colour " << colours[i] << " channel at bit " << std::dec << shift
                << ": shown " << got;
        }
    }
    // Brown, the picture's door and trunk: 150 is 58.8%, carried as 59.
    EXPECT_EQ(shown[0] >> 16 & 0xFF, 150u);
}

std::string unbase64(const std::string& s) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : s) {
        // Padding ends the data, and the bits left over from the last digit are dropped.
        if (c == '=') {
            break;
        }
        // Each digit adds six bits, and a byte is taken as soon as eight are waiting. For "Zg=="
        // the digits 25 and 32 make 1632, and 1632 >> 4 is 102, the letter f. The input must hold
        // nothing but base64 digits and padding.
        v = (v << 6) | static_cast<unsigned>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// The last two cases go beyond text: bytes above 0x7F would show a sign extension, and the zero
// bytes need an explicit length because a C string would end at the first.
TEST(Base64, TheStandardsVectors) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::paint::image::base64(c.in), c.out) << c.out;
    }
}

// The kitty image's control data and payload chunks, split back apart.
struct KittyParts {
    std::string before;               // up to the first graphics command
    std::vector<std::string> chunks;  // each command: control data ';' payload
    std::string after;
};

KittyParts split(const std::string& out) {
    KittyParts k;
    size_t at = out.find("\x1b_G");
    // Without any graphics command, at is npos, so the whole output lands here and both other
    // fields stay empty.
    k.before = out.substr(0, at);
    // A command counts only if it starts right where the one before it ended; anything in between
    // ends the loop and goes to after.
    while (at != std::string::npos && out.compare(at, 3, "\x1b_G") == 0) {
        size_t stop = out.find("\x1b\\", at);
        // The 3 skips ESC, underscore and G. The first ESC backslash ends the command, as base64
        // text contains no ESC.
        k.chunks.push_back(out.substr(at + 3, stop - at - 3));
        at = stop + 2;
    }
    k.after = at == std::string::npos ? "" : out.substr(at);
    return k;
}

TEST(KittyEncoder, PlacedAtItsCellAndOffsetInChunksOfAtMost4096) {
    // The cursor goes to the cell and X and Y carry the rest: (13, 45) with cells of 10 by 20 is
    // column 2, row 3, offset 3 and 5. On size, 3072 bytes make exactly 4096 base64 digits, 3073
    // make 4100 and so a second chunk, and 9000 make 12000, which is two full chunks and 3808
    // more.
    const struct {
        const char* what;
        size_t png_bytes;
        Region part;
        Cell cell;
        std::string cursor;
        std::string first_control;
        size_t chunks;
    } cases[] = {
        {"at the corner",
         10,
         {0, 0, 5, 5},
         {10, 20},
         "\x1b[1;1H",
         "a=T,f=100,q=2,C=1,X=0,Y=0,m=0",
         1},
        {"inside a cell",
         10,
         {13, 45, 5, 5},
         {10, 20},
         "\x1b[3;2H",
         "a=T,f=100,q=2,C=1,X=3,Y=5,m=0",
         1},
        {"exactly one chunk",
         3072,
         {0, 0, 5, 5},
         {8, 16},
         "\x1b[1;1H",
         "a=T,f=100,q=2,C=1,X=0,Y=0,m=0",
         1},
        {"one byte more: two chunks",
         3073,
         {0, 0, 5, 5},
         {8, 16},
         "\x1b[1;1H",
         "a=T,f=100,q=2,C=1,X=0,Y=0,m=1",
         2},
        {"three chunks",
         9000,
         {16, 16, 5, 5},
         {8, 16},
         "\x1b[2;3H",
         "a=T,f=100,q=2,C=1,X=0,Y=0,m=1",
         3},
        {"nothing to send still makes one command",
         0,
         {0, 0, 1, 1},
         {8, 16},
         "\x1b[1;1H",
         "a=T,f=100,q=2,C=1,X=0,Y=0,m=0",
         1},
    };
    for (const auto& c : cases) {
        std::string png;
        for (size_t i = 0; i < c.png_bytes; ++i) {
            // These bytes are no real PNG; the encoder is expected to carry them unread. As 7 is
            // odd, 256 bytes in a row take every value once.
            png += static_cast<char>(i * 7 + 3);
        }
        KittyParts k = split(platform::paint::image::kitty(png, c.part, c.cell));
        EXPECT_EQ(k.before,
                  "\x1b"
                  "7" +
                      c.cursor)
            << c.what;
        EXPECT_EQ(k.after,
                  "\x1b"
                  "8")
            << c.what;
        ASSERT_EQ(k.chunks.size(), c.chunks) << c.what;
        std::string payload;
        for (size_t i = 0; i < k.chunks.size(); ++i) {
            size_t semi = k.chunks[i].find(';');
            std::string control = k.chunks[i].substr(0, semi);
            std::string data = k.chunks[i].substr(semi + 1);
            bool last = i + 1 == k.chunks.size();
            // The first command carries the full control data and later ones just the m key, which
            // is 1 while more chunks follow and 0 on the last.
            EXPECT_EQ(control, i == 0 ? c.first_control : (last ? "m=0" : "m=1")) << c.what << i;
            EXPECT_LE(data.size(), 4096u) << c.what;
            if (!last) {
                // Chunks before the last must be full. As 4096 is a multiple of 4, none of them
                // splits a group of base64 digits.
                EXPECT_EQ(data.size(), 4096u) << c.what;
            }
            payload += data;
        }
        // unbase64 stops at the first '=', so this also fails if padding appears before the end of
        // the joined payload.
        EXPECT_EQ(unbase64(payload), png) << c.what;
    }
}

}  // namespace
