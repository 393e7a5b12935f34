// The terminal input decoder: byte sequences as terminals send them, and the console input
// records they must give.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "console/input_decoder.h"

namespace {

using platform::InputDecoder;

// Flattens a record into one line of text, so that the tests compare strings and a failure shows
// the fields that differ. Keys start with K1 or K0 for down or up, mouse records with M and focus
// records with F.
std::string describe(const INPUT_RECORD& r) {
    char buf[96];
    switch (r.EventType) {
        case KEY_EVENT: {
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            // The cast to unsigned char keeps a code page byte at two digits: 82 prints as 82,
            // where a negative plain char would be widened and print as FFFFFF82.
            snprintf(buf, sizeof buf, "K%d vk=%02X sc=%02X ch=%02X st=%04X n=%u",
                     k.bKeyDown ? 1 : 0, k.wVirtualKeyCode, k.wVirtualScanCode,
                     static_cast<unsigned char>(k.uChar.AsciiChar),
                     static_cast<unsigned>(k.dwControlKeyState), k.wRepeatCount);
            break;
        }
        case MOUSE_EVENT: {
            const MOUSE_EVENT_RECORD& m = r.Event.MouseEvent;
            // The button state is printed with all eight digits because the wheel's signed delta
            // sits in its high word: 120 shows as 00780000, and -120 as FF880000. The held buttons
            // stay readable in the low digits.
            snprintf(buf, sizeof buf, "M %d,%d b=%08X f=%X st=%04X", m.dwMousePosition.X,
                     m.dwMousePosition.Y, static_cast<unsigned>(m.dwButtonState),
                     static_cast<unsigned>(m.dwEventFlags),
                     static_cast<unsigned>(m.dwControlKeyState));
            break;
        }
        case FOCUS_EVENT:
            snprintf(buf, sizeof buf, "F%d", r.Event.FocusEvent.bSetFocus ? 1 : 0);
            break;
        default:
            // A record of another type still yields text, so an unexpected one makes the
            // comparison fail instead of passing unnoticed.
            snprintf(buf, sizeof buf, "?%d", r.EventType);
    }
    return buf;
}

// A typed key: its press and the release the console shows after it.
std::vector<std::string> tap(const std::string& key) {
    // Both records carry the same text after K1 or K0, so this fits only keys whose state is equal
    // at press and release. Left ctrl differs, 0008 down and 0000 up, so its cases write each
    // record out.
    return {"K1 " + key, "K0 " + key};
}

// Keeps the order of the parts, which matters because the results are compared as sequences.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Runs one round of input through the caller's decoder and returns the records as text. What the
// decoder remembers, such as focus, held keys or a kitty answer, carries over to the next call on
// the same object. With the default time, each call starts at 1000 again.
std::vector<std::string> decode(InputDecoder& d, const std::string& bytes, uint32_t now = 1000) {
    std::deque<INPUT_RECORD> out;
    d.feed(bytes.data(), bytes.size(), now, &out);
    // Moves the clock to the end of the Escape wait. Without this a lone Escape would still be
    // held back and the returned list would lack it.
    d.flush(now + platform::escape_wait_ms, &out);
    std::vector<std::string> got;
    for (const auto& r : out) {
        got.push_back(describe(r));
    }
    return got;
}

// One row of a table: input fed in a single piece and the records it must give, in order. The
// bytes are built from a C string literal, so a zero byte would end them early.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> records;
};

// GoogleTest finds this overload by the argument's type and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Serves both the key table and the mouse table, since a row has the same form in each.
class KeyDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoding, GivesTheConsoleRecords) {
    // Each case gets a new decoder, so buttons held or a kitty answer seen in one row can't change
    // the next.
    InputDecoder d;
    EXPECT_EQ(decode(d, GetParam().bytes), GetParam().records) << GetParam().name;
}

// In an xterm or kitty sequence the modifier parameter is one more than a bit set of shift 1, alt
// 2, ctrl 4 and caps lock 64. In \x1b[1;5C the 5 gives 4, ctrl, so st is 0008 plus 0100 for an
// enhanced key: 0108. In \x1b[98;65u the 65 gives 64, so st is 0080 and the letter comes out as B.
// A number after a colon is the event: 1 press, 2 repeat, 3 release. The \xff case splits its
// literal because a hex escape would take the following a as another digit.
const Case key_cases[] = {
    {"lower letter", "a", tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"upper letter has shift", "Q", tap("vk=51 sc=10 ch=51 st=0010 n=1")},
    {"digit", "7", tap("vk=37 sc=08 ch=37 st=0000 n=1")},
    {"shifted digit", "!", tap("vk=31 sc=02 ch=21 st=0010 n=1")},
    {"punctuation", "/", tap("vk=BF sc=35 ch=2F st=0000 n=1")},
    {"shifted punctuation", "?", tap("vk=BF sc=35 ch=3F st=0010 n=1")},
    {"space", " ", tap("vk=20 sc=39 ch=20 st=0000 n=1")},
    {"two keys in order", "hi",
     join({tap("vk=48 sc=23 ch=68 st=0000 n=1"), tap("vk=49 sc=17 ch=69 st=0000 n=1")})},
    {"enter as carriage return", "\r", tap("vk=0D sc=1C ch=0D st=0000 n=1")},
    {"enter as line feed", "\n", tap("vk=0D sc=1C ch=0A st=0000 n=1")},
    {"backspace as DEL", "\x7f", tap("vk=08 sc=0E ch=08 st=0000 n=1")},
    {"backspace as BS", "\b", tap("vk=08 sc=0E ch=08 st=0000 n=1")},
    {"tab", "\t", tap("vk=09 sc=0F ch=09 st=0000 n=1")},
    {"lone escape after the wait", "\x1b", tap("vk=1B sc=01 ch=1B st=0000 n=1")},
    {"ctrl+a", "\x01", tap("vk=41 sc=1E ch=01 st=0008 n=1")},
    {"ctrl+d", "\x04", tap("vk=44 sc=20 ch=04 st=0008 n=1")},
    {"alt+x by meta escape", "\x1bx", tap("vk=58 sc=2D ch=78 st=0002 n=1")},
    {"UTF-8 in, code page 437 out", "\xc3\xa9", tap("vk=00 sc=00 ch=82 st=0000 n=1")},
    {"box drawing", "\xe2\x94\x80", tap("vk=00 sc=00 ch=C4 st=0000 n=1")},
    {"no such character in the code page", "\xe2\x82\xac", tap("vk=00 sc=00 ch=3F st=0000 n=1")},
    {"invalid UTF-8 is dropped",
     "\xff"
     "a",
     tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"xterm up", "\x1b[A", tap("vk=26 sc=48 ch=00 st=0100 n=1")},
    {"application mode down", "\x1bOB", tap("vk=28 sc=50 ch=00 st=0100 n=1")},
    {"xterm ctrl+right", "\x1b[1;5C", tap("vk=27 sc=4D ch=00 st=0108 n=1")},
    {"xterm shift+home", "\x1b[1;2H", tap("vk=24 sc=47 ch=00 st=0110 n=1")},
    {"xterm end", "\x1b[F", tap("vk=23 sc=4F ch=00 st=0100 n=1")},
    {"VT220 home", "\x1b[1~", tap("vk=24 sc=47 ch=00 st=0100 n=1")},
    {"VT220 insert", "\x1b[2~", tap("vk=2D sc=52 ch=00 st=0100 n=1")},
    {"VT220 delete", "\x1b[3~", tap("vk=2E sc=53 ch=00 st=0100 n=1")},
    {"VT220 page up with alt", "\x1b[5;3~", tap("vk=21 sc=49 ch=00 st=0102 n=1")},
    {"VT220 page down", "\x1b[6~", tap("vk=22 sc=51 ch=00 st=0100 n=1")},
    {"F1 as SS3", "\x1bOP", tap("vk=70 sc=3B ch=00 st=0000 n=1")},
    {"F4 as SS3", "\x1bOS", tap("vk=73 sc=3E ch=00 st=0000 n=1")},
    {"F1 with shift, xterm", "\x1b[1;2P", tap("vk=70 sc=3B ch=00 st=0010 n=1")},
    {"F5", "\x1b[15~", tap("vk=74 sc=3F ch=00 st=0000 n=1")},
    {"F6", "\x1b[17~", tap("vk=75 sc=40 ch=00 st=0000 n=1")},
    {"F10", "\x1b[21~", tap("vk=79 sc=44 ch=00 st=0000 n=1")},
    {"F11", "\x1b[23~", tap("vk=7A sc=57 ch=00 st=0000 n=1")},
    {"F12 with ctrl", "\x1b[24;5~", tap("vk=7B sc=58 ch=00 st=0008 n=1")},
    {"Linux console F1", "\x1b[[A", tap("vk=70 sc=3B ch=00 st=0000 n=1")},
    {"Linux console F5", "\x1b[[E", tap("vk=74 sc=3F ch=00 st=0000 n=1")},
    {"rxvt F1", "\x1b[11~", tap("vk=70 sc=3B ch=00 st=0000 n=1")},
    {"shift+tab", "\x1b[Z", tap("vk=09 sc=0F ch=09 st=0010 n=1")},
    {"unknown sequence is dropped", "\x1b[99Xa", tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"kitty press and release of a, once the terminal answered", "\x1b[?11u\x1b[97u\x1b[97;1:3u",
     tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"kitty shift+a gives A", "\x1b[97;2u", tap("vk=41 sc=1E ch=41 st=0010 n=1")},
    {"kitty ctrl+d gives the control character", "\x1b[100;5u",
     tap("vk=44 sc=20 ch=04 st=0008 n=1")},
    {"kitty enter", "\x1b[13u", tap("vk=0D sc=1C ch=0D st=0000 n=1")},
    {"kitty escape", "\x1b[27u", tap("vk=1B sc=01 ch=1B st=0000 n=1")},
    {"kitty F3", "\x1b[13~", tap("vk=72 sc=3D ch=00 st=0000 n=1")},
    {"kitty left ctrl press", "\x1b[57442;5:1u", {"K1 vk=11 sc=1D ch=00 st=0008 n=1"}},
    {"kitty left ctrl release", "\x1b[57442;1:3u", {"K0 vk=11 sc=1D ch=00 st=0000 n=1"}},
    {"kitty right alt press", "\x1b[57449;3:1u", {"K1 vk=12 sc=38 ch=00 st=0101 n=1"}},
    {"kitty repeat is a key down", "\x1b[120;1:2u", {"K1 vk=58 sc=2D ch=78 st=0000 n=1"}},
    {"kitty F1 release", "\x1b[1;1:3P", {"K0 vk=70 sc=3B ch=00 st=0000 n=1"}},
    {"kitty caps lock state", "\x1b[98;65u", tap("vk=42 sc=30 ch=42 st=0080 n=1")},
    {"focus in and out", "\x1b[I\x1b[O", {"F1", "F0"}},
    {"rxvt home", "\x1b[7~", tap("vk=24 sc=47 ch=00 st=0100 n=1")},
    {"rxvt end", "\x1b[8~", tap("vk=23 sc=4F ch=00 st=0100 n=1")},
    {"VT220 end", "\x1b[4~", tap("vk=23 sc=4F ch=00 st=0100 n=1")},
    {"VT220 F2", "\x1b[12~", tap("vk=71 sc=3C ch=00 st=0000 n=1")},
    {"VT220 F4", "\x1b[14~", tap("vk=73 sc=3E ch=00 st=0000 n=1")},
    {"VT220 F9", "\x1b[20~", tap("vk=78 sc=43 ch=00 st=0000 n=1")},
    {"no key at 16 and 22", "\x1b[16~\x1b[22~a", tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"bracketed paste marks are no keys", "\x1b[200~a\x1b[201~",
     tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"kitty keypad 5", "\x1b[57404u", tap("vk=65 sc=4C ch=35 st=0000 n=1")},
    {"kitty keypad enter", "\x1b[57414u", tap("vk=0D sc=1C ch=0D st=0100 n=1")},
    {"kitty keypad left", "\x1b[57417u", tap("vk=25 sc=4B ch=00 st=0000 n=1")},
    {"kitty keypad minus", "\x1b[57412u", tap("vk=6D sc=4A ch=2D st=0000 n=1")},
    {"kitty num lock", "\x1b[57360u", tap("vk=90 sc=45 ch=00 st=0100 n=1")},
    {"kitty media key is no console key", "\x1b[57428ua", tap("vk=41 sc=1E ch=61 st=0000 n=1")},
    {"kitty right shift press", "\x1b[57447;2:1u", {"K1 vk=10 sc=36 ch=00 st=0010 n=1"}},
};

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each one
// unique within the suite, so two rows whose names differ just in punctuation may clash.
INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoding, ::testing::ValuesIn(key_cases), CaseName());

// A report reads button code, column, row, then M for press or motion and m for release. Cells
// count from 1 on the wire and from 0 in the record, so 10;5 becomes 9,4. The code adds 4 for
// shift, 8 for alt, 16 for ctrl, 32 for motion and 64 for the wheel: 20 is the left button with
// ctrl and shift, st=0018, and 43 is 32+8+3, motion with alt and no button. Wire button 1, the
// middle one, maps to console bit 4, and 2, the right one, to bit 2.
const Case mouse_cases[] = {
    {"motion without buttons, cell from 0", "\x1b[<35;10;5M", {"M 9,4 b=00000000 f=1 st=0000"}},
    {"left press and release",
     "\x1b[<0;1;1M\x1b[<0;1;1m",
     {"M 0,0 b=00000001 f=0 st=0000", "M 0,0 b=00000000 f=0 st=0000"}},
    {"right press", "\x1b[<2;3;4M", {"M 2,3 b=00000002 f=0 st=0000"}},
    {"middle press", "\x1b[<1;3;4M", {"M 2,3 b=00000004 f=0 st=0000"}},
    {"drag with left held",
     "\x1b[<0;2;2M\x1b[<32;3;2M",
     {"M 1,1 b=00000001 f=0 st=0000", "M 2,1 b=00000001 f=1 st=0000"}},
    {"left and right held together",
     "\x1b[<0;2;2M\x1b[<2;2;2M",
     {"M 1,1 b=00000001 f=0 st=0000", "M 1,1 b=00000003 f=0 st=0000"}},
    {"wheel up is positive", "\x1b[<64;5;5M", {"M 4,4 b=00780000 f=4 st=0000"}},
    {"wheel down is negative", "\x1b[<65;5;5M", {"M 4,4 b=FF880000 f=4 st=0000"}},
    {"wheel while left held",
     "\x1b[<0;5;5M\x1b[<64;5;5M",
     {"M 4,4 b=00000001 f=0 st=0000", "M 4,4 b=00780001 f=4 st=0000"}},
    {"ctrl and shift with a press", "\x1b[<20;1;1M", {"M 0,0 b=00000001 f=0 st=0018"}},
    {"alt with motion", "\x1b[<43;7;8M", {"M 6,7 b=00000000 f=1 st=0002"}},
    {"double click at one cell",
     "\x1b[<0;4;4M\x1b[<0;4;4m\x1b[<0;4;4M",
     {"M 3,3 b=00000001 f=0 st=0000", "M 3,3 b=00000000 f=0 st=0000",
      "M 3,3 b=00000001 f=2 st=0000"}},
    {"second press elsewhere is no double click",
     "\x1b[<0;4;4M\x1b[<0;4;4m\x1b[<0;5;4M",
     {"M 3,3 b=00000001 f=0 st=0000", "M 3,3 b=00000000 f=0 st=0000",
      "M 4,3 b=00000001 f=0 st=0000"}},
};

// Reuses the test body above under a second prefix, so a mouse failure is told apart from a key
// failure by its name.
INSTANTIATE_TEST_SUITE_P(Mouse, KeyDecoding, ::testing::ValuesIn(mouse_cases), CaseName());

// The times below are the terminal's and the user's, written out: a sequence that reaches us
// in two pieces 20 ms apart (a slow link) is one key; an Escape alone for 40 ms is the key.
TEST(KeyDecodingTiming, LoneEscapeWaitsThenCountsAsTheKey) {
    InputDecoder d;
    std::deque<INPUT_RECORD> out;
    d.feed("\x1b", 1, 1000, &out);
    EXPECT_TRUE(out.empty()) << "an Escape byte may start a sequence";
    // The wait counts from the byte's arrival: 30 ms are left at 1000 and 10 at 1020. A reader can
    // use the value as its time-out before it calls expire.
    EXPECT_EQ(d.wait_left(1000), 30);
    EXPECT_EQ(d.wait_left(1020), 10);
    d.expire(1020, &out);
    EXPECT_TRUE(out.empty()) << "the rest of a sequence may still come 20 ms later";
    // 1029 is the last millisecond inside the wait that began at 1000, so it guards the boundary
    // from below.
    d.expire(1029, &out);
    EXPECT_TRUE(out.empty()) << "resolved before the 30 ms were over";
    d.expire(1040, &out);
    // An assertion that ends the test, because the next check indexes the queue. The two records
    // are the press and its release.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
    // The time kept is the one at which the Escape was resolved, 1040, not the one at which its
    // byte arrived, 1000.
    EXPECT_EQ(d.last_escape_time(), 1040u);
    // -1 means that nothing is pending, which differs from 0, a wait that has just run out.
    EXPECT_EQ(d.wait_left(2000), -1);
}

// Input that arrives in two pieces, the first at 1000 and the second gap_ms later. The gap decides
// whether the pieces make one key or several.
struct SplitCase {
    const char* name;
    std::string first, second;
    uint32_t gap_ms;  // between the two pieces' arrivals
    std::vector<std::string> records;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyDecodingSplit : public ::testing::TestWithParam<SplitCase> {};

// Plays the part of a reader that polls the decoder between two arrivals, so the Escape wait can
// run out before the second piece comes.
TEST_P(KeyDecodingSplit, GivesTheKeysTheTerminalMeant) {
    const SplitCase& c = GetParam();
    InputDecoder d;
    std::deque<INPUT_RECORD> out;
    d.feed(c.first.data(), c.first.size(), 1000, &out);
    // The reader looks in whenever it can while it waits for the second piece.
    for (uint32_t t = 1000; t <= 1000 + c.gap_ms; t += 5) {
        // The last call falls on the very moment the second piece arrives. For a gap of 40 the
        // Escape is resolved on the way, at 1030; for a gap of 20 the last call is at 1020, with
        // 10 ms still left.
        d.expire(t, &out);
    }
    d.feed(c.second.data(), c.second.size(), 1000 + c.gap_ms, &out);
    // A full second after the second piece, far beyond the Escape wait, so input still held back
    // shows up in the comparison.
    d.flush(2000 + c.gap_ms, &out);
    std::vector<std::string> got;
    for (const auto& r : out) {
        got.push_back(describe(r));
    }
    EXPECT_EQ(got, c.records) << c.name;
}

// The same bytes appear with gaps on both sides of the 30 ms wait. Escape and x 20 ms apart are
// one key with alt, st=0002; 40 ms apart they are two keys without it, four records in all.
const SplitCase split_cases[] = {
    {"cursor key split after its escape, 20 ms", "\x1b", "[A", 20,
     tap("vk=26 sc=48 ch=00 st=0100 n=1")},
    {"ctrl+up split in its parameters, 10 ms", "\x1b[1;", "5A", 10,
     tap("vk=26 sc=48 ch=00 st=0108 n=1")},
    {"ctrl+up split in its parameters, 20 ms", "\x1b[1;", "5A", 20,
     tap("vk=26 sc=48 ch=00 st=0108 n=1")},
    {"alt+x split, 20 ms", "\x1b", "x", 20, tap("vk=58 sc=2D ch=78 st=0002 n=1")},
    {"escape then bracket typed 40 ms apart", "\x1b", "[", 40,
     join({tap("vk=1B sc=01 ch=1B st=0000 n=1"), tap("vk=DB sc=1A ch=5B st=0000 n=1")})},
    {"escape then bracket typed slowly", "\x1b", "[", 200,
     join({tap("vk=1B sc=01 ch=1B st=0000 n=1"), tap("vk=DB sc=1A ch=5B st=0000 n=1")})},
    {"escape then x typed 40 ms apart", "\x1b", "x", 40,
     join({tap("vk=1B sc=01 ch=1B st=0000 n=1"), tap("vk=58 sc=2D ch=78 st=0000 n=1")})},
};

INSTANTIATE_TEST_SUITE_P(Pieces, KeyDecodingSplit, ::testing::ValuesIn(split_cases), CaseName());

// The second press counts as a double click up to half a second after the first, not later.
TEST(KeyDecodingTiming, DoubleClickNeedsTheSecondPressWithinHalfASecond) {
    const struct {
        // Counted from the first press at 1000, not from the release at 1050, so the two rows put
        // the second press at 1500 and 1501.
        uint32_t after_ms;
        DWORD flags;
    } cases[] = {{500, DOUBLE_CLICK}, {501, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.after_ms) + " ms");
        InputDecoder d;
        std::deque<INPUT_RECORD> out;
        const std::string press = "\x1b[<0;4;4M", release = "\x1b[<0;4;4m";
        d.feed(press.data(), press.size(), 1000, &out);
        d.feed(release.data(), release.size(), 1050, &out);
        d.feed(press.data(), press.size(), 1000 + c.after_ms, &out);
        // Press, release, press: the index 2 below is the second press, the one that may carry the
        // double click flag.
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[2].Event.MouseEvent.dwEventFlags, c.flags);
    }
}

TEST(KeyState, FocusReportsTellWhetherTheTerminalLostTheFocus) {
    InputDecoder d;
    EXPECT_FALSE(d.focus_lost());  // nothing said yet
    // The steps share one decoder, so each row starts from the state the row before it left. Keys
    // and mouse motion leave the answer alone, and when one piece holds two focus reports the
    // later one counts.
    const struct {
        const char* bytes;
        bool lost;
    } steps[] = {
        {"\x1b[O", true},        {"a", true},
        {"\x1b[<35;3;3M", true}, {"\x1b[I", false},
        {"\x1b[O\x1b[I", false}, {"\x1b[I\x1b[O", true},
    };
    for (const auto& s : steps) {
        decode(d, s.bytes);
        EXPECT_EQ(d.focus_lost(), s.lost) << s.bytes;
    }
}

TEST(KeyState, KittyEventsTellHeldKeys) {
    InputDecoder d;
    EXPECT_FALSE(d.kitty_answered());
    // The terminal's answer to the kitty query. From here on a press is taken as just that, and
    // the key counts as held until a release event arrives; the steps below depend on it.
    decode(d, "\x1b[?11u");
    EXPECT_TRUE(d.kitty_answered());
    // The order of the rows matters. Both ctrl keys go down, then the left one is released:
    // VK_CONTROL must stay down because the right one is still held, and goes up only with the
    // second release. The side-specific codes are tracked beside the general one.
    struct Step {
        const char* bytes;
        int vk;
        bool down;
    } steps[] = {
        {"\x1b[57442;5u", VK_CONTROL, true},    {"\x1b[57442;5u", VK_LCONTROL, true},
        {"\x1b[57448;5u", VK_RCONTROL, true},   {"\x1b[57442;5:3u", VK_CONTROL, true},
        {"\x1b[57448;1:3u", VK_CONTROL, false}, {"\x1b[57443;3u", VK_MENU, true},
        {"\x1b[57443;1:3u", VK_MENU, false},    {"\x1b[1;1P", VK_F1, true},
        {"\x1b[1;1:3P", VK_F1, false},          {"\x1b[27u", VK_ESCAPE, true},
    };
    for (const auto& s : steps) {
        // The records are thrown away; the call is made for its effect on the held keys.
        decode(d, s.bytes);
        EXPECT_EQ(d.key_down(s.vk), s.down) << s.bytes;
    }
}

TEST(KeyState, PressWithoutEventNumberIsOnlyAPressOnceKittyAnswered) {
    InputDecoder d;
    // A single press record. Before an answer the same form of sequence gives a press and a
    // release, as the kitty shift+a row in the key table shows.
    EXPECT_EQ(decode(d, "\x1b[?11u\x1b[97u"),
              std::vector<std::string>{"K1 vk=41 sc=1E ch=61 st=0000 n=1"});
}

TEST(KeyState, LastControlStateFollowsNewestRecord) {
    InputDecoder d;
    decode(d, "\x1b[1;5A");
    // Parameter 5 is one more than 4, the ctrl bit, and a cursor key adds the enhanced flag.
    EXPECT_EQ(d.last_control_state(), static_cast<DWORD>(LEFT_CTRL_PRESSED | ENHANCED_KEY));
    decode(d, "\x1b[<4;1;1M");
    // Code 4 is the left button with shift. The whole state is replaced, so neither ctrl nor the
    // enhanced flag is left from the key before.
    EXPECT_EQ(d.last_control_state(), static_cast<DWORD>(SHIFT_PRESSED));
    decode(d, "a");
    // A plain letter sets the state back to zero, although no release of shift was ever reported.
    EXPECT_EQ(d.last_control_state(), 0u);
}

// What a release taker was handed, and whether it keeps each one.
std::vector<std::string> handed;
// Shared by the tests below through note_release, which receives nothing but the record. Each test
// must set this and clear the list before it feeds input, or it sees what an earlier one left.
bool keep_releases = false;
// Logs the release whatever it answers. True means the taker keeps it and the decoder leaves it
// out of the queue; false lets it follow its press as usual.
bool note_release(const INPUT_RECORD& r) {
    handed.push_back(describe(r));
    return keep_releases;
}

TEST(KeyReleases, ATakerThatKeepsTheReleaseLeavesOnlyThePress) {
    const struct {
        bool keep;
        std::vector<std::string> records;
    } cases[] = {
        {true, {"K1 vk=70 sc=3B ch=00 st=0000 n=1"}},
        {false, tap("vk=70 sc=3B ch=00 st=0000 n=1")},
    };
    for (const auto& c : cases) {
        InputDecoder d;
        // Needed on each pass: without it the second case would find two releases in the list and
        // fail.
        handed.clear();
        keep_releases = c.keep;
        d.set_release_taker(note_release);
        EXPECT_EQ(decode(d, "\x1bOP"), c.records) << c.keep;
        // The taker is asked in both cases; its answer changes just what reaches the queue.
        EXPECT_EQ(handed, std::vector<std::string>{"K0 vk=70 sc=3B ch=00 st=0000 n=1"});
    }
}

TEST(KeyReleases, KittyEventsAreNotHandedToTheTaker) {
    InputDecoder d;
    handed.clear();
    keep_releases = true;
    d.set_release_taker(note_release);
    // Press and release are both queued even though the taker would keep whatever it is given: a
    // release that the terminal itself reported is not offered to it.
    EXPECT_EQ(decode(d, "\x1b[?11u\x1b[1;1P\x1b[1;1:3P").size(), 2u);
    EXPECT_TRUE(handed.empty());
}

TEST(KeysElsewhere, TheTerminalsBytesGiveNoKeyRecordsButMouseAndFocusStill) {
    InputDecoder d;
    d.set_keys_elsewhere(true);
    // Covers a letter, a function key, a cursor key and a lone Escape; the last one must give
    // nothing even when the flush in decode resolves it.
    EXPECT_EQ(decode(d, "a\x1bOP\x1b[A\x1b"), std::vector<std::string>{});
    EXPECT_EQ(decode(d, "\x1b[<0;3;4M\x1b[O"),
              (std::vector<std::string>{"M 2,3 b=00000001 f=0 st=0000", "F0"}));
    // Switching back shows that the keys swallowed before are gone for good: the next round gives
    // the new letter alone.
    d.set_keys_elsewhere(false);
    EXPECT_EQ(decode(d, "a"), tap("vk=41 sc=1E ch=61 st=0000 n=1"));
}

TEST(TerminalReplies, CaptureCollectsRepliesUpToDeviceAttributes) {
    InputDecoder d;
    d.start_capture();
    std::deque<INPUT_RECORD> out;
    // The user's x, then a graphics reply, a colour report ended by BEL, a window size report, and
    // last the device attributes that close the exchange.
    const std::string bytes = "x\x1b_Gi=1;OK\x1b\\\x1b]11;rgb:0/0/0\x07\x1b[8;24;80t\x1b[?62;22c";
    d.feed(bytes.data(), bytes.size(), 1000, &out);
    EXPECT_TRUE(d.da_seen());
    // Replies are kept byte for byte, terminators included. The x is absent because it is a key,
    // and the device attributes because they mark the end.
    EXPECT_EQ(d.captured(), "\x1b_Gi=1;OK\x1b\\\x1b]11;rgb:0/0/0\x07\x1b[8;24;80t");
    ASSERT_EQ(out.size(), 2u) << "the user's key still goes to the queue";
    EXPECT_EQ(out[0].Event.KeyEvent.uChar.AsciiChar, 'x');
    d.stop_capture();
}

// The answer that ends the wait, whatever came before it: what it lists is kept, and a string
// ended by the 8-bit ST (as rxvt-unicode ends its title report) does not hide it.
TEST(TerminalReplies, DeviceAttributesEndTheWaitAndAreKept) {
    // The attributes are kept without the introducer and the final letter: \x1b[?62;4;22c gives
    // ?62;4;22. The report that starts with > also ends in c, yet it is collected as an ordinary
    // reply and does not end the wait.
    struct {
        const char* name;
        std::string bytes, captured, attributes;
    } cases[] = {
        {"attributes alone", "\x1b[?62;4;22c", "", "?62;4;22"},
        {"after a version string", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;4c",
         "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c", "?64;4"},
        {"after a title ended by 8-bit ST", "\x1b]l\x9c\x1b[?1;2c", "\x1b]l\x9c", "?1;2"},
    };
    for (const auto& c : cases) {
        InputDecoder d;
        d.start_capture();
        std::deque<INPUT_RECORD> out;
        d.feed(c.bytes.data(), c.bytes.size(), 1000, &out);
        EXPECT_TRUE(d.da_seen()) << c.name;
        EXPECT_EQ(d.captured(), c.captured) << c.name;
        EXPECT_EQ(d.primary_attributes(), c.attributes) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        d.stop_capture();
    }
}

TEST(TerminalReplies, WithoutCaptureEscapeBracketIsAltBracket) {
    InputDecoder d;
    // No query was ever made on this decoder, so the two bytes are taken as a key with alt. Once a
    // query has been made they are read differently, as the next test shows.
    EXPECT_EQ(decode(d, "\x1b]"), tap("vk=DD sc=1B ch=5D st=0002 n=1"));
}

TEST(TerminalReplies, LateRepliesNeverBecomeKeys) {
    InputDecoder d;
    // No bytes arrive in between: having started a query at all is enough for the decoder to go on
    // recognising replies that come too late.
    d.start_capture();
    d.stop_capture();  // the query gave up
    EXPECT_EQ(decode(d,
                     "\x1b]l/home/user\x1b\\\x1b[24;80R\x1b[?62c"
                     "a"),
              tap("vk=41 sc=1E ch=61 st=0000 n=1"));
    // A string that never ends was no reply: Escape and the keys typed after it.
    EXPECT_EQ(decode(d, "\x1b]"),
              join({tap("vk=1B sc=01 ch=1B st=0000 n=1"), tap("vk=DD sc=1B ch=5D st=0000 n=1")}));
}

TEST(TerminalReplies, SplitStringReplyWaitsForItsEnd) {
    InputDecoder d;
    d.start_capture();
    std::deque<INPUT_RECORD> out;
    // The first piece stops inside the string and has no terminator, so nothing can be settled
    // until the second one arrives a millisecond later.
    d.feed("\x1b_Gi=1;", 7, 1000, &out);
    d.feed("OK\x1b\\\x1b[?1c", 9, 1001, &out);
    EXPECT_TRUE(d.da_seen());
    EXPECT_EQ(d.captured(), "\x1b_Gi=1;OK\x1b\\");
    EXPECT_TRUE(out.empty());
}

// A reply that comes in two pieces while its query waits: held whole until its terminator,
// however long the gap, and never seen as keys.
struct ReplyCase {
    const char* name;
    std::string first, second;
    // What must be collected in the end: the two pieces joined, without the device attributes that
    // the test adds after them.
    std::string captured;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SplitReply, IsHeldUntilItsEnd) {
    const ReplyCase& c = GetParam();
    // 20 ms lies inside the Escape wait, 40 and 150 lie beyond it. All three must give the same
    // result, since the Escape wait must not break up a reply while its query is open.
    for (uint32_t gap : {20u, 40u, 150u}) {
        InputDecoder d;
        d.start_capture();
        std::deque<INPUT_RECORD> out;
        d.feed(c.first.data(), c.first.size(), 1000, &out);
        for (uint32_t t = 1000; t <= 1000 + gap; t += 5) {
            d.expire(t, &out);
        }
        // The device attributes travel with the second piece, as they would when a terminal
        // answers a query's last question, and let the test check that the wait ends.
        const std::string rest = c.second + "\x1b[?62;22c";
        d.feed(rest.data(), rest.size(), 1000 + gap, &out);
        EXPECT_TRUE(d.da_seen()) << c.name << ", " << gap << " ms apart";
        EXPECT_EQ(d.captured(), c.captured) << c.name << ", " << gap << " ms apart";
        d.stop_capture();
        // Runs after the capture has stopped, so a piece of the reply still held would come out
        // here as keys and fail the check below.
        d.flush(3000, &out);
        EXPECT_TRUE(out.empty()) << c.name << ", " << gap << " ms apart: " << out.size()
                                 << " records";
    }
}

// The splits fall at the awkward points: right after the first Escape, inside the text, and
// between the Escape and the backslash of the terminator, where the Escape could be mistaken for a
// key.
const ReplyCase reply_cases[] = {
    {"title report split in its text", "\x1b]lMy ti", "tle\x1b\\", "\x1b]lMy title\x1b\\"},
    {"title report split after its escape", "\x1b", "]lMy title\x1b\\", "\x1b]lMy title\x1b\\"},
    {"title report split in its terminator", "\x1b]lMy title\x1b", "\\", "\x1b]lMy title\x1b\\"},
    {"title report ended by BEL", "\x1b]lMy", " title\x07", "\x1b]lMy title\x07"},
    {"colour report", "\x1b]11;rgb:00", "00/0000/0000\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
    {"graphics reply", "\x1b_Gi=31;", "OK\x1b\\", "\x1b_Gi=31;OK\x1b\\"},
    {"setting report", "\x1bP1$r0", "m\x1b\\", "\x1bP1$r0m\x1b\\"},
    {"window size report", "\x1b[8;24;", "80t", "\x1b[8;24;80t"},
    {"CSI introducer alone", "\x1b[", "8;24;80t", "\x1b[8;24;80t"},
};

INSTANTIATE_TEST_SUITE_P(Pieces, SplitReply, ::testing::ValuesIn(reply_cases), CaseName());

TEST(TerminalReplies, UnfinishedReplyIsDroppedWhenItsQueryGivesUp) {
    InputDecoder d;
    d.start_capture();
    std::deque<INPUT_RECORD> out;
    d.feed("\x1b]lMy ti", 9, 1000, &out);
    d.expire(1100, &out);
    // Bytes are held at this point, yet no time-out is offered: while the query is open, its end
    // decides what becomes of them.
    EXPECT_EQ(d.wait_left(1100), -1) << "held for the query, not for the Escape wait";
    d.expire(1200, &out);
    d.stop_capture();  // the query's time-out
    // The first look after the query ended. The unfinished title must be discarded rather than
    // turned into typed letters, so the a fed next is the one key left.
    d.expire(1300, &out);
    d.feed("a", 1, 1300, &out);
    d.flush(1400, &out);
    std::vector<std::string> got;
    for (const auto& r : out) {
        got.push_back(describe(r));
    }
    EXPECT_EQ(got, tap("vk=41 sc=1E ch=61 st=0000 n=1"));
}

TEST(TerminalReplies, EscapePressedDuringAQueryIsTheKeyOnceTheQueryEnds) {
    InputDecoder d;
    d.start_capture();
    std::deque<INPUT_RECORD> out;
    d.feed("\x1b", 1, 1000, &out);
    d.expire(1100, &out);
    EXPECT_TRUE(out.empty()) << "may be the start of the reply";
    d.stop_capture();
    // Same time as the call before; the capture's end makes the difference. The byte came at 1000,
    // so its 30 ms are long over and it is released at once.
    d.expire(1100, &out);
    std::vector<std::string> got;
    for (const auto& r : out) {
        got.push_back(describe(r));
    }
    EXPECT_EQ(got, tap("vk=1B sc=01 ch=1B st=0000 n=1"));
}

}  // namespace
