// Console key records for the keys a terminal sends nothing for when they are pressed alone:
// Shift, Ctrl, Alt, the Windows keys and the lock keys. The X server sees them (its raw key
// events); what a record says and whether it belongs to this console is decided here, from
// plain facts, so that it can be told without a server.
#ifndef PLATFORM_POSIX_KEYBOARD_MODIFIER_RECORDS_H
#define PLATFORM_POSIX_KEYBOARD_MODIFIER_RECORDS_H

#include "keyboard/key_sources.h"
#include "win32.h"

namespace platform {
namespace keyboard {

enum class Modifier {
    none,
    left_shift,
    right_shift,
    left_ctrl,
    right_ctrl,
    left_alt,
    right_alt,
    left_win,
    right_win,
    caps_lock,
    num_lock,
    scroll_lock
};

// The modifier key an X keysym names (the keysym of a keycode's first level); none for every
// other keysym.
Modifier modifier_of_keysym(unsigned long keysym);

// The control-key state of the modifiers held, as `held` answers for the keys of each side
// (VK_LSHIFT, VK_RCONTROL...), with the lock bits (CAPSLOCK_ON, NUMLOCK_ON, SCROLLLOCK_ON) that
// are on.
DWORD held_control_state(key_probe held, DWORD locks);

// The key record of a modifier key pressed (down) or released, given the control-key state
// after the event: the generic virtual key (VK_SHIFT, VK_CONTROL, VK_MENU) or the key's own
// (VK_LWIN, VK_CAPITAL...), its scan code, no character, ENHANCED_KEY for the right-hand Ctrl
// and Alt and the Windows keys.
INPUT_RECORD modifier_record(Modifier key, bool down, DWORD state);

// Who gets a key typed now. Windows are given as the child of the root that holds them (a
// window manager's frame, or the top-level window itself); 0 where there is none.
struct FocusFacts {
    // The terminal's window: 0 when it is not known.
    unsigned long terminal_top = 0;
    // The X input focus: none (keys go nowhere), to follow the pointer (the focus is
    // PointerRoot, or the root window itself), or in focus_top.
    enum class Kind { none, pointer, window } focus = Kind::none;
    unsigned long focus_top = 0;
    // Under the pointer.
    unsigned long pointer_top = 0;
    // The terminal's own focus reports: its last one said it lost the focus.
    bool terminal_said_out = false;
};

// Whether keys typed now reach the terminal: its window holds the X input focus (or the
// pointer, when the focus follows it) and the terminal did not say it lost the focus. Never
// for a terminal whose window is not known.
bool keys_reach_terminal(const FocusFacts& facts);

}  // namespace keyboard
}  // namespace platform

#endif
