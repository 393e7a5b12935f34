// The console's code page 437, and console text as the terminal's UTF-8.
#ifndef PLATFORM_POSIX_CONSOLE_CODEPAGE_H
#define PLATFORM_POSIX_CONSOLE_CODEPAGE_H

#include <stdint.h>

#include <string>

namespace platform {

// The character that code page 437 shows for `byte`, glyphs of the control range included
// (0x1B is a left arrow, 0x7F a house, 0x00 a blank).
uint32_t cp437_glyph(unsigned char byte);
// The code page 437 byte for a character, or -1 when the code page has none.
int cp437_from_unicode(uint32_t cp);

// Console text on its way to the terminal: each byte as UTF-8 of its glyph, except that
// backspace, tab, bell, carriage return and line end pass as themselves. No other control
// byte ever comes out.
std::string cp437_to_terminal(const char* text, size_t n);

}  // namespace platform

#endif
