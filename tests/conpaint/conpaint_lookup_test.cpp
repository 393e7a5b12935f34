// The console window lookup: its three roads, the temporary title and the child walk.
#include <string>
#include <vector>

#include "conpaint_fixture.h"

namespace {

using Names = std::vector<std::string>;

// The exact call order of a title search. The first SetConsoleTitleA sets the temporary title, and
// the second restores the old one right after the search.
const Names title_search = {"GetVersionExA", "GetConsoleTitleA", "GetCurrentProcessId",
                            "GetTickCount",  "SetConsoleTitleA", "Sleep",
                            "FindWindowA",   "SetConsoleTitleA"};

// Builds the fake desktop from entries of id, parent id, title and class; parent 0 marks a
// top-level window.
class ConPaintLookup : public ConPaint {
  protected:
    // The console's window (id 100, titled by the console) among other top-level windows.
    void desktop(bool with_console) {
        // Window 50 is a decoy that must never be returned. Without the console, no window bears
        // the temporary title, so the search comes back empty.
        fake::console_title = "Command Prompt";
        fake::windows.push_back({50, 0, "Other", "OtherClass"});
        if (with_console) {
            fake::windows.push_back({100, 0, "", "ConsoleWindowClass"});
            fake::console_window_id = 100;
        }
    }
    // Ids follow list order from 101, so the third class belongs to window 103; the expected ids
    // below rely on this.
    void children_of_100(const std::vector<std::string>& classes) {
        long long id = 101;
        for (const std::string& c : classes) {
            fake::windows.push_back({id++, 100, "", c});
        }
    }
};

// The single recorded call shows that the title was neither read nor changed. The size 148 is that
// of OSVERSIONINFOA: five 4-byte fields and 128 bytes of text.
TEST_F(ConPaintLookup, Win32sGivesUpAtOnceAndLeavesTheTitle) {
    desktop(true);
    fake::platform_id = VER_PLATFORM_WIN32s;
    EXPECT_EQ(find_console_window(), nullptr);
    EXPECT_EQ(fake::names(), Names{"GetVersionExA"});
    EXPECT_EQ(fake::calls_named("GetVersionExA")[0].args, std::vector<long long>{148});
    EXPECT_EQ(fake::console_title, "Command Prompt");
}

// The console exists here, so the null result comes from the failed query and not from a search
// that found nothing.
TEST_F(ConPaintLookup, AFailedVersionQueryTouchesNothing) {
    desktop(true);
    fake::version_fails = true;
    EXPECT_EQ(find_console_window(), nullptr);
    EXPECT_EQ(fake::names(), Names{"GetVersionExA"});
}

// NT and platform numbers the lookup does not know take the same road. Comparing the whole call
// list also proves that no child walk follows, as GetWindow would appear in it.
TEST_F(ConPaintLookup, TitleSearchRoadsReturnTheFoundWindowAndPutTheTitleBack) {
    const struct {
        DWORD platform;
        bool console_exists;
        long long expected;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, true, 100},
        {VER_PLATFORM_WIN32_NT, false, 0},
        {3, true, 100},
        {3, false, 0},
        {0xFFFFFFFFu, true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "platform " << c.platform << " console " << c.console_exists);
        // The fake records calls across cases, so each one starts from a reset; otherwise index 0
        // would still be the first case's call.
        fake::reset();
        fake::reset_gdi();
        desktop(c.console_exists);
        fake::platform_id = c.platform;
        fake::tick_count = 1000;
        fake::process_id = 42;
        EXPECT_EQ(find_console_window(), hwnd(c.expected));
        EXPECT_EQ(fake::names(), title_search);
        EXPECT_EQ(fake::calls_named("GetConsoleTitleA")[0].args, std::vector<long long>{1024});
        EXPECT_EQ(fake::calls_named("Sleep")[0].args, std::vector<long long>{40});
        auto find = fake::calls_named("FindWindowA")[0];
        EXPECT_EQ(find.args, (std::vector<long long>{0, 1}));  // no class, a title
        EXPECT_EQ(find.data, "1000 - 42");
        auto titles = fake::calls_named("SetConsoleTitleA");
        EXPECT_EQ(titles[0].data, "1000 - 42");
        EXPECT_EQ(titles[1].data, "Command Prompt");
        EXPECT_EQ(fake::console_title, "Command Prompt");
    }
}

// The large values catch signed formatting, which would turn 4294967295 into -1. No desktop is
// needed, since only the title that is set and searched for matters.
TEST_F(ConPaintLookup, TemporaryTitleIsTickCountThenProcessId) {
    const struct {
        DWORD ticks;
        DWORD pid;
        const char* title;
    } cases[] = {
        {1000, 42, "1000 - 42"},
        {0, 0, "0 - 0"},
        {4294967295u, 4294967295u, "4294967295 - 4294967295"},
        {7, 4000000000u, "7 - 4000000000"},
    };
    for (const auto& c : cases) {
        fake::reset();
        fake::tick_count = c.ticks;
        fake::process_id = c.pid;
        find_console_window();
        std::string title = fake::calls_named("SetConsoleTitleA")[0].data;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(fake::calls_named("FindWindowA")[0].data, c.title);
    }
    // The longest possible title: two numbers of 10 digits and the 3 characters between them.
    EXPECT_EQ(std::string("4294967295 - 4294967295").size(), 23u);
}

// The 1024-byte buffer holds 1023 characters and a NUL. A title of 1023 therefore returns whole,
// one of 1024 loses its last character, and one of 5000 keeps its first 1023.
TEST_F(ConPaintLookup, SavedTitleIsWhatTheBufferHeld) {
    const struct {
        size_t length;
        size_t restored;
    } cases[] = {{0, 0}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    for (const auto& c : cases) {
        fake::reset();
        std::string title;
        for (size_t i = 0; i < c.length; ++i) {
            // Cycling through the alphabet makes a shifted or wrongly cut title differ from the
            // expected one, which a repeated single letter could hide.
            title += static_cast<char>('a' + i % 26);
        }
        fake::console_title = title;
        find_console_window();
        auto titles = fake::calls_named("SetConsoleTitleA");
        // Fatal, because the next line reads the second entry.
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[1].data, title.substr(0, c.restored)) << c.length;
    }
}

// The name must match whole and in the same case, and the walk ends at the first match: in the
// first case window 104 would match too, but only 101 to 103 are examined. A child whose class
// cannot be read is passed over without ending the walk.
TEST_F(ConPaintLookup, Windows95WalksTheDirectChildrenForTtyGrab) {
    const struct {
        const char* what;
        std::vector<std::string> classes;  // children of the console window, in order
        long long expected;
        std::vector<long long> examined;  // whose class names are read, in order
    } cases[] = {
        {"third child matches", {"Edit", "Static", "ttyGrab", "ttyGrab"}, 103, {101, 102, 103}},
        {"first child matches", {"ttyGrab", "Edit"}, 101, {101}},
        {"case differs", {"TTYGRAB", "ttygrab", "TtyGrab"}, 0, {101, 102, 103}},
        {"prefix or longer", {"ttyGra", "ttyGrabber", "ttyGrab "}, 0, {101, 102, 103}},
        {"unreadable class, then a match", {"", "ttyGrab"}, 102, {101, 102}},
        {"no children", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::reset_gdi();
        desktop(true);
        children_of_100(c.classes);
        fake::platform_id = VER_PLATFORM_WIN32_WINDOWS;
        // An expected id of 0 becomes a null handle, meaning that no child matched.
        EXPECT_EQ(find_console_window(), hwnd(c.expected));
        std::vector<long long> examined;
        for (const fake::Call& call : fake::calls_named("GetClassNameA")) {
            examined.push_back(call.args[0]);
            EXPECT_EQ(call.args[1], 128);
        }
        EXPECT_EQ(examined, c.examined);
        // The walk starts at the first child and steps from sibling to sibling.
        auto walk = fake::calls_named("GetWindow");
        ASSERT_FALSE(walk.empty());
        EXPECT_EQ(walk[0].args, (std::vector<long long>{100, GW_CHILD}));
        for (size_t i = 1; i < walk.size(); ++i) {
            // Each step starts from the child just examined. For a match at 103 the calls are
            // child of 100, next of 101, next of 102; when nothing matches, one more asks for the
            // next of 103.
            EXPECT_EQ(walk[i].args, (std::vector<long long>{c.examined[i - 1], GW_HWNDNEXT}));
        }
        // The title is back before the walk begins.
        Names all = fake::names();
        // Fatal, since the copy below would otherwise run past the end of a shorter list.
        ASSERT_GE(all.size(), title_search.size());
        // Only the head is compared, because the walk's own calls come after it. It ends with the
        // restoring SetConsoleTitleA, which fixes that order.
        Names head(all.begin(), all.begin() + static_cast<long>(title_search.size()));
        EXPECT_EQ(head, title_search);
        EXPECT_EQ(fake::console_title, "Command Prompt");
    }
}

// Both direct children have a ttyGrab child of their own, so a walk that went deeper would return
// 201 or 202 instead of null.
TEST_F(ConPaintLookup, Windows95NeverExaminesGrandchildren) {
    desktop(true);
    children_of_100({"Edit", "Static"});
    fake::windows.push_back({201, 101, "", "ttyGrab"});  // a child of the first child
    fake::windows.push_back({202, 102, "", "ttyGrab"});
    fake::platform_id = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(find_console_window(), nullptr);
    for (const fake::Call& call : fake::calls_named("GetClassNameA")) {
        // Direct children are 101 and 102, and the grandchildren start at 201, so 200 separates
        // the two levels.
        EXPECT_LT(call.args[0], 200);
    }
    for (const fake::Call& call : fake::calls_named("GetWindow")) {
        if (call.args[1] == GW_CHILD) {
            EXPECT_EQ(call.args[0], 100);  // only the found window is asked for children
        }
    }
}

// The failed search is not checked before the walk: one GetWindow call goes out with handle 0, its
// null answer ends the walk, and no class name is read.
TEST_F(ConPaintLookup, Windows95WithNoWindowFoundAsksANullWindowForItsChild) {
    desktop(false);
    fake::platform_id = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(find_console_window(), nullptr);
    auto walk = fake::calls_named("GetWindow");
    ASSERT_EQ(walk.size(), 1u);
    EXPECT_EQ(walk[0].args, (std::vector<long long>{0, GW_CHILD}));
    EXPECT_TRUE(fake::calls_named("GetClassNameA").empty());
    // The title comes back even when the search found nothing.
    EXPECT_EQ(fake::console_title, "Command Prompt");
}

}  // namespace
