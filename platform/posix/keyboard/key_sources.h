// Where GetAsyncKeyState learns whether a key is held. Each source answers for a
// virtual-key code with the platform's bit 15 (held now) or 0; the choice between them is made
// once per process, in async_key_state.cpp.
#ifndef PLATFORM_POSIX_KEYBOARD_KEY_SOURCES_H
#define PLATFORM_POSIX_KEYBOARD_KEY_SOURCES_H

#include "win32.h"

namespace platform {
namespace keyboard {

// Answers for one virtual-key code (0..255): true while held.
using key_probe = bool (*)(int vk);

// The X server's keymap (XQueryKeymap) and pointer buttons, when the display named by DISPLAY
// can be opened; null otherwise, or when the layer was built without X11. The keyboard is the
// server's, so this is the user's keyboard whenever the terminal runs in that X session.
key_probe open_x11_key_source();

// The Linux input devices (/dev/input/event*) that are keyboards and that this user may read,
// asked with EVIOCGKEY; null when none can be read, or when standard input is not one of the
// machine's own virtual consoles (over a pseudo-terminal, as in ssh, those devices are the
// machine's keyboard, not necessarily the user's).
key_probe open_evdev_key_source();

// What the console's input shows: the kitty keyboard protocol's press and release events when
// the terminal gives them; otherwise the modifier bits of the newest record decoded, and
// Escape as held for escape_hold_ms after its byte was decoded. Always available.
bool terminal_key_down(int vk);
constexpr DWORD escape_hold_ms = 250;

}  // namespace keyboard
}  // namespace platform

#endif
