#include "inputwatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake.h"
#include "fake_keyboard.h"

// The loop's reads go through this wrapper (the test binary links with --wrap), so that a test
// can see which storage each pass reads into and how deep the stack is at that moment.
extern "C" BOOL WINAPI __real_ReadConsoleInputA(HANDLE, PINPUT_RECORD, DWORD, LPDWORD);

namespace {
std::vector<const void*> read_buffers;
std::vector<const void*> read_stack_marks;
}  // namespace

extern "C" BOOL WINAPI __wrap_ReadConsoleInputA(HANDLE h, PINPUT_RECORD buffer, DWORD length,
                                                LPDWORD read) {
    volatile char mark = 0;
    read_buffers.push_back(buffer);
    read_stack_marks.push_back(const_cast<const char*>(&mark));
    return __real_ReadConsoleInputA(h, buffer, length, read);
}

namespace {

const SHORT kDown = static_cast<SHORT>(0x8000);
const std::string kBlank21(21, ' ');
const std::string kButton = "lave tlacitko na mysi";

// The console as the log shows it: cursor placements and the text written after each.
struct Screen {
    std::vector<std::string> rows = std::vector<std::string>(8, std::string(80, '.'));
    size_t x = 0, y = 0;

    void apply(const fake::Call& c) {
        if (c.name == "SetConsoleCursorPosition") {
            x = static_cast<size_t>(c.args[1]);
            y = static_cast<size_t>(c.args[2]);
        } else if (c.name == "stdout") {
            for (char ch : c.data) {
                if (ch == '\n') {
                    x = 0;
                    ++y;
                } else {
                    rows.at(y).at(x++) = ch;
                }
            }
        }
    }
    static Screen replay() {
        Screen s;
        for (const fake::Call& c : fake::calls()) {
            s.apply(c);
        }
        return s;
    }
    // Row `r` from column `from`, with the untouched cells ('.') at its end dropped.
    std::string row(size_t r, size_t from = 0) const {
        std::string t = rows.at(r).substr(from);
        return t.substr(0, t.find_last_not_of('.') + 1);
    }
};

// The text each pass wrote: everything written between one cursor placement and the next.
std::vector<std::string> pass_texts() {
    std::vector<std::string> passes;
    for (const fake::Call& c : fake::calls()) {
        if (c.name == "SetConsoleCursorPosition") {
            passes.emplace_back();
        } else if (c.name == "stdout" && !passes.empty()) {
            passes.back() += c.data;
        }
    }
    return passes;
}

// The log with each run of consecutive writes joined into one "stdout" call: how many write
// calls one formatted print makes is the C runtime's business, not the program's.
std::vector<fake::Call> calls_with_writes_joined() {
    std::vector<fake::Call> out;
    for (const fake::Call& c : fake::calls()) {
        if (c.name == "stdout" && !out.empty() && out.back().name == "stdout") {
            out.back().data += c.data;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

INPUT_RECORD mouse(SHORT x, SHORT y, DWORD buttons, DWORD flags = 0) {
    INPUT_RECORD r = {};
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition.X = x;
    r.Event.MouseEvent.dwMousePosition.Y = y;
    r.Event.MouseEvent.dwButtonState = buttons;
    r.Event.MouseEvent.dwEventFlags = flags;
    return r;
}

INPUT_RECORD key(BOOL down, WORD vk, WORD repeat = 1) {
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = repeat;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(vk);
    return r;
}

INPUT_RECORD buffer_size(SHORT w, SHORT h) {
    INPUT_RECORD r = {};
    r.EventType = WINDOW_BUFFER_SIZE_EVENT;
    r.Event.WindowBufferSizeEvent.dwSize.X = w;
    r.Event.WindowBufferSizeEvent.dwSize.Y = h;
    return r;
}

INPUT_RECORD focus(BOOL set) {
    INPUT_RECORD r = {};
    r.EventType = FOCUS_EVENT;
    r.Event.FocusEvent.bSetFocus = set;
    return r;
}

INPUT_RECORD menu(UINT id) {
    INPUT_RECORD r = {};
    r.EventType = MENU_EVENT;
    r.Event.MenuEvent.dwCommandId = id;
    return r;
}

std::string coordinates(int x, int y) {
    return "  X:" + std::to_string(x) + " Y:" + std::to_string(y) + std::string(18, ' ');
}

class InputWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        read_buffers.clear();
        read_stack_marks.clear();
    }
    void TearDown() override { fake::restore(); }

    // Escape is up for the first `passes` passes and held from then on.
    static void escape_after(int passes) {
        for (int i = 0; i < passes; ++i) {
            fake::script_key(VK_ESCAPE, 0);
        }
        fake::set_key_state(VK_ESCAPE, kDown);
    }
    // Runs the loop, then gives stdout back so that the checks after it report where they can
    // be read; the log stays.
    static int run() {
        int status = inputwatch_main();
        fake::restore();
        return status;
    }
};

TEST_F(InputWatch, OnePassMakesItsCallsInOrder) {
    fake::input_records.push_back(mouse(7, 4, 0));
    escape_after(1);
    EXPECT_EQ(run(), 0);

    using Args = std::vector<long long>;
    const long long out_h = 11, in_h = 10;
    const struct {
        const char* name;
        Args args;
        std::string data;
    } expected[] = {
        {"GetStdHandle", {static_cast<long long>(STD_OUTPUT_HANDLE)}, ""},
        {"SetConsoleCursorPosition", {out_h, 2, 2}, ""},
        {"GetAsyncKeyState", {VK_F1}, ""},
        {"stdout", {}, " S: "},
        {"GetAsyncKeyState", {VK_CONTROL}, ""},
        {"stdout", {}, " C: "},
        {"GetAsyncKeyState", {VK_MENU}, ""},
        {"stdout", {}, " A: "},
        {"GetAsyncKeyState", {VK_ESCAPE}, ""},
        {"stdout", {}, coordinates(0, 0) + "\n" + kBlank21},
        {"GetStdHandle", {static_cast<long long>(STD_INPUT_HANDLE)}, ""},
        {"ReadConsoleInputA", {in_h, 1}, ""},
        {"Sleep", {1}, ""},
        // the second pass ends at the Escape test
        {"SetConsoleCursorPosition", {out_h, 2, 2}, ""},
        {"GetAsyncKeyState", {VK_F1}, ""},
        {"stdout", {}, " S: "},
        {"GetAsyncKeyState", {VK_CONTROL}, ""},
        {"stdout", {}, " C: "},
        {"GetAsyncKeyState", {VK_MENU}, ""},
        {"stdout", {}, " A: "},
        {"GetAsyncKeyState", {VK_ESCAPE}, ""},
        {"stdout", {}, "Escape!!        \n"},
    };
    const std::vector<fake::Call> got = calls_with_writes_joined();
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].args, expected[i].args);
        EXPECT_EQ(got[i].data, expected[i].data);
    }
    EXPECT_TRUE(fake::input_records.empty());
}

TEST_F(InputWatch, EscapeHeldAtTheFirstPassEndsBeforeAnyRead) {
    fake::input_records.push_back(mouse(1, 1, 1));
    escape_after(0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake::output(), " S:  C:  A: Escape!!        \n");
    EXPECT_TRUE(fake::calls_named("ReadConsoleInputA").empty());
    EXPECT_TRUE(fake::calls_named("Sleep").empty());
    EXPECT_EQ(fake::input_records.size(), 1u);  // left for whoever reads next
    EXPECT_EQ(fake::calls_named("GetStdHandle").size(), 1u);
}

TEST_F(InputWatch, FirstPassShowsZerosAndTheBlankButtonLine) {
    fake::input_records.push_back(mouse(3, 3, 1));
    escape_after(1);
    run();
    const std::vector<std::string> passes = pass_texts();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0], " S:  C:  A: " + coordinates(0, 0) + "\n" + kBlank21);
}

// What the display shows after the pass that follows a record of each kind.
struct RecordCase {
    const char* what;
    INPUT_RECORD record;
    std::string coordinates;
    bool button_message;
};

TEST_F(InputWatch, EachRecordKindShownThroughTheMouseView) {
    const RecordCase cases[] = {
        {"mouse move, no button", mouse(10, 5, 0, MOUSE_MOVED), coordinates(10, 5), false},
        {"left button alone", mouse(0, 0, FROM_LEFT_1ST_BUTTON_PRESSED), coordinates(0, 0), true},
        {"left moving", mouse(79, 23, 1, MOUSE_MOVED), coordinates(79, 23), true},
        {"left double click", mouse(4, 2, 1, DOUBLE_CLICK), coordinates(4, 2), true},
        {"right alone", mouse(4, 2, RIGHTMOST_BUTTON_PRESSED), coordinates(4, 2), false},
        {"left with right", mouse(4, 2, 3), coordinates(4, 2), false},
        {"left with middle", mouse(4, 2, 5), coordinates(4, 2), false},
        {"wheel while left held", mouse(4, 2, 0x00780001, MOUSE_WHEELED), coordinates(4, 2), false},
        {"wheel back while left held", mouse(4, 2, 0xFF880001, MOUSE_WHEELED), coordinates(4, 2),
         false},
        {"largest position", mouse(32767, 32767, 0), coordinates(32767, 32767), false},
        {"negative position widened with its sign", mouse(-1, -32768, 0), coordinates(-1, -32768),
         false},
        {"key press", key(TRUE, 'A'), coordinates(1, 0), false},
        {"key release", key(FALSE, 'A'), coordinates(0, 0), false},
        {"key press repeated", key(TRUE, 'A', 3), coordinates(1, 0), false},
        {"key without a code, repeat 1", key(TRUE, 0, 1), coordinates(1, 0), true},
        {"buffer size", buffer_size(132, 43), coordinates(132, 43), false},
        {"focus in", focus(TRUE), coordinates(1, 0), false},
        {"focus out", focus(FALSE), coordinates(0, 0), false},
        {"menu command", menu(0x00050003u), coordinates(3, 5), false},
        {"menu command, high half negative", menu(0xFFFF0002u), coordinates(2, -1), false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::input_records.push_back(c.record);
        escape_after(2);
        EXPECT_EQ(run(), 0);
        const std::vector<std::string> passes = pass_texts();
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_EQ(passes[1],
                  " S:  C:  A: " + c.coordinates + "\n" + (c.button_message ? kButton : kBlank21));
    }
}

TEST_F(InputWatch, ButtonMessageAndItsBlankTwinCoverTheSameCells) {
    fake::input_records.push_back(mouse(5, 5, 1));
    fake::input_records.push_back(mouse(5, 5, 0));
    escape_after(3);
    run();
    const std::vector<std::string> passes = pass_texts();
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_NE(passes[1].find(kButton), std::string::npos);
    // The screen after the message and then its blank twin: nothing of the message is left.
    Screen s = Screen::replay();
    EXPECT_EQ(kButton.size(), kBlank21.size());
    EXPECT_EQ(s.row(3), kBlank21);
    EXPECT_EQ(s.row(0), "");  // rows above the home position are never written
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.rows[2].substr(0, 2), "..");  // nor the first two cells of the home row
}

TEST_F(InputWatch, OnlyBitFifteenOfTheKeyStateCounts) {
    const struct {
        SHORT state;
        bool down;
    } cases[] = {
        {0, false},      {0x0001, false},  // pressed since the last query, up now
        {0x7FFF, false}, {kDown, true},   {static_cast<SHORT>(0x8001), true}, {-1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fake::reset();
        fake::set_key_state(VK_F1, c.state);
        bool down = is_key_down(VK_F1);
        fake::restore();
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(fake::calls_named("GetAsyncKeyState").at(0).args,
                  (std::vector<long long>{VK_F1}));
    }
}

TEST_F(InputWatch, KeyColumnsFollowTheKeysHeldAtThePass) {
    const struct {
        bool f1, ctrl, alt;
        std::string columns;
    } cases[] = {
        {false, false, false, " S:  C:  A: "}, {true, false, false, " S:ahoj C:  A: "},
        {false, true, false, " S:  C:* A: "},  {false, false, true, " S:  C:  A:*"},
        {false, true, true, " S:  C:* A:*"},   {true, true, true, " S:ahoj C:* A:*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        fake::reset();
        fake::set_key_state(VK_F1, c.f1 ? kDown : 0);
        fake::set_key_state(VK_CONTROL, c.ctrl ? kDown : 0);
        fake::set_key_state(VK_MENU, c.alt ? kDown : 0);
        fake::input_records.push_back(mouse(12, 0, 0));
        escape_after(1);
        run();
        const std::vector<std::string> passes = pass_texts();
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_EQ(passes[0], c.columns + coordinates(0, 0) + "\n" + kBlank21);
        EXPECT_EQ(passes[1], c.columns + "Escape!!        \n");
        // The closing message lands straight after the Alt column, over the coordinate text.
        const std::string closing = "Escape!!        ";
        EXPECT_EQ(Screen::replay().row(2, 2),
                  c.columns + closing + coordinates(0, 0).substr(closing.size()));
    }
}

TEST_F(InputWatch, NarrowerRowLeavesNothingOfTheWiderOneBehind) {
    // Widest row (F1, Ctrl, Alt held, six-character values), then the narrowest one.
    fake::input_records.push_back(mouse(-32768, -32768, 0));
    fake::input_records.push_back(mouse(0, 0, 0));
    for (int vk : {VK_F1, VK_CONTROL, VK_MENU}) {
        fake::script_key(vk, 0);      // first pass: X:0 Y:0 as yet
        fake::script_key(vk, kDown);  // second pass: shows the wide values, keys held
        fake::set_key_state(vk, 0);   // released from the third pass on
    }
    escape_after(3);
    run();
    const std::vector<std::string> passes = pass_texts();
    ASSERT_EQ(passes.size(), 4u);
    const std::string wide = " S:ahoj C:* A:*" + coordinates(-32768, -32768);
    const std::string narrow = " S:  C:  A: " + coordinates(0, 0);
    EXPECT_EQ(passes[1], wide + "\n" + kBlank21);
    EXPECT_EQ(passes[2], narrow + "\n" + kBlank21);
    EXPECT_EQ(wide.size() - narrow.size(), 13u);  // the most a row can narrow

    // Replay the log up to the start of the closing pass: row 2 holds the narrow row only.
    Screen s;
    int placements = 0;
    for (const fake::Call& c : fake::calls()) {
        if (c.name == "SetConsoleCursorPosition" && ++placements == 4) {
            break;
        }
        s.apply(c);
    }
    const std::string row = s.row(2, 2);
    EXPECT_EQ(row.substr(0, narrow.size()), narrow);
    EXPECT_EQ(row.find_first_not_of(' ', narrow.size()), std::string::npos) << row;
}

TEST_F(InputWatch, ReadWithoutARecordRepeatsTheLastValues) {
    fake::input_records.push_back(mouse(9, 8, 1));
    escape_after(3);  // the second read finds the queue empty and delivers nothing
    run();
    const std::vector<std::string> passes = pass_texts();
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[1], " S:  C:  A: " + coordinates(9, 8) + "\n" + kButton);
    EXPECT_EQ(passes[2], passes[1]);
    EXPECT_EQ(fake::calls_named("ReadConsoleInputA").size(), 3u);
    EXPECT_EQ(fake::calls_named("Sleep").size(), 3u);
}

TEST_F(InputWatch, MemoryStaysFlatOverManyPasses) {
    const int passes = 20000;
    for (int i = 0; i < passes; ++i) {
        fake::input_records.push_back(mouse(static_cast<SHORT>(i % 200), 1, i % 2));
    }
    escape_after(passes);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(read_buffers.size(), static_cast<size_t>(passes));
    // Every pass reads into the same record, from the same stack depth.
    EXPECT_EQ(std::set<const void*>(read_buffers.begin(), read_buffers.end()).size(), 1u);
    EXPECT_EQ(std::set<const void*>(read_stack_marks.begin(), read_stack_marks.end()).size(), 1u);
    EXPECT_TRUE(fake::input_records.empty());
}

}  // namespace

namespace {

// The fake keyboard itself: queued results for any key first, then the key's own queue, then
// its standing state; every call recorded with its code.
TEST(FakeKeyboard, AnswersInOrderOfPreference) {
    fake::reset();
    fake::set_key_state(VK_MENU, kDown);
    fake::script_key(VK_MENU, 0x0001);
    fake::script("GetAsyncKeyState", 0x7000);
    const struct {
        int vk;
        SHORT expected;
    } calls[] = {
        {VK_F1, 0x7000},                // the queue for whichever key comes next
        {VK_MENU, 0x0001},              // then the key's own queue
        {VK_MENU, kDown},               // then its standing state, as often as asked
        {VK_MENU, kDown},  {VK_F1, 0},  // a key never set is up
    };
    std::vector<SHORT> got;
    for (const auto& c : calls) {
        got.push_back(GetAsyncKeyState(c.vk));
    }
    fake::reset();
    const SHORT after_reset = GetAsyncKeyState(VK_MENU);
    fake::restore();
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i], calls[i].expected);
    }
    EXPECT_EQ(after_reset, 0);
    EXPECT_EQ(fake::calls_named("GetAsyncKeyState").at(0).args, (std::vector<long long>{VK_MENU}));
}

}  // namespace
