// Key state and key records from the Linux input devices, on one of the machine's own virtual
// consoles: every readable keyboard's key bits (EVIOCGKEY), asked afresh at every call, and
// every key event they send (press, release, repeat) as a console key record, with the
// character the console's keymap gives the key. Keyboards plugged in later are used as they
// come. While another virtual console is shown, no key is held and no event makes a record:
// what is typed there is not this console's.
#include "keyboard/key_sources.h"

#include <linux/input.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "console/terminal.h"

namespace {

// A key as the console's records give it: the virtual key of its records (the generic one for
// the keys that have two sides), the one of its side (0 for keys of one), its scan code (the
// PC keyboard's set 1) and ENHANCED_KEY for the keys of the grey blocks.
struct DeviceKey {
    unsigned short code;
    WORD vk;
    WORD side_vk;
    WORD scan;
    DWORD flags;
};

const DeviceKey device_keys[] = {
    {KEY_ESC, VK_ESCAPE, 0, 0x01, 0},
    {KEY_1, '1', 0, 0x02, 0},
    {KEY_2, '2', 0, 0x03, 0},
    {KEY_3, '3', 0, 0x04, 0},
    {KEY_4, '4', 0, 0x05, 0},
    {KEY_5, '5', 0, 0x06, 0},
    {KEY_6, '6', 0, 0x07, 0},
    {KEY_7, '7', 0, 0x08, 0},
    {KEY_8, '8', 0, 0x09, 0},
    {KEY_9, '9', 0, 0x0A, 0},
    {KEY_0, '0', 0, 0x0B, 0},
    {KEY_MINUS, VK_OEM_MINUS, 0, 0x0C, 0},
    {KEY_EQUAL, VK_OEM_PLUS, 0, 0x0D, 0},
    {KEY_BACKSPACE, VK_BACK, 0, 0x0E, 0},
    {KEY_TAB, VK_TAB, 0, 0x0F, 0},
    {KEY_Q, 'Q', 0, 0x10, 0},
    {KEY_W, 'W', 0, 0x11, 0},
    {KEY_E, 'E', 0, 0x12, 0},
    {KEY_R, 'R', 0, 0x13, 0},
    {KEY_T, 'T', 0, 0x14, 0},
    {KEY_Y, 'Y', 0, 0x15, 0},
    {KEY_U, 'U', 0, 0x16, 0},
    {KEY_I, 'I', 0, 0x17, 0},
    {KEY_O, 'O', 0, 0x18, 0},
    {KEY_P, 'P', 0, 0x19, 0},
    {KEY_LEFTBRACE, VK_OEM_4, 0, 0x1A, 0},
    {KEY_RIGHTBRACE, VK_OEM_6, 0, 0x1B, 0},
    {KEY_ENTER, VK_RETURN, 0, 0x1C, 0},
    {KEY_LEFTCTRL, VK_CONTROL, VK_LCONTROL, 0x1D, 0},
    {KEY_A, 'A', 0, 0x1E, 0},
    {KEY_S, 'S', 0, 0x1F, 0},
    {KEY_D, 'D', 0, 0x20, 0},
    {KEY_F, 'F', 0, 0x21, 0},
    {KEY_G, 'G', 0, 0x22, 0},
    {KEY_H, 'H', 0, 0x23, 0},
    {KEY_J, 'J', 0, 0x24, 0},
    {KEY_K, 'K', 0, 0x25, 0},
    {KEY_L, 'L', 0, 0x26, 0},
    {KEY_SEMICOLON, VK_OEM_1, 0, 0x27, 0},
    {KEY_APOSTROPHE, VK_OEM_7, 0, 0x28, 0},
    {KEY_GRAVE, VK_OEM_3, 0, 0x29, 0},
    {KEY_LEFTSHIFT, VK_SHIFT, VK_LSHIFT, 0x2A, 0},
    {KEY_BACKSLASH, VK_OEM_5, 0, 0x2B, 0},
    {KEY_Z, 'Z', 0, 0x2C, 0},
    {KEY_X, 'X', 0, 0x2D, 0},
    {KEY_C, 'C', 0, 0x2E, 0},
    {KEY_V, 'V', 0, 0x2F, 0},
    {KEY_B, 'B', 0, 0x30, 0},
    {KEY_N, 'N', 0, 0x31, 0},
    {KEY_M, 'M', 0, 0x32, 0},
    {KEY_COMMA, VK_OEM_COMMA, 0, 0x33, 0},
    {KEY_DOT, VK_OEM_PERIOD, 0, 0x34, 0},
    {KEY_SLASH, VK_OEM_2, 0, 0x35, 0},
    {KEY_RIGHTSHIFT, VK_SHIFT, VK_RSHIFT, 0x36, 0},
    {KEY_KPASTERISK, VK_MULTIPLY, 0, 0x37, 0},
    {KEY_LEFTALT, VK_MENU, VK_LMENU, 0x38, 0},
    {KEY_SPACE, VK_SPACE, 0, 0x39, 0},
    {KEY_CAPSLOCK, VK_CAPITAL, 0, 0x3A, 0},
    {KEY_F1, VK_F1, 0, 0x3B, 0},
    {KEY_F2, VK_F1 + 1, 0, 0x3C, 0},
    {KEY_F3, VK_F1 + 2, 0, 0x3D, 0},
    {KEY_F4, VK_F1 + 3, 0, 0x3E, 0},
    {KEY_F5, VK_F1 + 4, 0, 0x3F, 0},
    {KEY_F6, VK_F1 + 5, 0, 0x40, 0},
    {KEY_F7, VK_F1 + 6, 0, 0x41, 0},
    {KEY_F8, VK_F1 + 7, 0, 0x42, 0},
    {KEY_F9, VK_F1 + 8, 0, 0x43, 0},
    {KEY_F10, VK_F1 + 9, 0, 0x44, 0},
    {KEY_NUMLOCK, VK_NUMLOCK, 0, 0x45, ENHANCED_KEY},
    {KEY_SCROLLLOCK, VK_SCROLL, 0, 0x46, 0},
    {KEY_KP7, VK_NUMPAD0 + 7, 0, 0x47, 0},
    {KEY_KP8, VK_NUMPAD0 + 8, 0, 0x48, 0},
    {KEY_KP9, VK_NUMPAD0 + 9, 0, 0x49, 0},
    {KEY_KPMINUS, VK_SUBTRACT, 0, 0x4A, 0},
    {KEY_KP4, VK_NUMPAD0 + 4, 0, 0x4B, 0},
    {KEY_KP5, VK_NUMPAD0 + 5, 0, 0x4C, 0},
    {KEY_KP6, VK_NUMPAD0 + 6, 0, 0x4D, 0},
    {KEY_KPPLUS, VK_ADD, 0, 0x4E, 0},
    {KEY_KP1, VK_NUMPAD0 + 1, 0, 0x4F, 0},
    {KEY_KP2, VK_NUMPAD0 + 2, 0, 0x50, 0},
    {KEY_KP3, VK_NUMPAD0 + 3, 0, 0x51, 0},
    {KEY_KP0, VK_NUMPAD0, 0, 0x52, 0},
    {KEY_KPDOT, VK_DECIMAL, 0, 0x53, 0},
    {KEY_F11, VK_F1 + 10, 0, 0x57, 0},
    {KEY_F12, VK_F1 + 11, 0, 0x58, 0},
    {KEY_KPENTER, VK_RETURN, 0, 0x1C, ENHANCED_KEY},
    {KEY_RIGHTCTRL, VK_CONTROL, VK_RCONTROL, 0x1D, ENHANCED_KEY},
    {KEY_KPSLASH, VK_DIVIDE, 0, 0x35, ENHANCED_KEY},
    {KEY_RIGHTALT, VK_MENU, VK_RMENU, 0x38, ENHANCED_KEY},
    {KEY_HOME, VK_HOME, 0, 0x47, ENHANCED_KEY},
    {KEY_UP, VK_UP, 0, 0x48, ENHANCED_KEY},
    {KEY_PAGEUP, VK_PRIOR, 0, 0x49, ENHANCED_KEY},
    {KEY_LEFT, VK_LEFT, 0, 0x4B, ENHANCED_KEY},
    {KEY_RIGHT, VK_RIGHT, 0, 0x4D, ENHANCED_KEY},
    {KEY_END, VK_END, 0, 0x4F, ENHANCED_KEY},
    {KEY_DOWN, VK_DOWN, 0, 0x50, ENHANCED_KEY},
    {KEY_PAGEDOWN, VK_NEXT, 0, 0x51, ENHANCED_KEY},
    {KEY_INSERT, VK_INSERT, 0, 0x52, ENHANCED_KEY},
    {KEY_DELETE, VK_DELETE, 0, 0x53, ENHANCED_KEY},
    {KEY_PAUSE, VK_PAUSE, 0, 0x45, 0},
    {KEY_LEFTMETA, VK_LWIN, 0, 0x5B, ENHANCED_KEY},
    {KEY_RIGHTMETA, VK_RWIN, 0, 0x5C, ENHANCED_KEY},
    {KEY_COMPOSE, VK_APPS, 0, 0x5D, ENHANCED_KEY},
};

const DeviceKey* key_of_code(unsigned code) {
    for (const DeviceKey& k : device_keys) {
        if (k.code == code) {
            return &k;
        }
    }
    return nullptr;
}

// Bytes for one bit per code from 0 to KEY_MAX inclusive: with KEY_MAX at 0x2FF (767), 775 / 8
// gives 96 bytes, exactly 768 bits.
constexpr size_t key_bytes = (KEY_MAX + 8) / 8;

// Lowest bit first within each byte: code 30 (KEY_A) is bit 6 of byte 3. The code must not exceed
// KEY_MAX, as there is no range check.
bool bit_set(const unsigned char* bits, unsigned code) {
    return (bits[code / 8] >> (code % 8)) & 1;
}

int our_vt = 0;
platform::console::EventDevices keyboards;

// What the console knows of each keyboard, by its slot: the keys it has told as held, and
// whether the kernel dropped its events (its reader fell behind, SYN_DROPPED), so that what
// it sends up to the next report is not to be trusted.
struct KeyboardState {
    bool held[256];
    bool dropped;
};
std::vector<KeyboardState> states;

// Whether a key is held on any keyboard, as their events told; for the keymap's shift state.
bool held_anywhere(unsigned code) {
    for (size_t slot = 0; slot < states.size() && slot < keyboards.fds.size(); ++slot) {
        if (keyboards.fds[slot] >= 0 && states[slot].held[code]) {
            return true;
        }
    }
    return false;
}

// A device is taken for a keyboard when it can report Escape and the letter A. The keys held
// on it already count as told: their releases are records like any other.
bool is_keyboard(int fd, size_t slot) {
    unsigned char bits[key_bytes] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0 || !bit_set(bits, KEY_ESC) ||
        !bit_set(bits, KEY_A)) {
        return false;
    }
    if (states.size() <= slot) {
        states.resize(slot + 1);
    }
    KeyboardState& k = states[slot];
    k = KeyboardState{};
    unsigned char down[key_bytes] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof down), down) >= 0) {
        for (unsigned code = 0; code < 256; ++code) {
            k.held[code] = bit_set(down, code);
        }
    }
    return true;
}

// The console's keymap entry of a key in one of its tables; K_HOLE where it has none.
unsigned short keymap_entry(unsigned table, unsigned code) {
    struct kbentry e;
    e.kb_table = static_cast<unsigned char>(table);
    e.kb_index = static_cast<unsigned char>(code);
    e.kb_value = K_HOLE;
    if (ioctl(STDIN_FILENO, KDGKBENT, &e) != 0) {
        return K_HOLE;
    }
    return e.kb_value;
}

// The character the console's keymap gives a key with the keys held now, in the console's
// code page; 0 for keys that give none (function and cursor keys, modifiers, dead keys).
unsigned char keymap_character(unsigned code, bool caps_lock) {
    if (code >= 256) {
        return 0;
    }
    // The table is chosen by the shift keys held: each names its bit of the table's number.
    unsigned table = 0;
    for (unsigned c = 0; c < 256; ++c) {
        if (held_anywhere(c)) {
            unsigned short e = keymap_entry(0, c);
            if (KTYP(e) == KT_SHIFT && KVAL(e) < 8) {
                table |= 1u << KVAL(e);
            }
        }
    }
    unsigned short e = keymap_entry(table, code);
    if (KTYP(e) == KT_LETTER && caps_lock) {
        e = keymap_entry(table ^ (1u << KG_SHIFT), code);
    }
    uint32_t ch = 0;
    if (KTYP(e) >= 0xF0) {
        ch = e ^ 0xF000u;  // a Unicode keymap's character
    } else if (KTYP(e) == KT_LATIN || KTYP(e) == KT_LETTER || KTYP(e) == KT_META) {
        ch = KVAL(e);  // Latin-1
    }
    if (ch == 0x7F && code == KEY_BACKSPACE) {
        return 0x08;  // the console's Backspace character
    }
    if (ch < 0x80) {
        return static_cast<unsigned char>(ch);
    }
    int b = platform::cp437_from_unicode(ch);
    return b < 0 ? '?' : static_cast<unsigned char>(b);
}

DWORD control_state() {
    DWORD state = 0;
    const struct {
        unsigned code;
        DWORD bit;
    } mods[] = {{KEY_LEFTSHIFT, SHIFT_PRESSED},    {KEY_RIGHTSHIFT, SHIFT_PRESSED},
                {KEY_LEFTCTRL, LEFT_CTRL_PRESSED}, {KEY_RIGHTCTRL, RIGHT_CTRL_PRESSED},
                {KEY_LEFTALT, LEFT_ALT_PRESSED},   {KEY_RIGHTALT, RIGHT_ALT_PRESSED}};
    for (const auto& m : mods) {
        if (held_anywhere(m.code)) {
            state |= m.bit;
        }
    }
    char leds = 0;
    if (ioctl(STDIN_FILENO, KDGKBLED, &leds) == 0) {
        state |= (leds & LED_CAP) ? CAPSLOCK_ON : 0;
        state |= (leds & LED_NUM) ? NUMLOCK_ON : 0;
        state |= (leds & LED_SCR) ? SCROLLLOCK_ON : 0;
    }
    return state;
}

void take_key_event(size_t slot, const struct input_event& e, std::deque<INPUT_RECORD>* out);

// Makes what the console was told of a keyboard's keys what its key bits say: a record for
// each key whose press or release was lost (dropped by the kernel, or still held back by it,
// as a release the device has not yet closed with a report), so that no key stays held on
// the display once it is up. Whatever comes of that event later is then no news.
void catch_up(size_t slot, const unsigned char* bits, std::deque<INPUT_RECORD>* out) {
    for (const DeviceKey& k : device_keys) {
        const bool down = bit_set(bits, k.code);
        if (states[slot].held[k.code] != down) {
            struct input_event e = {};
            e.type = EV_KEY;
            e.code = k.code;
            e.value = down ? 1 : 0;
            take_key_event(slot, e, out);
        }
    }
}

bool key_bits(size_t slot, unsigned char (&bits)[key_bytes]) {
    return keyboards.fds[slot] >= 0 &&
           ioctl(keyboards.fds[slot], EVIOCGKEY(sizeof bits), bits) >= 0;
}

// One event of a keyboard: a key pressed (1), released (0) or repeated (2) is a record while
// this console is shown.
void take_key_event(size_t slot, const struct input_event& e, std::deque<INPUT_RECORD>* out) {
    KeyboardState& kb = states[slot];
    if (e.type == EV_SYN) {
        if (e.code == SYN_DROPPED) {
            kb.dropped = true;
        } else if (e.code == SYN_REPORT && kb.dropped) {
            kb.dropped = false;
            unsigned char bits[key_bytes] = {};
            if (key_bits(slot, bits)) {
                catch_up(slot, bits, out);
            }
        }
        return;
    }
    // A press of a key held, or a release of one not held, was told already (caught up).
    if (e.type != EV_KEY || e.code >= 256 || kb.dropped || (e.value == 0 && !kb.held[e.code]) ||
        (e.value == 1 && kb.held[e.code])) {
        return;
    }
    kb.held[e.code] = e.value != 0;
    const DeviceKey* k = key_of_code(e.code);
    if (k == nullptr || !platform::console::virtual_console_in_front(our_vt)) {
        return;
    }
    const DWORD state = control_state();
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = e.value != 0 ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = k->vk;
    r.Event.KeyEvent.wVirtualScanCode = k->scan;
    r.Event.KeyEvent.uChar.AsciiChar =
        static_cast<CHAR>(keymap_character(e.code, (state & CAPSLOCK_ON) != 0));
    r.Event.KeyEvent.dwControlKeyState = state | k->flags;
    out->push_back(r);
}

// While a keyboard is open its events are the console's key records, and the bytes the
// console's terminal makes of the same keys give none of their own.
void take_key_reports() {
    std::deque<INPUT_RECORD> got;
    platform::console::read_event_devices(&keyboards, &got);
    for (const INPUT_RECORD& r : got) {
        platform::console_queue_key_record(r);
    }
    platform::console_keys_from_devices(platform::console::any_event_device(keyboards));
}

bool evdev_key_down(int vk) {
    if (!platform::console::virtual_console_in_front(our_vt)) {
        return false;
    }
    if (!platform::console::any_event_device(keyboards)) {
        return platform::keyboard::terminal_key_down(vk);  // none plugged in (yet)
    }
    // What the keyboards said so far first, so that the key bits asked for next are no news
    // to the records, and the records catch up with them where events were lost.
    take_key_reports();
    bool down = false;
    std::deque<INPUT_RECORD> caught;
    for (size_t slot = 0; slot < keyboards.fds.size(); ++slot) {
        unsigned char bits[key_bytes] = {};
        if (!key_bits(slot, bits)) {
            continue;
        }
        catch_up(slot, bits, &caught);
        for (const DeviceKey& k : device_keys) {
            if ((k.vk == vk || k.side_vk == vk) && bit_set(bits, k.code)) {
                down = true;
            }
        }
    }
    for (const INPUT_RECORD& r : caught) {
        platform::console_queue_key_record(r);
    }
    return down;
}

}  // namespace

namespace platform {
namespace keyboard {

key_probe open_evdev_key_source() {
    our_vt = console::virtual_console_number();
    if (our_vt == 0) {
        return nullptr;
    }
    keyboards.accept = is_keyboard;
    keyboards.take = take_key_event;
    // Chosen wherever the devices can be watched: a keyboard plugged in later is used then,
    // and until one is open the terminal's input tells the keys.
    if (!console::open_event_devices(&keyboards)) {
        return nullptr;
    }
    console::watch_while_waiting(nullptr, console::event_devices_fd(keyboards), take_key_reports);
    console_keys_from_devices(console::any_event_device(keyboards));
    return evdev_key_down;
}

}  // namespace keyboard
}  // namespace platform
