// Console text in the terminal's character set: UTF-8, an 8-bit set, ASCII; and what a peer's
// bytes may never become in any of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "console/codepage.h"
#include "console/input_decoder.h"
#include "console/terminal_charset.h"

namespace {

using platform::TerminalCharset;

struct CharsetCase {
    const char* name;
    const char* codeset;
    std::string in;
    std::string out;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class InCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(InCharset, ShowsEachGlyphAsTheSetWritesIt) {
    const CharsetCase& c = GetParam();
    TerminalCharset cs(c.codeset);
    EXPECT_EQ(cs.to_terminal(c.in.data(), c.in.size()), c.out) << c.name;
}

// What a serial peer sent in the reports: a title change closed by BEL, and a screen clear
// with reverse video, each led by a code page byte whose UTF-8 ends in a C1 control.
const std::string title_attack =
    "hi \xbc"
    "2;PWNED\x07 there";
const std::string clear_attack =
    "\xbe?5h\xbe"
    "2J";

const CharsetCase charset_cases[] = {
    {"UTF-8 as before", "UTF-8", "\x82\xc9\x1b", "\xc3\xa9\xe2\x95\x94\xe2\x86\x90"},
    {"utf8 spelled otherwise", "utf8", "\x82", "\xc3\xa9"},
    {"ASCII keeps printable ASCII", "ANSI_X3.4-1968", "Hello, 1 2 3 ~", "Hello, 1 2 3 ~"},
    {"ASCII line controls act", "ANSI_X3.4-1968", "a\b\t\a\r\nz", "a\b\t\a\r\nz"},
    {"ASCII has no glyph for escape or DEL", "ANSI_X3.4-1968", "\x1b[2J\x7f", "?[2J?"},
    {"ASCII NUL is a blank", "ANSI_X3.4-1968", std::string("\0", 1), " "},
    {"ASCII upper half is question marks", "ANSI_X3.4-1968", "\x82\xc9\xff", "???"},
    {"ASCII title attack", "ANSI_X3.4-1968", title_attack, "hi ?2;PWNED\x07 there"},
    {"ASCII clear attack", "ANSI_X3.4-1968", clear_attack, "??5h?2J"},
    {"US-ASCII", "US-ASCII", "\x82z", "?z"},
    {"Latin-1 letters are its own bytes", "ISO-8859-1", "\x82\x87\x81", "\xe9\xe7\xfc"},
    {"Latin-1 signs", "ISO-8859-1", "\xf8\x14\x15\xab\xf1", "\xb0\xb6\xa7\xbd\xb1"},
    {"Latin-1 no-break space", "ISO-8859-1", "\xff", "\xa0"},
    {"Latin-1 has no box drawing", "ISO-8859-1", "\xc9\xcd\xbb", "???"},
    {"Latin-1 has no arrow for escape", "ISO-8859-1", "\x1b", "?"},
    {"Latin-1 title attack", "ISO-8859-1", title_attack, "hi ?2;PWNED\x07 there"},
    {"Latin-1 clear attack", "ISO-8859-1", clear_attack, "??5h?2J"},
    {"KOI8-R double lines in its upper half", "KOI8-R", "\xcd\xc9", "\xa0\xa5"},
    {"KOI8-R single lines sit where C1 controls are", "KOI8-R", "\xc4\xb3", "??"},
    {"CP1252 letters", "CP1252", "\x82", "\xe9"},
    {"CP1252 florin sits where C1 controls are", "CP1252", "\x9f", "?"},
    {"unknown set counts as ASCII", "NO-SUCH-SET", "a\x82", "a?"},
    {"empty codeset counts as ASCII", "", "a\x82", "a?"},
};

INSTANTIATE_TEST_SUITE_P(Sets, InCharset, ::testing::ValuesIn(charset_cases), CaseName());

// In no set does a byte of console text become a control the terminal acts on: of the C0
// range only the five that act as they should, no ESC, no DEL, and outside UTF-8 nothing in
// 0x80-0x9F.
TEST(InCharset, NoByteEverBecomesAControl) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
    }
    for (const char* codeset :
         {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-5", "ISO-8859-15", "KOI8-R", "KOI8-U",
          "CP1252", "CP1251", "CP437", "CP850"}) {
        TerminalCharset cs(codeset);
        const std::string out = cs.to_terminal(every.data(), every.size());
        bool utf8 = cs.is_utf8();
        for (size_t i = 0; i < out.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(out[i]);
            bool acting = b == '\b' || b == '\t' || b == '\a' || b == '\r' || b == '\n';
            EXPECT_FALSE(b < 0x20 && !acting) << codeset << " byte " << int(b) << " at " << i;
            EXPECT_NE(b, 0x7F) << codeset << " at " << i;
            EXPECT_FALSE(!utf8 && b >= 0x80 && b < 0xA0) << codeset << " byte " << int(b);
        }
        if (!utf8) {
            EXPECT_EQ(out.size(), every.size()) << codeset << ": one byte per byte";
        }
    }
}

// A set that has the code page's glyphs gives them all as its own bytes: code page 437 itself,
// whose upper half (0x80-0x9F aside) comes back byte for byte.
TEST(InCharset, CodePage437ItselfGivesItsOwnBytes) {
    TerminalCharset cs("CP437");
    for (int b = 0xA0; b < 0x100; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(cs.to_terminal(&c, 1), std::string(1, c)) << "byte " << b;
    }
}

struct TypedCase {
    const char* name;
    const char* codeset;
    std::string bytes;
    std::vector<unsigned char> chars;  // the code page characters of the key presses
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedInCharset : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedInCharset, ArrivesInTheCodePage) {
    const TypedCase& c = GetParam();
    TerminalCharset cs(c.codeset);
    platform::InputDecoder d;
    d.set_charset(&cs);
    std::deque<INPUT_RECORD> out;
    d.feed(c.bytes.data(), c.bytes.size(), 1000, &out);
    d.flush(2000, &out);
    std::vector<unsigned char> chars;
    for (const auto& r : out) {
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
            chars.push_back(static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar));
        }
    }
    EXPECT_EQ(chars, c.chars) << c.name;
}

const TypedCase typed_cases[] = {
    {"UTF-8 as before", "UTF-8", "\xc3\xa9z", {0x82, 'z'}},
    {"Latin-1 letter", "ISO-8859-1", "\xe9\xfcz", {0x82, 0x81, 'z'}},
    {"Latin-1 sign without a code page character", "ISO-8859-1", "\xa4", {'?'}},
    {"KOI8-R box drawing", "KOI8-R", "\xa0\x80", {0xCD, 0xC4}},
    {"KOI8-R Cyrillic has no code page character", "KOI8-R", "\xc1", {'?'}},
    {"ASCII: a byte from 0x80 up is no character", "ANSI_X3.4-1968", "\xc3\xa9", {'?', '?'}},
    {"Latin-1 keys with escape sequences still decode", "ISO-8859-1", "\x1b[A\xe9", {0, 0x82}},
};

INSTANTIATE_TEST_SUITE_P(Sets, TypedInCharset, ::testing::ValuesIn(typed_cases), CaseName());

}  // namespace
