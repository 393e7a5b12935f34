// Key records for modifier keys pressed alone, as the X server reports them: which keysyms are
// such keys, the record each gives, its control-key state, and when keys reach the terminal.
#include <gtest/gtest.h>

#include <set>

#include "keyboard/modifier_records.h"

namespace {

using platform::keyboard::FocusFacts;
using platform::keyboard::held_control_state;
using platform::keyboard::keys_reach_terminal;
using platform::keyboard::Modifier;
using platform::keyboard::modifier_of_keysym;
using platform::keyboard::modifier_record;

// A keysym pressed alone, and the record its press gives with nothing else held.
struct KeyCase {
    const char* name;
    unsigned long keysym;
    WORD vk;
    WORD scan;
    DWORD state;  // the press's control-key state: its own bit and ENHANCED_KEY
};

const KeyCase key_cases[] = {
    {"Shift_L", 0xFFE1, VK_SHIFT, 0x2A, SHIFT_PRESSED},
    {"Shift_R", 0xFFE2, VK_SHIFT, 0x36, SHIFT_PRESSED},
    {"Control_L", 0xFFE3, VK_CONTROL, 0x1D, LEFT_CTRL_PRESSED},
    {"Control_R", 0xFFE4, VK_CONTROL, 0x1D, RIGHT_CTRL_PRESSED | ENHANCED_KEY},
    {"Alt_L", 0xFFE9, VK_MENU, 0x38, LEFT_ALT_PRESSED},
    {"Alt_R", 0xFFEA, VK_MENU, 0x38, RIGHT_ALT_PRESSED | ENHANCED_KEY},
    {"Meta_L", 0xFFE7, VK_MENU, 0x38, LEFT_ALT_PRESSED},
    {"ISO_Level3_Shift", 0xFE03, VK_MENU, 0x38, RIGHT_ALT_PRESSED | ENHANCED_KEY},
    {"Super_L", 0xFFEB, VK_LWIN, 0x5B, ENHANCED_KEY},
    {"Super_R", 0xFFEC, VK_RWIN, 0x5C, ENHANCED_KEY},
    {"Caps_Lock", 0xFFE5, VK_CAPITAL, 0x3A, CAPSLOCK_ON},
    {"Num_Lock", 0xFF7F, VK_NUMLOCK, 0x45, NUMLOCK_ON | ENHANCED_KEY},
    {"Scroll_Lock", 0xFF14, VK_SCROLL, 0x46, SCROLLLOCK_ON},
};

// The keys that hold each modifier key's own state bit, as the X server's keymap would
// answer: the side keys of Shift, Ctrl and Alt.
std::set<int> held_keys;
bool held(int vk) {
    return held_keys.count(vk) != 0;
}

void hold_for(Modifier key, bool down) {
    int vk = 0;
    switch (key) {
        case Modifier::left_shift:
            vk = VK_LSHIFT;
            break;
        case Modifier::right_shift:
            vk = VK_RSHIFT;
            break;
        case Modifier::left_ctrl:
            vk = VK_LCONTROL;
            break;
        case Modifier::right_ctrl:
            vk = VK_RCONTROL;
            break;
        case Modifier::left_alt:
            vk = VK_LMENU;
            break;
        case Modifier::right_alt:
            vk = VK_RMENU;
            break;
        default:
            return;
    }
    if (down) {
        held_keys.insert(vk);
    } else {
        held_keys.erase(vk);
    }
}

DWORD lock_of(Modifier key) {
    switch (key) {
        case Modifier::caps_lock:
            return CAPSLOCK_ON;
        case Modifier::num_lock:
            return NUMLOCK_ON;
        case Modifier::scroll_lock:
            return SCROLLLOCK_ON;
        default:
            return 0;
    }
}

TEST(ModifierRecords, EachKeyPressAndReleaseGivesItsRecord) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        Modifier key = modifier_of_keysym(c.keysym);
        ASSERT_NE(key, Modifier::none);

        // Pressed: the state after the press holds the key (a lock key turned on).
        held_keys.clear();
        hold_for(key, true);
        INPUT_RECORD r = modifier_record(key, true, held_control_state(held, lock_of(key)));
        EXPECT_EQ(r.EventType, KEY_EVENT);
        EXPECT_EQ(r.Event.KeyEvent.bKeyDown, TRUE);
        EXPECT_EQ(r.Event.KeyEvent.wRepeatCount, 1);
        EXPECT_EQ(r.Event.KeyEvent.wVirtualKeyCode, c.vk);
        EXPECT_EQ(r.Event.KeyEvent.wVirtualScanCode, c.scan);
        EXPECT_EQ(r.Event.KeyEvent.uChar.AsciiChar, 0);
        EXPECT_EQ(r.Event.KeyEvent.dwControlKeyState, c.state);

        // Released: no longer held; a lock stays as it is (on here).
        hold_for(key, false);
        r = modifier_record(key, false, held_control_state(held, lock_of(key)));
        EXPECT_EQ(r.Event.KeyEvent.bKeyDown, FALSE);
        EXPECT_EQ(r.Event.KeyEvent.wVirtualKeyCode, c.vk);
        EXPECT_EQ(r.Event.KeyEvent.dwControlKeyState, (c.state & ENHANCED_KEY) | lock_of(key));
    }
    held_keys.clear();
}

TEST(ModifierRecords, OtherKeysymsAreNoModifiers) {
    // a, Return, Escape, F1, Menu, Pause, space, Hyper_L, NoSymbol
    for (unsigned long keysym :
         {0x61ul, 0xFF0Dul, 0xFF1Bul, 0xFFBEul, 0xFF67ul, 0xFF13ul, 0x20ul, 0xFFEDul, 0ul}) {
        EXPECT_EQ(modifier_of_keysym(keysym), Modifier::none) << std::hex << keysym;
    }
}

TEST(ModifierRecords, StateCarriesEveryKeyHeldAndTheLocks) {
    struct {
        std::set<int> held;
        DWORD locks;
        DWORD state;
    } cases[] = {
        {{}, 0, 0},
        {{VK_LSHIFT}, 0, SHIFT_PRESSED},
        {{VK_RSHIFT}, 0, SHIFT_PRESSED},
        {{VK_LCONTROL, VK_RCONTROL}, 0, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED},
        {{VK_LMENU, VK_LCONTROL}, 0, LEFT_ALT_PRESSED | LEFT_CTRL_PRESSED},
        {{VK_RMENU}, NUMLOCK_ON | CAPSLOCK_ON, RIGHT_ALT_PRESSED | NUMLOCK_ON | CAPSLOCK_ON},
        // Only lock bits come from the locks; other bits there are not taken.
        {{}, SCROLLLOCK_ON | ENHANCED_KEY | SHIFT_PRESSED, SCROLLLOCK_ON},
        // Keys that are no modifiers add nothing.
        {{'A', VK_F1, VK_ESCAPE}, 0, 0},
    };
    for (const auto& c : cases) {
        held_keys = c.held;
        EXPECT_EQ(held_control_state(held, c.locks), c.state);
    }
    held_keys.clear();
    // Ctrl held while Shift is pressed: the Shift record says both.
    held_keys = {VK_LCONTROL, VK_LSHIFT};
    INPUT_RECORD r = modifier_record(Modifier::left_shift, true, held_control_state(held, 0));
    EXPECT_EQ(r.Event.KeyEvent.dwControlKeyState, SHIFT_PRESSED | LEFT_CTRL_PRESSED);
    held_keys.clear();
}

TEST(ModifierRecords, KeysReachTheTerminalOnlyWhileItsWindowHasTheFocus) {
    using Kind = FocusFacts::Kind;
    const unsigned long ours = 0x400001, other = 0x600001;
    struct {
        const char* name;
        FocusFacts facts;
        bool reach;
    } cases[] = {
        {"focus on our window", {ours, Kind::window, ours, other, false}, true},
        {"focus on another window", {ours, Kind::window, other, ours, false}, false},
        {"focus follows the pointer, over ours", {ours, Kind::pointer, 0, ours, false}, true},
        {"focus follows the pointer, over another", {ours, Kind::pointer, 0, other, false}, false},
        {"focus follows the pointer, over the root", {ours, Kind::pointer, 0, 0, false}, false},
        {"no focus at all", {ours, Kind::none, 0, ours, false}, false},
        {"our window, but the terminal said it lost the focus",
         {ours, Kind::window, ours, ours, true},
         false},
        {"terminal window not known", {0, Kind::window, 0, 0, false}, false},
        {"terminal window not known, focus follows the pointer",
         {0, Kind::pointer, 0, 0, false},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_reach_terminal(c.facts), c.reach) << c.name;
    }
}

}  // namespace
