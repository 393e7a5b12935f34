/*
 * Turns modifier keysyms and key state into console key records, and decides from a set of window
 * facts whether a key belongs to the terminal. A keysym becomes a Modifier, which key_of expands
 * into virtual key, scan code and flags for modifier_record to place in the record. Nothing is
 * kept between calls, and outside state is read only through the probe the caller passes in.
 */
#include "keyboard/modifier_records.h"

#include <string.h>

namespace platform {
namespace keyboard {
namespace {

// The X protocol's keysym numbers of the modifier and lock keys (its keysym encoding, the
// "keyboard" set 0xFF), written out here so that this needs no X headers.
const struct {
    unsigned long keysym;
    Modifier key;
} keysym_modifiers[] = {
    {0xFFE1, Modifier::left_shift},   // Shift_L
    {0xFFE2, Modifier::right_shift},  // Shift_R
    {0xFFE3, Modifier::left_ctrl},    // Control_L
    {0xFFE4, Modifier::right_ctrl},   // Control_R
    {0xFFE5, Modifier::caps_lock},    // Caps_Lock
    {0xFFE7, Modifier::left_alt},     // Meta_L
    {0xFFE8, Modifier::right_alt},    // Meta_R
    {0xFFE9, Modifier::left_alt},     // Alt_L
    {0xFFEA, Modifier::right_alt},    // Alt_R
    {0xFE03, Modifier::right_alt},    // ISO_Level3_Shift, the right Alt of many layouts
    {0xFFEB, Modifier::left_win},     // Super_L
    {0xFFEC, Modifier::right_win},    // Super_R
    {0xFF7F, Modifier::num_lock},     // Num_Lock
    {0xFF14, Modifier::scroll_lock},  // Scroll_Lock
};

struct ModifierKey {
    WORD vk;
    WORD scan;  // the PC keyboard's scan code, set 1
    DWORD flags;
};

// The two Shift keys differ by scan code (0x2A and 0x36), whereas the two Ctrl keys share 0x1D and
// the two Alt keys 0x38, so there only ENHANCED_KEY tells right from left.
ModifierKey key_of(Modifier key) {
    switch (key) {
        case Modifier::left_shift:
            return {VK_SHIFT, 0x2A, 0};
        case Modifier::right_shift:
            return {VK_SHIFT, 0x36, 0};
        case Modifier::left_ctrl:
            return {VK_CONTROL, 0x1D, 0};
        case Modifier::right_ctrl:
            return {VK_CONTROL, 0x1D, ENHANCED_KEY};
        case Modifier::left_alt:
            return {VK_MENU, 0x38, 0};
        case Modifier::right_alt:
            return {VK_MENU, 0x38, ENHANCED_KEY};
        case Modifier::left_win:
            return {VK_LWIN, 0x5B, ENHANCED_KEY};
        case Modifier::right_win:
            return {VK_RWIN, 0x5C, ENHANCED_KEY};
        case Modifier::caps_lock:
            return {VK_CAPITAL, 0x3A, 0};
        case Modifier::num_lock:
            return {VK_NUMLOCK, 0x45, ENHANCED_KEY};
        case Modifier::scroll_lock:
            return {VK_SCROLL, 0x46, 0};
        case Modifier::none:
            break;
    }
    return {0, 0, 0};
}

}  // namespace

Modifier modifier_of_keysym(unsigned long keysym) {
    for (const auto& entry : keysym_modifiers) {
        if (entry.keysym == keysym) {
            return entry.key;
        }
    }
    return Modifier::none;
}

DWORD held_control_state(key_probe held, DWORD locks) {
    // Only the three lock bits are taken from the caller; any other bit in locks is dropped, so
    // the modifier bits come from the probe alone.
    DWORD state = locks & (CAPSLOCK_ON | NUMLOCK_ON | SCROLLLOCK_ON);
    // Shift has a single state bit for both sides, unlike Ctrl and Alt, which are asked for side
    // by side below.
    if (held(VK_LSHIFT) || held(VK_RSHIFT)) {
        state |= SHIFT_PRESSED;
    }
    if (held(VK_LCONTROL)) {
        state |= LEFT_CTRL_PRESSED;
    }
    if (held(VK_RCONTROL)) {
        state |= RIGHT_CTRL_PRESSED;
    }
    if (held(VK_LMENU)) {
        state |= LEFT_ALT_PRESSED;
    }
    if (held(VK_RMENU)) {
        state |= RIGHT_ALT_PRESSED;
    }
    return state;
}

INPUT_RECORD modifier_record(Modifier key, bool down, DWORD state) {
    const ModifierKey k = key_of(key);
    INPUT_RECORD r;
    // Zeroing leaves the character at 0, as these keys type nothing.
    memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = k.vk;
    r.Event.KeyEvent.wVirtualScanCode = k.scan;
    // The key's own flag joins the caller's state: right Ctrl pressed with RIGHT_CTRL_PRESSED in
    // state gives RIGHT_CTRL_PRESSED | ENHANCED_KEY.
    r.Event.KeyEvent.dwControlKeyState = state | k.flags;
    return r;
}

bool keys_reach_terminal(const FocusFacts& facts) {
    // Must come before the comparisons: an unknown terminal (0) would otherwise equal a
    // pointer_top or focus_top of 0 and wrongly match.
    if (facts.terminal_top == 0 || facts.terminal_said_out) {
        return false;
    }
    switch (facts.focus) {
        case FocusFacts::Kind::pointer:
            return facts.pointer_top == facts.terminal_top;
        case FocusFacts::Kind::window:
            return facts.focus_top == facts.terminal_top;
        case FocusFacts::Kind::none:
            break;
    }
    return false;
}

}  // namespace keyboard
}  // namespace platform
