// fake::reset() gives every area of the fake its starting state, so that no test sees what an
// earlier one left; fake::forget_calls() forgets only the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake.h"
#include "fake_gdi.h"
#include "fake_keyboard.h"
#include "fake_serial.h"

namespace {

struct AreaState {
    const char* area;
    std::function<void()> change;    // leaves something behind in the area
    std::function<bool()> as_start;  // whether the area is as reset() leaves it
};

const std::vector<AreaState>& areas() {
    static const std::vector<AreaState> all = {
        {"console title", [] { fake::console_title = "left over"; },
         [] { return fake::console_title.empty(); }},
        {"console input records",
         [] {
             INPUT_RECORD r{};
             r.EventType = KEY_EVENT;
             fake::input_records.push_back(r);
         },
         [] { return fake::input_records.empty(); }},
        {"typed input", [] { fake::set_input("left over\n"); }, [] { return getchar() == EOF; }},
        {"system clock", [] { fake::tick_count = 1234; }, [] { return fake::tick_count == 0; }},
        {"processor",
         [] {
             fake::processor_source = PROCESSOR_ID_MIDR;
             fake::processor_midr = 0x41;
         },
         [] {
             processor_id id = query_processor_id(0, 0);
             return id.source == PROCESSOR_ID_CPUID && id.regs[1] == 0 && id.midr == 0;
         }},
        {"cpuid leaves", [] { fake::script_cpuid_leaf(0, 0, 1, 2, 3, 4); },
         [] { return query_processor_id(0, 0).regs[1] == 0; }},
        {"serial settings", [] { fake::comm_state.BaudRate = 300; },
         [] { return fake::comm_state.BaudRate == 19200; }},
        {"serial received", [] { fake::received.push_back("left over"); },
         [] { return fake::received.empty(); }},
        {"windows",
         [] {
             fake::windows.push_back({5, 0, "left over", "Class"});
         },
         [] { return fake::windows.empty() && fake::console_window_id == 0; }},
        {"device contexts", [] { GetDC(reinterpret_cast<HWND>(5)); },
         [] { return fake::open_dcs() == 0; }},
        {"pens", [] { CreatePen(PS_SOLID, 1, 0); }, [] { return fake::live_objects() == 0; }},
        {"keys", [] { fake::set_key_state(VK_F1, static_cast<SHORT>(0x8000)); },
         [] { return GetAsyncKeyState(VK_F1) == 0; }},
        {"scripts", [] { fake::script("CloseHandle", 7); },
         [] { return fake::next_result("CloseHandle", -1) == -1; }},
    };
    return all;
}

// The fake puts its own console behind stdout: each case's findings are taken first and
// judged with the process's own stdout back, where a failure's message can be seen.
TEST(FakeReset, EveryAreaStartsAfresh) {
    for (const AreaState& a : areas()) {
        SCOPED_TRACE(a.area);
        fake::reset();
        const bool at_start = a.as_start();
        fake::reset();
        a.change();
        const bool changed = !a.as_start();
        fake::reset();
        const bool after_reset = a.as_start();
        fake::restore();
        ASSERT_TRUE(at_start) << "not the starting state to begin with";
        ASSERT_TRUE(changed) << "the change left no trace: the check cannot fail";
        EXPECT_TRUE(after_reset) << "reset() left it as the last test had it";
    }
}

TEST(FakeReset, ForgetCallsKeepsEveryAreasState) {
    for (const AreaState& a : areas()) {
        if (std::string(a.area) == "typed input") {
            continue;  // reading it to see would use it up either way
        }
        SCOPED_TRACE(a.area);
        fake::reset();
        a.change();
        fake::record("something");
        fake::forget_calls();
        const bool log_empty = fake::calls().empty();
        const bool kept = !a.as_start();
        fake::restore();
        EXPECT_TRUE(log_empty);
        EXPECT_TRUE(kept) << "forget_calls() dropped the area's state";
    }
}

}  // namespace
