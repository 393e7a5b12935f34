// Code page 437 to the terminal's UTF-8 and back.
#include <string>

#include <gtest/gtest.h>

#include "case_names.h"
#include "console/codepage.h"
#include "system/utf8.h"

namespace {

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

class ToTerminal : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToTerminal, ShowsTheCodePagesGlyphs) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::cp437_to_terminal(c.in.data(), c.in.size()), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ToTerminal,
    ::testing::ValuesIn(std::vector<TextCase>{
        {"plain ASCII passes", "Hello, 1 2 3 ~", "Hello, 1 2 3 ~"},
        {"line controls act", "a\b\t\a\r\nz", "a\b\t\a\r\nz"},
        {"escape is a left arrow", "\x1b[2J", "\xe2\x86\x90[2J"},
        {"DEL is a house", "\x7f", "\xe2\x8c\x82"},
        {"NUL is a blank", std::string("\0", 1), " "},
        {"smiley faces", "\x01\x02", "\xe2\x98\xba\xe2\x98\xbb"},
        {"form feed and vertical tab are glyphs", "\x0c\x0b", "\xe2\x99\x80\xe2\x99\x82"},
        {"end of range", "\x1f", "\xe2\x96\xbc"},
        {"accented letters", "\x82\x87", "\xc3\xa9\xc3\xa7"},
        {"box drawing", "\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
        {"shades and blocks", "\xb0\xdb", "\xe2\x96\x91\xe2\x96\x88"},
        {"greek and maths", "\xe0\xe3\xfb", "\xce\xb1\xcf\x80\xe2\x88\x9a"},
        {"last byte is no-break space", "\xff", "\xc2\xa0"},
    }),
    CaseName());

TEST(CodePage, NoControlCharacterEverReachesTheTerminal) {
    const std::string passing = "\b\t\a\r\n";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string out = platform::cp437_to_terminal(&c, 1);
        if (passing.find(c) != std::string::npos) {
            EXPECT_EQ(out, std::string(1, c));
            continue;
        }
        // Neither C0 nor DEL nor C1 (U+0080-U+009F), which a UTF-8 terminal could obey.
        uint32_t cp = 0;
        int len = platform::utf8_decode(reinterpret_cast<const unsigned char*>(out.data()),
                                        out.size(), &cp);
        ASSERT_EQ(len, static_cast<int>(out.size())) << "byte " << b << " gave no one character";
        EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            << "byte " << b << " gave U+" << std::hex << cp;
    }
}

TEST(CodePage, EveryGlyphMapsBackToItsByte) {
    for (int b = 1; b < 256; ++b) {
        uint32_t cp = platform::cp437_glyph(static_cast<unsigned char>(b));
        EXPECT_EQ(platform::cp437_from_unicode(cp), b) << "byte " << b;
    }
    EXPECT_EQ(platform::cp437_from_unicode(0x20AC), -1) << "the euro sign is not in 437";
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    int len;
    uint32_t cp;
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, TellsLengthAndCharacter) {
    const auto& c = GetParam();
    uint32_t cp = 0xFFFFFFFF;
    int len = platform::utf8_decode(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    c.bytes.size(), &cp);
    EXPECT_EQ(len, c.len) << c.name;
    if (len > 0) {
        EXPECT_EQ(cp, c.cp) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decoding,
                         ::testing::ValuesIn(std::vector<Utf8Case>{
                             {"ascii", "A", 1, 0x41},
                             {"two bytes", "\xc3\xa9", 2, 0xE9},
                             {"three bytes", "\xe2\x95\x94", 3, 0x2554},
                             {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
                             {"unfinished", "\xe2\x95", 0, 0},
                             {"overlong", "\xc0\x80", -1, 0},
                             {"continuation first", "\x80", -1, 0},
                             {"surrogate", "\xed\xa0\x80", -1, 0},
                             {"bad continuation", "\xe2\x41\x41", -1, 0},
                         }),
                         CaseName());

}  // namespace
