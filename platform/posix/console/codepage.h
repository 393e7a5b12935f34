// The console's code page 437 and the terminal's UTF-8.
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
// Appends the UTF-8 encoding of `cp` (a valid scalar value) to *out.
void append_utf8(uint32_t cp, std::string* out);

// Console text on its way to the terminal: each byte as UTF-8 of its glyph, except that
// backspace, tab, bell, carriage return and line end pass as themselves. No other control
// byte ever comes out.
std::string cp437_to_terminal(const char* text, size_t n);

// Decodes one UTF-8 sequence at the start of `s` (n bytes available). Returns its length and
// sets *cp; 0 when the bytes so far are the start of a valid sequence that needs more; -1 when
// the first byte cannot start one (or the sequence is malformed), to be skipped.
int utf8_decode(const unsigned char* s, size_t n, uint32_t* cp);

}  // namespace platform

#endif
