// Console text attributes and cursor cells as the terminal's escape sequences.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "case_names.h"
#include "console/attributes.h"

namespace {

struct AttributeCase {
    WORD attribute;
    const char* sgr;
};

class Attributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(Attributes, MapToTerminalColours) {
    EXPECT_EQ(platform::sgr_for_attribute(GetParam().attribute), GetParam().sgr)
        << std::hex << GetParam().attribute;
}

INSTANTIATE_TEST_SUITE_P(Table, Attributes,
                         ::testing::ValuesIn(std::vector<AttributeCase>{
                             {0x07, "\x1b[0m"},         // the terminal's own colours
                             {0x01, "\x1b[0;34;40m"},   // blue is the terminal's 4
                             {0x04, "\x1b[0;31;40m"},   // red is the terminal's 1
                             {0x06, "\x1b[0;33;40m"},   // red+green: yellow (brown)
                             {0x05, "\x1b[0;35;40m"},   // red+blue: magenta
                             {0x03, "\x1b[0;36;40m"},   // green+blue: cyan
                             {0x08, "\x1b[0;90;40m"},   // dark grey on black
                             {0x0F, "\x1b[0;97;40m"},   // bright white on black
                             {0x1F, "\x1b[0;97;44m"},   // bright white on blue
                             {0x18, "\x1b[0;90;44m"},   // dark grey on blue
                             {0x4E, "\x1b[0;93;41m"},   // yellow on red
                             {0xC0, "\x1b[0;30;101m"},  // black on bright red
                             {0x70, "\x1b[0;30;47m"},
                             {0x00, "\x1b[0;30;40m"},
                             {0x4007, "\x1b[0;7m"},
                             {0x801F, "\x1b[0;97;44;4m"},
                         }),
                         [](const ::testing::TestParamInfo<AttributeCase>& c) {
                             char name[24];
                             snprintf(name, sizeof name, "attribute_%04X",
                                      static_cast<unsigned>(c.param.attribute));
                             return std::string(name);
                         });

TEST(CursorPosition, IsOneBasedInTheSequence) {
    struct {
        SHORT x, y;
        const char* cup;
    } cases[] = {{0, 0, "\x1b[1;1H"}, {2, 2, "\x1b[3;3H"}, {79, 24, "\x1b[25;80H"}};
    for (const auto& c : cases) {
        COORD p = {c.x, c.y};
        EXPECT_EQ(platform::cup_for_position(p), c.cup);
    }
}

}  // namespace
