// The recording fake's keyboard. GetAsyncKeyState records "GetAsyncKeyState" (the virtual-key
// code) and answers, in this order of preference: a result queued with
// fake::script("GetAsyncKeyState", r) for whichever key is asked next, one queued for its own
// key with script_key, else the key's standing state (0 until set). fake::reset() forgets all.
#ifndef PLATFORM_FAKE_KEYBOARD_H
#define PLATFORM_FAKE_KEYBOARD_H

#include "win32.h"

namespace fake {

// The key's state from now on, for every call with no queued result.
void set_key_state(int vk, SHORT state);
// The result of the next call for this key.
void script_key(int vk, SHORT result);

}  // namespace fake

#endif
