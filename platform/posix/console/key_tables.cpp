/*
 * Turns characters and the key numbers found in terminal sequences into the virtual-key codes,
 * scan codes and flags of console key records. Constant tables hold the pairs; the functions
 * search them in order, or compute the answer where codes run in sequence, and keep no state
 * between calls. Depending on the function, a failed lookup shows as vk 0, a null pointer or a
 * KittyLookup value. Modifier keys have a table of their own, and kitty_functional_key answers
 * no_console_key for them, so a caller has to ask kitty_modifier as well.
 */
#include "console/key_tables.h"

#include <string.h>

namespace platform {
namespace keys {

// The keypad has keys with the same codes: up here and plain_up below are both VK_UP with scan
// code 0x48, and ENHANCED_KEY alone tells them apart.
const NamedKey up = {VK_UP, 0x48, ENHANCED_KEY};
const NamedKey down = {VK_DOWN, 0x50, ENHANCED_KEY};
const NamedKey right = {VK_RIGHT, 0x4D, ENHANCED_KEY};
const NamedKey left = {VK_LEFT, 0x4B, ENHANCED_KEY};
const NamedKey home = {VK_HOME, 0x47, ENHANCED_KEY};
const NamedKey end = {VK_END, 0x4F, ENHANCED_KEY};
const NamedKey insert = {VK_INSERT, 0x52, ENHANCED_KEY};
const NamedKey del = {VK_DELETE, 0x53, ENHANCED_KEY};
const NamedKey prior = {VK_PRIOR, 0x49, ENHANCED_KEY};
const NamedKey next = {VK_NEXT, 0x51, ENHANCED_KEY};
const NamedKey clear = {VK_CLEAR, 0x4C, 0};

namespace {

// The letters stand in keyboard order, because ascii_key adds a letter's position to the scan code
// of its row's first key.
const char row_q[] = "qwertyuiop";
const char row_a[] = "asdfghjkl";
const char row_z[] = "zxcvbnm";
// Indexed by the digit's value: 0 comes first here, though its scan code 0x0B follows the 0x0A of
// 9.
const WORD digit_scan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
const char shifted_digits[] = ")!@#$%^&*(";

const struct {
    char plain, shifted;
    WORD vk, scan;
} symbols[] = {
    {'-', '_', VK_OEM_MINUS, 0x0C},  {'=', '+', VK_OEM_PLUS, 0x0D}, {'[', '{', VK_OEM_4, 0x1A},
    {']', '}', VK_OEM_6, 0x1B},      {';', ':', VK_OEM_1, 0x27},    {'\'', '"', VK_OEM_7, 0x28},
    {'`', '~', VK_OEM_3, 0x29},      {'\\', '|', VK_OEM_5, 0x2B},   {',', '<', VK_OEM_COMMA, 0x33},
    {'.', '>', VK_OEM_PERIOD, 0x34}, {'/', '?', VK_OEM_2, 0x35},
};

const struct {
    unsigned char final_byte;
    NamedKey key;
} letter_keys[] = {
    {'A', up},
    {'B', down},
    {'C', right},
    {'D', left},
    {'H', home},
    {'F', end},
    {'E', clear},
    {'P', {VK_F1, 0x3B, 0}},
    {'Q', {VK_F2, 0x3C, 0}},
    {'R', {VK_F3, 0x3D, 0}},
    {'S', {VK_F4, 0x3E, 0}},
};

// VT220 CSI code ~: the editing keys (1 and 7 Home, 4 and 8 End as rxvt sends them), F1-F12 with
// the gaps the VT220 left at 16 and 22.
const struct {
    int code;
    NamedKey key;
} tilde_keys[] = {
    {1, home},
    {7, home},
    {2, insert},
    {3, del},
    {4, end},
    {8, end},
    {5, prior},
    {6, next},
    {11, {VK_F1, 0x3B, 0}},
    {12, {VK_F2, 0x3C, 0}},
    {13, {VK_F3, 0x3D, 0}},
    {14, {VK_F4, 0x3E, 0}},
    {15, {VK_F5, 0x3F, 0}},
    {17, {VK_F6, 0x40, 0}},
    {18, {VK_F7, 0x41, 0}},
    {19, {VK_F8, 0x42, 0}},
    {20, {VK_F9, 0x43, 0}},
    {21, {VK_F10, 0x44, 0}},
    {23, {VK_F11, 0x57, 0}},
    {24, {VK_F12, 0x58, 0}},
};

// Both Ctrl keys share scan code 0x1D and both Alt keys 0x38, so the right one is marked by
// ENHANCED_KEY; the two Shift keys have different scan codes and need no flag. The Windows keys
// have bit 0, as the control-key state has no bit for them.
const KittyModifier kitty_modifiers[] = {
    {57441, VK_SHIFT, VK_LSHIFT, 0x2A, SHIFT_PRESSED, 0},
    {57447, VK_SHIFT, VK_RSHIFT, 0x36, SHIFT_PRESSED, 0},
    {57442, VK_CONTROL, VK_LCONTROL, 0x1D, LEFT_CTRL_PRESSED, 0},
    {57448, VK_CONTROL, VK_RCONTROL, 0x1D, RIGHT_CTRL_PRESSED, ENHANCED_KEY},
    {57443, VK_MENU, VK_LMENU, 0x38, LEFT_ALT_PRESSED, 0},
    {57449, VK_MENU, VK_RMENU, 0x38, RIGHT_ALT_PRESSED, ENHANCED_KEY},
    {57444, VK_LWIN, VK_LWIN, 0x5B, 0, ENHANCED_KEY},
    {57450, VK_RWIN, VK_RWIN, 0x5C, 0, ENHANCED_KEY},
};

// The keypad's keys as the protocol numbers them apart from the grey block: without the
// enhanced flag, as the keypad's own keys are.
const NamedKey plain_up = {VK_UP, 0x48, 0};
const NamedKey plain_down = {VK_DOWN, 0x50, 0};
const NamedKey plain_right = {VK_RIGHT, 0x4D, 0};
const NamedKey plain_left = {VK_LEFT, 0x4B, 0};
const NamedKey plain_home = {VK_HOME, 0x47, 0};
const NamedKey plain_end = {VK_END, 0x4F, 0};
const NamedKey plain_insert = {VK_INSERT, 0x52, 0};
const NamedKey plain_delete = {VK_DELETE, 0x53, 0};
const NamedKey plain_prior = {VK_PRIOR, 0x49, 0};
const NamedKey plain_next = {VK_NEXT, 0x51, 0};

// Two codes may name one key: 127 and 8 both give Backspace with character 0x08. Return is here
// twice because 57414 is the keypad's, which differs from 13 by ENHANCED_KEY.
const struct {
    uint32_t code;
    NamedKey key;
    unsigned char ch;
} kitty_keys[] = {
    {13, {VK_RETURN, 0x1C, 0}, '\r'},
    {9, {VK_TAB, 0x0F, 0}, '\t'},
    {127, {VK_BACK, 0x0E, 0}, 0x08},
    {8, {VK_BACK, 0x0E, 0}, 0x08},
    {27, {VK_ESCAPE, 0x01, 0}, 0x1B},
    {57358, {VK_CAPITAL, 0x3A, 0}, 0},
    {57359, {VK_SCROLL, 0x46, 0}, 0},
    {57360, {VK_NUMLOCK, 0x45, ENHANCED_KEY}, 0},
    {57362, {VK_PAUSE, 0x45, 0}, 0},
    {57363, {VK_APPS, 0x5D, ENHANCED_KEY}, 0},
    {57414, {VK_RETURN, 0x1C, ENHANCED_KEY}, '\r'},
    {57409, {VK_DECIMAL, 0x53, 0}, '.'},
    {57410, {VK_DIVIDE, 0x35, ENHANCED_KEY}, '/'},
    {57411, {VK_MULTIPLY, 0x37, 0}, '*'},
    {57412, {VK_SUBTRACT, 0x4A, 0}, '-'},
    {57413, {VK_ADD, 0x4E, 0}, '+'},
    {57417, plain_left, 0},
    {57418, plain_right, 0},
    {57419, plain_up, 0},
    {57420, plain_down, 0},
    {57421, plain_prior, 0},
    {57422, plain_next, 0},
    {57423, plain_home, 0},
    {57424, plain_end, 0},
    {57425, plain_insert, 0},
    {57426, plain_delete, 0},
    {57427, clear, 0},
};

// The keypad's digits, 57399 for 0 up to 57408 for 9.
const uint32_t kitty_keypad_0 = 57399;
// Indexed by the digit. These are the scan codes of the keypad's cursor keys too: 7 has 0x47, as
// plain_home has, and the virtual-key code tells which was meant.
const WORD keypad_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

// A letter's scan code is its row's first code plus its position: 'g' is at 4 in row_a, so 0x1E +
// 4 gives 0x22. The virtual-key code of a letter is its capital, whether or not Shift is held.
TypingKey ascii_key(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        const char* p;
        WORD scan = 0;
        if ((p = strchr(row_q, c)) != nullptr) {
            scan = static_cast<WORD>(0x10 + (p - row_q));
        } else if ((p = strchr(row_a, c)) != nullptr) {
            scan = static_cast<WORD>(0x1E + (p - row_a));
        } else if ((p = strchr(row_z, c)) != nullptr) {
            scan = static_cast<WORD>(0x2C + (p - row_z));
        }
        return {static_cast<WORD>(c - 'a' + 'A'), scan, false};
    }
    // A capital is looked up as its small letter and then marked: 'E' gives vk 'E', scan code 0x12
    // and shift true.
    if (c >= 'A' && c <= 'Z') {
        TypingKey k = ascii_key(static_cast<unsigned char>(c - 'A' + 'a'));
        k.shift = true;
        return k;
    }
    if (c >= '0' && c <= '9') {
        return {static_cast<WORD>(c), digit_scan[c - '0'], false};
    }
    if (c == ' ') {
        return {VK_SPACE, 0x39, false};
    }
    // The position is the digit: '%' is at 5, so it gives vk '5', scan code 0x06 and Shift.
    // Stopping at 10 leaves out the string's terminator, so a zero byte matches nothing.
    for (int d = 0; d < 10; ++d) {
        if (shifted_digits[d] == c) {
            return {static_cast<WORD>('0' + d), digit_scan[d], true};
        }
    }
    for (const auto& s : symbols) {
        if (s.plain == c) {
            return {s.vk, s.scan, false};
        }
        if (s.shifted == c) {
            return {s.vk, s.scan, true};
        }
    }
    // Control bytes, DEL and bytes from 0x80 up end here, as no single printing key types them.
    return {0, 0, false};
}

// The two strings pair up by position, so they must stay equally long and in the same order: '7'
// is at 6 in plain, and upper[6] is '&'. A character found in neither the letters nor plain comes
// back unchanged.
unsigned char shifted(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 'a' + 'A');
    }
    static const char plain[] = "1234567890-=[];'`\\,./";
    static const char upper[] = "!@#$%^&*()_+{}:\"~|<>?";
    const char* p = strchr(plain, c);
    return (c != 0 && p != nullptr) ? static_cast<unsigned char>(upper[p - plain]) : c;
}

// The virtual-key codes run on without a gap, but the scan codes come in two stretches: F1 to F10
// are 0x3B to 0x44, while F11 is 0x57 and F12 is 0x58.
NamedKey function_key(int n) {
    WORD scan = n <= 10 ? static_cast<WORD>(0x3A + n) : static_cast<WORD>(0x57 + (n - 11));
    return {static_cast<WORD>(VK_F1 + n - 1), scan, 0};
}

NamedKey letter_key(unsigned char final_byte) {
    for (const auto& l : letter_keys) {
        if (l.final_byte == final_byte) {
            return l.key;
        }
    }
    return {0, 0, 0};
}

NamedKey tilde_key(int code) {
    for (const auto& t : tilde_keys) {
        if (t.code == code) {
            return t.key;
        }
    }
    return {0, 0, 0};
}

// The pointer is into the constant table, so it stays valid for the whole run and must not be
// freed.
const KittyModifier* kitty_modifier(uint32_t code) {
    for (const auto& m : kitty_modifiers) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

// The table and the keypad's digits are tried before the wide range at the end, which contains
// most of their codes and would otherwise hide them. Both outputs are written only when the answer
// is KittyLookup::key.
KittyLookup kitty_functional_key(uint32_t code, NamedKey* k, unsigned char* ch) {
    for (const auto& e : kitty_keys) {
        if (e.code == code) {
            *k = e.key;
            *ch = e.ch;
            return KittyLookup::key;
        }
    }
    // For example, 57402 gives d = 3: VK_NUMPAD3, scan code 0x51 and the character '3'.
    if (code >= kitty_keypad_0 && code <= kitty_keypad_0 + 9) {
        const uint32_t d = code - kitty_keypad_0;
        *k = {static_cast<WORD>(VK_NUMPAD0 + d), keypad_scan[d], 0};
        *ch = static_cast<unsigned char>('0' + d);
        return KittyLookup::key;
    }
    if (code >= 57344 && code <= 63743) {
        return KittyLookup::no_console_key;
    }
    return KittyLookup::not_functional;
}

}  // namespace keys
}  // namespace platform
