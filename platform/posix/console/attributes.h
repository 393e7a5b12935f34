// The console's text attributes and cursor positions as the terminal's escape sequences.
#ifndef PLATFORM_POSIX_CONSOLE_ATTRIBUTES_H
#define PLATFORM_POSIX_CONSOLE_ATTRIBUTES_H

#include <string>

#include "win32.h"

namespace platform {

// SGR for a 16-colour attribute. The console's usual grey on black (0x07) is the terminal's
// own default colours; every other attribute names both colours, so that text the console
// shows on black stays readable on a terminal with a light background.
std::string sgr_for_attribute(WORD attributes);
// CUP for a cell given from 0, as the console counts.
std::string cup_for_position(COORD pos);

}  // namespace platform

#endif
