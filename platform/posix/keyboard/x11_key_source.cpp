// Key state from the X server, over the process's one connection: the server's keymap, a bit
// per keycode, with each virtual-key code mapped to the keycodes whose keysyms name that key.
// The same key events give the console the records of the keys the terminal sends nothing for
// (modifiers alone, Print, Pause...) and the releases of the keys it sends only presses for.
#include "keyboard/key_sources.h"
#include "x11/connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#if HWTOOLS_HAVE_XI2
#include <X11/extensions/XInput2.h>
#endif

#include "console/key_tables.h"
#include "console/terminal.h"
#include "keyboard/modifier_records.h"
#include "window/console_window.h"

#include <string.h>
#include <time.h>

#include <vector>

namespace {

// The keysyms each virtual key stands for; both sides for the keys that have two.
struct vk_keysyms {
    int vk;
    KeySym syms[4];
};

const vk_keysyms keysym_table[] = {
    {VK_BACK, {XK_BackSpace}},
    {VK_TAB, {XK_Tab, XK_ISO_Left_Tab}},
    {VK_CLEAR, {XK_Clear, XK_KP_Begin}},
    {VK_RETURN, {XK_Return, XK_KP_Enter}},
    {VK_SHIFT, {XK_Shift_L, XK_Shift_R}},
    {VK_CONTROL, {XK_Control_L, XK_Control_R}},
    {VK_MENU, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_ISO_Level3_Shift}},
    {VK_PAUSE, {XK_Pause}},
    {VK_CAPITAL, {XK_Caps_Lock}},
    {VK_ESCAPE, {XK_Escape}},
    {VK_SPACE, {XK_space}},
    {VK_PRIOR, {XK_Prior, XK_KP_Prior}},
    {VK_NEXT, {XK_Next, XK_KP_Next}},
    {VK_END, {XK_End, XK_KP_End}},
    {VK_HOME, {XK_Home, XK_KP_Home}},
    {VK_LEFT, {XK_Left, XK_KP_Left}},
    {VK_UP, {XK_Up, XK_KP_Up}},
    {VK_RIGHT, {XK_Right, XK_KP_Right}},
    {VK_DOWN, {XK_Down, XK_KP_Down}},
    {VK_SNAPSHOT, {XK_Print, XK_Sys_Req}},
    {VK_INSERT, {XK_Insert, XK_KP_Insert}},
    {VK_DELETE, {XK_Delete, XK_KP_Delete}},
    {VK_LWIN, {XK_Super_L}},
    {VK_RWIN, {XK_Super_R}},
    {VK_APPS, {XK_Menu}},
    {VK_MULTIPLY, {XK_KP_Multiply}},
    {VK_ADD, {XK_KP_Add}},
    {VK_SUBTRACT, {XK_KP_Subtract}},
    {VK_DECIMAL, {XK_KP_Decimal}},
    {VK_DIVIDE, {XK_KP_Divide}},
    {VK_NUMLOCK, {XK_Num_Lock}},
    {VK_SCROLL, {XK_Scroll_Lock}},
    {VK_LSHIFT, {XK_Shift_L}},
    {VK_RSHIFT, {XK_Shift_R}},
    {VK_LCONTROL, {XK_Control_L}},
    {VK_RCONTROL, {XK_Control_R}},
    {VK_LMENU, {XK_Alt_L, XK_Meta_L}},
    {VK_RMENU, {XK_Alt_R, XK_ISO_Level3_Shift}},
    {VK_OEM_1, {XK_semicolon}},
    {VK_OEM_PLUS, {XK_equal}},
    {VK_OEM_COMMA, {XK_comma}},
    {VK_OEM_MINUS, {XK_minus}},
    {VK_OEM_PERIOD, {XK_period}},
    {VK_OEM_2, {XK_slash}},
    {VK_OEM_3, {XK_grave}},
    {VK_OEM_4, {XK_bracketleft}},
    {VK_OEM_5, {XK_backslash}},
    {VK_OEM_6, {XK_bracketright}},
    {VK_OEM_7, {XK_apostrophe}},
};

// The keysyms of the keys whose codes run in sequence.
bool ranged_keysym(int vk, KeySym* sym) {
    if (vk >= '0' && vk <= '9') {
        *sym = XK_0 + static_cast<KeySym>(vk - '0');
    } else if (vk >= 'A' && vk <= 'Z') {
        *sym = XK_a + static_cast<KeySym>(vk - 'A');
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        *sym = XK_KP_0 + static_cast<KeySym>(vk - VK_NUMPAD0);
    } else if (vk >= VK_F1 && vk <= VK_F1 + 23) {
        *sym = XK_F1 + static_cast<KeySym>(vk - VK_F1);
    } else {
        return false;
    }
    return true;
}

bool vk_names_keysym(int vk, KeySym sym) {
    KeySym ranged = NoSymbol;
    if (ranged_keysym(vk, &ranged)) {
        return sym == ranged;
    }
    for (const vk_keysyms& entry : keysym_table) {
        if (entry.vk == vk) {
            for (KeySym s : entry.syms) {
                if (s != NoSymbol && s == sym) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The process's connection, shared with the window and paint areas.
Display* display = nullptr;
// For each virtual key, the keycodes that produce one of its keysyms on any shift level.
std::vector<unsigned char> keycodes_of[256];
// For each keycode, the modifier key its first level names (none for the others).
platform::keyboard::Modifier modifier_of_code[256];
// For each keycode, the virtual key its first level names (0 for none), and the keysyms of its
// first two levels (without and with Shift): the records of keys the terminal sends nothing for.
int vk_of_code[256];
KeySym syms_of_code[256][2];

void map_keycodes() {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                      max_code - min_code + 1, &per_code);
    if (map == nullptr) {
        return;
    }
    for (int code = min_code; code <= max_code; ++code) {
        if (per_code > 0 && code < 256) {
            modifier_of_code[code] =
                platform::keyboard::modifier_of_keysym(map[(code - min_code) * per_code]);
        }
        for (int level = 0; level < per_code; ++level) {
            KeySym sym = map[(code - min_code) * per_code + level];
            if (sym == NoSymbol) {
                continue;
            }
            if (level < 2 && code < 256) {
                syms_of_code[code][level] = sym;
            }
            for (int vk = 1; vk < 256; ++vk) {
                if (vk_names_keysym(vk, sym)) {
                    if (level == 0 && code < 256 && vk_of_code[code] == 0) {
                        vk_of_code[code] = vk;
                    }
                    std::vector<unsigned char>& codes = keycodes_of[vk];
                    if (codes.empty() || codes.back() != code) {
                        codes.push_back(static_cast<unsigned char>(code));
                    }
                }
            }
        }
    }
    XFree(map);
}

// The PC keyboard's scan code (set 1) of a virtual key, and ENHANCED_KEY for the keys of the
// grey blocks; 0 for keys it does not know.
struct KeyScan {
    WORD scan;
    DWORD flags;
};

KeyScan scan_of(int vk) {
    static const struct {
        int vk;
        KeyScan key;
    } scans[] = {
        {VK_BACK, {0x0E, 0}},
        {VK_TAB, {0x0F, 0}},
        {VK_CLEAR, {0x4C, 0}},
        {VK_RETURN, {0x1C, 0}},
        {VK_PAUSE, {0x45, 0}},
        {VK_ESCAPE, {0x01, 0}},
        {VK_SPACE, {0x39, 0}},
        {VK_PRIOR, {0x49, ENHANCED_KEY}},
        {VK_NEXT, {0x51, ENHANCED_KEY}},
        {VK_END, {0x4F, ENHANCED_KEY}},
        {VK_HOME, {0x47, ENHANCED_KEY}},
        {VK_LEFT, {0x4B, ENHANCED_KEY}},
        {VK_UP, {0x48, ENHANCED_KEY}},
        {VK_RIGHT, {0x4D, ENHANCED_KEY}},
        {VK_DOWN, {0x50, ENHANCED_KEY}},
        {VK_SNAPSHOT, {0x37, ENHANCED_KEY}},
        {VK_INSERT, {0x52, ENHANCED_KEY}},
        {VK_DELETE, {0x53, ENHANCED_KEY}},
        {VK_APPS, {0x5D, ENHANCED_KEY}},
        {VK_MULTIPLY, {0x37, 0}},
        {VK_ADD, {0x4E, 0}},
        {VK_SUBTRACT, {0x4A, 0}},
        {VK_DECIMAL, {0x53, 0}},
        {VK_DIVIDE, {0x35, ENHANCED_KEY}},
        {VK_OEM_1, {0x27, 0}},
        {VK_OEM_PLUS, {0x0D, 0}},
        {VK_OEM_COMMA, {0x33, 0}},
        {VK_OEM_MINUS, {0x0C, 0}},
        {VK_OEM_PERIOD, {0x34, 0}},
        {VK_OEM_2, {0x35, 0}},
        {VK_OEM_3, {0x29, 0}},
        {VK_OEM_4, {0x1A, 0}},
        {VK_OEM_5, {0x2B, 0}},
        {VK_OEM_6, {0x1B, 0}},
        {VK_OEM_7, {0x28, 0}},
    };
    static const WORD keypad_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                         0x4C, 0x4D, 0x47, 0x48, 0x49};
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        const int c = vk >= 'A' ? vk - 'A' + 'a' : vk;
        return {platform::keys::ascii_key(static_cast<unsigned char>(c)).scan, 0};
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        return {keypad_scan[vk - VK_NUMPAD0], 0};
    }
    if (vk >= VK_F1 && vk < VK_F1 + 12) {
        return {platform::keys::function_key(vk - VK_F1 + 1).scan, 0};
    }
    if (vk >= VK_F1 + 12 && vk < VK_F1 + 23) {
        return {static_cast<WORD>(0x64 + (vk - VK_F1 - 12)), 0};  // F13 to F23
    }
    if (vk == VK_F1 + 23) {
        return {0x76, 0};
    }
    for (const auto& s : scans) {
        if (s.vk == vk) {
            return s.key;
        }
    }
    return {0, 0};
}

// The character a keycode types with the modifiers of `state`: the ASCII of its keysym at the
// Shift level held, made a control character with Ctrl; 0 for keys that type none.
unsigned char character_of(int code, DWORD state) {
    const KeySym sym = syms_of_code[code][(state & SHIFT_PRESSED) != 0 ? 1 : 0] != NoSymbol
                           ? syms_of_code[code][(state & SHIFT_PRESSED) != 0 ? 1 : 0]
                           : syms_of_code[code][0];
    if (sym >= 0x20 && sym <= 0x7E) {
        if ((state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0 && sym >= 0x40) {
            return static_cast<unsigned char>(sym & 0x1F);
        }
        return static_cast<unsigned char>(sym);
    }
    switch (sym) {
        case XK_BackSpace:
            return 0x08;
        case XK_Tab:
            return 0x09;
        case XK_Return:
        case XK_KP_Enter:
            return 0x0D;
        case XK_Escape:
            return 0x1B;
        default:
            return 0;
    }
}

// The record of a key pressed or released as the server tells it, with the control-key state
// after the event.
INPUT_RECORD server_key_record(int code, bool down, DWORD state) {
    const KeyScan k = scan_of(vk_of_code[code]);
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(vk_of_code[code]);
    r.Event.KeyEvent.wVirtualScanCode = k.scan;
    r.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(character_of(code, state));
    r.Event.KeyEvent.dwControlKeyState = state | k.flags;
    return r;
}

bool pointer_button_down(unsigned int mask) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                       &state)) {
        return false;
    }
    return (state & mask) != 0;
}

// The server's keymap. Asking for it is a round trip to the server, and a program asks about
// several keys for every record (four, at up to a thousand records a second), so where the
// server has the X Input extension 2 the keymap is asked for once and then kept current from
// the server's raw key events, which arrive without being asked for and are read without
// waiting. Otherwise it is asked for again once it is older than keymap_fresh_ns: half a
// millisecond, far below what a person can press and release. The events too are read only
// once the keymap is that old: each read is a call into the kernel, and the four questions of
// one record then cost one read, not four.
constexpr long long keymap_fresh_ns = 500000;
char keymap[32];
long long keymap_taken_ns = -1;
bool keymap_follows_events = false;

long long monotonic_ns() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

#if HWTOOLS_HAVE_XI2
// Whether the keymap as it stands holds the key, without asking the server.
bool held_in_keymap(int vk) {
    if (vk <= 0 || vk > 255) {
        return false;
    }
    for (unsigned char code : keycodes_of[vk]) {
        if ((static_cast<unsigned char>(keymap[code / 8]) >> (code % 8)) & 1) {
            return true;
        }
    }
    return false;
}

// Key events that make records, in the order they came, until the console is given them: the
// events are read wherever the connection is read, and the records need a few questions to
// the server, asked once the events are all in. A modifier key's press or release makes its
// own record; the release of a key whose press the terminal sent gives the record put aside
// for it (see take_release); any other key's press and release are records of their own once
// the terminal has sent nothing for them.
//
// Such a press is undecided at first: the terminal is told of the key by the same server, and
// its bytes come within a moment. A press the terminal sent bytes for is the terminal's, and
// its note goes; one it sent nothing for within bytes_grace_ns, or before the bytes of a key
// pressed after it (a terminal handles the server's key events in order), is the server's to
// give. The notes after an undecided one wait for it, so the records keep the keys' order.
enum class NoteKind { modifier, release, server_key };
struct KeyNote {
    NoteKind kind;
    platform::keyboard::Modifier key;  // for a modifier
    int code;                          // for a server key
    bool down;
    DWORD held;  // the control-key state of the modifiers held after the event
    INPUT_RECORD release;
    bool undecided;   // a server key's press, or its release, not yet known to be the server's
    long long at_ns;  // when an undecided press came
};
std::vector<KeyNote> key_notes;
constexpr size_t most_key_notes = 64;
constexpr long long bytes_grace_ns = 200000000LL;
// The keys held whose press record the server's events gave: their releases are records too.
bool server_gave_press[256];

// The releases put aside for keys the terminal sent a press for, by the keycode held.
struct HeldKey {
    int code;
    INPUT_RECORD release;
};
std::vector<HeldKey> held_keys;
constexpr size_t most_held_keys = 16;

bool code_down(int code) {
    return code > 0 && code < 256 &&
           ((static_cast<unsigned char>(keymap[code / 8]) >> (code % 8)) & 1) != 0;
}

bool undecided_press(const KeyNote& n) {
    return n.undecided && n.down;
}

// Decides the undecided press at key_notes[i], with its release if that came: the server's
// (its notes stay, to be given) or the terminal's (its notes go).
void decide_press(size_t i, bool servers) {
    const int code = key_notes[i].code;
    size_t release = key_notes.size();
    for (size_t j = i + 1; j < key_notes.size(); ++j) {
        if (key_notes[j].undecided && key_notes[j].code == code) {
            if (!key_notes[j].down) {
                release = j;
            }
            break;
        }
    }
    if (servers) {
        key_notes[i].undecided = false;
        if (release < key_notes.size()) {
            key_notes[release].undecided = false;
        }
        server_gave_press[code] = release == key_notes.size();
        return;
    }
    if (release < key_notes.size()) {
        key_notes.erase(key_notes.begin() + static_cast<long>(release));
    }
    key_notes.erase(key_notes.begin() + static_cast<long>(i));
    server_gave_press[code] = false;
}

void note_key_event(int code, bool down) {
    if (code < 0 || code > 255 || key_notes.size() >= most_key_notes) {
        return;
    }
    const DWORD held = platform::keyboard::held_control_state(held_in_keymap, 0);
    const platform::keyboard::Modifier none = platform::keyboard::Modifier::none;
    if (modifier_of_code[code] != none) {
        key_notes.push_back(
            {NoteKind::modifier, modifier_of_code[code], code, down, held, {}, false, 0});
        return;
    }
    for (size_t i = 0; i < held_keys.size(); ++i) {
        if (held_keys[i].code == code) {
            if (!down) {
                key_notes.push_back(
                    {NoteKind::release, none, code, false, held, held_keys[i].release, false, 0});
                held_keys.erase(held_keys.begin() + static_cast<long>(i));
            }
            return;  // a repeat of a key the terminal sends: its bytes are the records
        }
    }
    if (vk_of_code[code] == 0) {
        return;
    }
    const KeyNote* last_undecided = nullptr;
    for (const KeyNote& n : key_notes) {
        if (n.undecided && n.code == code) {
            last_undecided = &n;
        }
    }
    if (last_undecided != nullptr && last_undecided->down == down) {
        return;  // a repeat of a press not yet decided
    }
    if (last_undecided != nullptr || down || server_gave_press[code]) {
        const bool undecided = last_undecided != nullptr || !server_gave_press[code];
        if (!undecided) {
            server_gave_press[code] = down;
        }
        key_notes.push_back({NoteKind::server_key,
                             none,
                             code,
                             down,
                             held,
                             {},
                             undecided,
                             undecided && down ? monotonic_ns() : 0});
    }
}

// The child of the root that holds w (a window manager's frame, or the top-level window); 0
// for the root itself, for none, or when the server cannot tell.
Window root_child(Window w) {
    Window root = DefaultRootWindow(display);
    for (int depth = 0; w != 0 && w != root && depth < 32; ++depth) {
        Window r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &r, &parent, &kids, &count)) {
            return 0;
        }
        if (kids != nullptr) {
            XFree(kids);
        }
        if (parent == root) {
            return w;
        }
        w = parent;
    }
    return 0;
}

platform::keyboard::FocusFacts focus_facts() {
    using platform::keyboard::FocusFacts;
    FocusFacts f;
    f.terminal_top = root_child(platform::window::console_window());
    f.terminal_said_out = platform::console_focus_reported_lost();
    if (f.terminal_top == 0 || f.terminal_said_out) {
        return f;  // no keys reach it, whoever has the focus
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    if (focus == None) {
        f.focus = FocusFacts::Kind::none;
    } else if (focus == PointerRoot || focus == root) {
        // Keys go to the window under the pointer.
        f.focus = FocusFacts::Kind::pointer;
        Window r = 0, child = 0;
        int rx = 0, ry = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (XQueryPointer(display, root, &r, &child, &rx, &ry, &x, &y, &mask)) {
            f.pointer_top = child;
        }
    } else {
        f.focus = FocusFacts::Kind::window;
        f.focus_top = root_child(focus);
    }
    return f;
}

// The lock keys that are on, from the keyboard's indicators.
DWORD lock_state() {
    static const struct {
        const char* name;
        DWORD bit;
    } locks[] = {
        {"Caps Lock", CAPSLOCK_ON}, {"Num Lock", NUMLOCK_ON}, {"Scroll Lock", SCROLLLOCK_ON}};
    DWORD state = 0;
    for (const auto& lock : locks) {
        Atom atom = XInternAtom(display, lock.name, True);
        Bool on = False;
        if (atom != None && XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr) &&
            on) {
            state |= lock.bit;
        }
    }
    return state;
}

// The records of the first `count` key notes, for the console, each only when keys typed now
// reach the terminal's window (the platform's console gets a key's press and its release only
// while it has the focus): a modifier's, and those of the keys the terminal sent nothing for,
// when the terminal does not send such keys itself; a release put aside, with the control-key
// state of its moment.
void give_notes(size_t count) {
    if (count == 0) {
        return;
    }
    std::vector<KeyNote> notes(key_notes.begin(), key_notes.begin() + static_cast<long>(count));
    key_notes.erase(key_notes.begin(), key_notes.begin() + static_cast<long>(count));
    const bool reach = platform::keyboard::keys_reach_terminal(focus_facts());
    const bool server_keys_reach = reach && !platform::console_reports_modifier_keys();
    const DWORD locks = lock_state();
    for (const KeyNote& n : notes) {
        if (n.kind == NoteKind::release) {
            INPUT_RECORD r = n.release;
            r.Event.KeyEvent.dwControlKeyState =
                n.held | locks | (r.Event.KeyEvent.dwControlKeyState & ENHANCED_KEY);
            if (reach) {
                platform::console_queue_key_record(r);
            }
        } else if (!server_keys_reach) {
            continue;
        } else if (n.kind == NoteKind::modifier) {
            platform::console_queue_key_record(
                platform::keyboard::modifier_record(n.key, n.down, n.held | locks));
        } else {
            platform::console_queue_key_record(server_key_record(n.code, n.down, n.held | locks));
        }
    }
}

// The notes up to the first press still undecided, once the presses whose time is up are
// decided as the server's.
void give_key_records() {
    const long long now = monotonic_ns();
    for (size_t i = 0; i < key_notes.size(); ++i) {
        if (undecided_press(key_notes[i]) && now - key_notes[i].at_ns >= bytes_grace_ns) {
            decide_press(i, true);
        }
    }
    size_t decided = 0;
    while (decided < key_notes.size() && !key_notes[decided].undecided) {
        ++decided;
    }
    give_notes(decided);
}

// The console's release of a key the terminal sent a press for: while the key is still held
// on a keyboard whose keys reach the terminal, the release is put aside until the server says
// the key was let go. A key the server shows up already (a quick tap, or text the terminal was
// given without a key, as a paste) is released at once, as before.
bool take_release(const INPUT_RECORD& release) {
    if (platform::console_reports_modifier_keys()) {
        return false;
    }
    platform::x11::dispatch_pending();  // what the server said before the terminal's bytes
    const WORD vk = release.Event.KeyEvent.wVirtualKeyCode;
    if (vk == 0 || vk > 255) {
        return false;
    }
    // The terminal sent bytes for the key: its first undecided press is the terminal's. The
    // presses still undecided before it got no bytes, and are the server's; their records,
    // and those of all that came before the key, go to the console ahead of the terminal's
    // press, and what came after the key waits for the next look.
    size_t press = key_notes.size();
    for (size_t i = 0; i < key_notes.size() && press == key_notes.size(); ++i) {
        if (undecided_press(key_notes[i])) {
            for (unsigned char c : keycodes_of[vk]) {
                if (key_notes[i].code == c) {
                    press = i;
                }
            }
        }
    }
    for (unsigned char c : keycodes_of[vk]) {
        server_gave_press[c] = false;
    }
    if (press < key_notes.size()) {
        for (size_t i = 0; i < press; ++i) {
            if (undecided_press(key_notes[i])) {
                decide_press(i, true);
            }
        }
        decide_press(press, false);
        give_notes(press);
    } else {
        give_key_records();
    }
    int code = -1;
    for (unsigned char c : keycodes_of[vk]) {
        if (code_down(c)) {
            code = c;
            break;
        }
    }
    if (code < 0 || !platform::keyboard::keys_reach_terminal(focus_facts())) {
        return false;
    }
    for (HeldKey& h : held_keys) {
        if (h.code == code) {
            h.release = release;  // a repeat of the key: one release for all its presses
            return true;
        }
    }
    if (held_keys.size() >= most_held_keys) {
        return false;
    }
    held_keys.push_back({code, release});
    return true;
}

int xi_opcode = -1;

void set_key_bit(int code, bool down) {
    if (code < 0 || code > 255) {
        return;
    }
    const char bit = static_cast<char>(1 << (code % 8));
    keymap[code / 8] =
        static_cast<char>(down ? (keymap[code / 8] | bit) : (keymap[code / 8] & ~bit));
}

// A raw key event from the connection's reader; the last one of a key decides.
bool take_key_event(XEvent* event) {
    XGenericEventCookie* cookie = &event->xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xi_opcode) {
        return false;
    }
    if (XGetEventData(display, cookie)) {
        const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            // The server passes on the release of a key that is already up, as XTest can
            // send one: the key was let go once, and gives one record.
            const bool down = cookie->evtype == XI_RawKeyPress;
            const bool was_down = code_down(raw->detail);
            set_key_bit(raw->detail, down);
            if (down || was_down) {
                note_key_event(raw->detail, down);
            }
        }
        XFreeEventData(display, cookie);
    }
    return true;
}

// Applies the raw key events that have arrived, oldest first.
void apply_key_events() {
    platform::x11::dispatch_pending();
    give_key_records();
}

// While the console waits for input, the connection is watched too, so that a modifier key
// pressed alone ends the wait with its record. Events that an earlier reply brought in are
// already read, and the connection does not poll readable for them: they are taken before the
// wait (looking at what Xlib holds costs no call into the kernel).
int before_console_waits() {
    if (XQLength(display) > 0 || !key_notes.empty()) {
        apply_key_events();
    }
    // A press waiting for the terminal's bytes ends the wait once its time is up.
    long long first = -1;
    for (const KeyNote& n : key_notes) {
        if (undecided_press(n) && (first < 0 || n.at_ns < first)) {
            first = n.at_ns;
        }
    }
    if (first < 0) {
        return -1;
    }
    const long long left_ms = (first + bytes_grace_ns - monotonic_ns() + 999999) / 1000000;
    return left_ms < 1 ? 1 : static_cast<int>(left_ms);
}

// Asks for the raw key events of every keyboard, then takes the keymap once: events that
// arrive after the selection are applied on top of it in order, so none is lost.
bool follow_key_events() {
    int event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event_base, &error_base)) {
        return false;
    }
    // From version 2.1 on, raw events come whatever grabs other clients hold.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    platform::x11::on_event(take_key_event);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    XQueryKeymap(display, keymap);
    platform::console::watch_while_waiting(before_console_waits, ConnectionNumber(display),
                                           apply_key_events);
    platform::console_releases_from(take_release);
    return true;
}
#else
void apply_key_events() {}
bool follow_key_events() {
    return false;
}
#endif

const char* current_keymap() {
    long long now = monotonic_ns();
    if (keymap_taken_ns < 0 || now - keymap_taken_ns >= keymap_fresh_ns) {
        if (keymap_follows_events) {
            apply_key_events();
        } else {
            XQueryKeymap(display, keymap);
        }
        keymap_taken_ns = now;
    }
    return keymap;
}

bool x11_key_down(int vk) {
    switch (vk) {
        case VK_LBUTTON:
            return pointer_button_down(Button1Mask);
        case VK_MBUTTON:
            return pointer_button_down(Button2Mask);
        case VK_RBUTTON:
            return pointer_button_down(Button3Mask);
        default:
            break;
    }
    const std::vector<unsigned char>& codes = keycodes_of[vk];
    if (codes.empty()) {
        return false;
    }
    const char* keys = current_keymap();
    for (unsigned char code : codes) {
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace platform {
namespace keyboard {

key_probe open_x11_key_source() {
    display = x11::display();
    if (display == nullptr) {
        return nullptr;
    }
    map_keycodes();
    keymap_follows_events = follow_key_events();
    return x11_key_down;
}

}  // namespace keyboard
}  // namespace platform
