// The keys that terminals name, as console key records give them: virtual-key codes and the
// PC keyboard's scan codes (set 1) of a US layout. Data, looked up by the input decoder.
#ifndef PLATFORM_POSIX_CONSOLE_KEY_TABLES_H
#define PLATFORM_POSIX_CONSOLE_KEY_TABLES_H

#include <stdint.h>

#include "win32.h"

namespace platform {
namespace keys {

// The key that types an ASCII character, and whether Shift is held for it; vk 0 for none.
struct TypingKey {
    WORD vk;
    WORD scan;
    bool shift;
};
TypingKey ascii_key(unsigned char c);
// The character an unshifted ASCII key types with Shift held.
unsigned char shifted(unsigned char c);

// A key named by a sequence, with its control-key flags (ENHANCED_KEY for the grey block).
struct NamedKey {
    WORD vk;
    WORD scan;
    DWORD flags;
};
extern const NamedKey up, down, right, left, home, end, insert, del, prior, next, clear;

NamedKey function_key(int n);  // F1 is 1
// The key a CSI or SS3 sequence names by its final byte alone (cursor keys, Home, End, the
// keypad's 5, F1-F4); vk 0 for any other byte.
NamedKey letter_key(unsigned char final_byte);
// The key of a VT220 sequence CSI code ~ (editing keys, F1-F12); vk 0 for codes not mapped
// (bracketed paste marks and the like).
NamedKey tilde_key(int code);

// The kitty keyboard protocol's modifier keys, one entry per side.
struct KittyModifier {
    uint32_t code;
    WORD vk, side_vk, scan;
    DWORD bit, flags;
};
// The entry for `code`, or null when it is no modifier key.
const KittyModifier* kitty_modifier(uint32_t code);

// The protocol's own numbers for keys that type no character or a keypad one.
enum class KittyLookup { key, no_console_key, not_functional };
// key: *k and *ch (0 when it types none) set; no_console_key: one of the protocol's keys with
// nothing on the console (media, F13 and up); not_functional: a character's code.
KittyLookup kitty_functional_key(uint32_t code, NamedKey* k, unsigned char* ch);

}  // namespace keys
}  // namespace platform

#endif
