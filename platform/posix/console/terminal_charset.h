// The character set the terminal shows, as the locale names it (the convention ncurses and
// less follow), and the console's code page 437 in that set, both ways.
#ifndef PLATFORM_POSIX_CONSOLE_TERMINAL_CHARSET_H
#define PLATFORM_POSIX_CONSOLE_TERMINAL_CHARSET_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace platform {

class TerminalCharset {
  public:
    // UTF-8.
    TerminalCharset();
    // The set that nl_langinfo(CODESET) names ("UTF-8", "ISO-8859-1", "KOI8-R",
    // "ANSI_X3.4-1968"...). A set this system cannot convert to counts as ASCII.
    explicit TerminalCharset(const std::string& codeset);

    bool is_utf8() const { return utf8_; }
    // What the set was taken as: "UTF-8", "ASCII" or the codeset's own name.
    const std::string& name() const { return name_; }

    // Console text for the terminal: each byte as this set writes the glyph that code page 437
    // shows for it, '?' where the set has none; backspace, tab, bell, carriage return and line
    // end pass as themselves. No other control byte, and no byte 0x80-0x9F outside UTF-8,
    // ever comes out.
    std::string to_terminal(const char* text, size_t n) const;

    // The character (Unicode) of a byte from 0x80 up typed in an 8-bit set; 0 when the set has
    // none there. Only for sets other than UTF-8.
    uint32_t typed_character(unsigned char byte) const { return typed_[byte]; }

  private:
    bool utf8_ = true;
    std::string name_;
    // Each code page byte as this set writes its glyph (empty for UTF-8, which is computed).
    std::string glyph_[256];
    uint32_t typed_[256] = {};
};

// The set of the user's locale, found once: LC_CTYPE from the environment, its codeset; when
// that locale is not installed, the codeset its name spells (a name with "UTF-8" is UTF-8).
// The process's own C locale is left as it was.
TerminalCharset charset_of_locale();

}  // namespace platform

#endif
