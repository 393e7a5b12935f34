// UTF-8, the text encoding of terminals and of X window properties, to and from characters.
#ifndef PLATFORM_POSIX_SYSTEM_UTF8_H
#define PLATFORM_POSIX_SYSTEM_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace platform {

// Appends the UTF-8 encoding of `cp` (a valid scalar value) to *out.
void append_utf8(uint32_t cp, std::string* out);

// Decodes one UTF-8 sequence at the start of `s` (n bytes available). Returns its length and
// sets *cp; 0 when the bytes so far are the start of a valid sequence that needs more; -1 when
// the first byte cannot start one (or the sequence is malformed), to be skipped.
int utf8_decode(const unsigned char* s, size_t n, uint32_t* cp);

}  // namespace platform

#endif
