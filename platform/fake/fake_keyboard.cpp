// The fake keyboard: GetAsyncKeyState answers from scripts, and every call is recorded with
// its virtual-key code.
#include <climits>

#include "fake.h"
#include "fake_keyboard.h"

namespace fake {
namespace {
// Both kinds of key script live in the core's script table, so reset() clears them with the
// rest. A standing state is one queued entry that each call puts back.
std::string standing_name(int vk) {
    return "GetAsyncKeyState.state." + std::to_string(vk);
}
std::string queued_name(int vk) {
    return "GetAsyncKeyState.key." + std::to_string(vk);
}
}  // namespace

void set_key_state(int vk, SHORT state) {
    const std::string name = standing_name(vk);
    while (next_result(name, LLONG_MIN) != LLONG_MIN) {
    }
    script(name, state);
}

void script_key(int vk, SHORT result) {
    script(queued_name(vk), result);
}

}  // namespace fake

extern "C" SHORT WINAPI GetAsyncKeyState(int vKey) {
    fake::record("GetAsyncKeyState", {vKey});
    long long r = fake::next_result("GetAsyncKeyState", LLONG_MIN);
    if (r == LLONG_MIN) {
        r = fake::next_result(fake::queued_name(vKey), LLONG_MIN);
    }
    if (r == LLONG_MIN) {
        r = fake::next_result(fake::standing_name(vKey), 0);
        fake::script(fake::standing_name(vKey), r);
    }
    return static_cast<SHORT>(r);
}
