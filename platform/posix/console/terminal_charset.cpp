#include "console/terminal_charset.h"

#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#if HWTOOLS_HAVE_ICONV
#include <iconv.h>
#endif

#include "console/codepage.h"

namespace platform {
namespace {

// "UTF-8", "utf8" and "UTF_8" name one set: compared upper case without '-' and '_'.
std::string folded(const std::string& name) {
    std::string f;
    for (char c : name) {
        if (c != '-' && c != '_') {
            f.push_back(static_cast<char>(toupper(static_cast<unsigned char>(c))));
        }
    }
    return f;
}

bool names_utf8(const std::string& codeset) {
    std::string f = folded(codeset);
    return f == "UTF8";
}

#if HWTOOLS_HAVE_ICONV
bool names_ascii(const std::string& codeset) {
    std::string f = folded(codeset);
    return f.empty() || f == "ANSIX3.41968" || f == "ASCII" || f == "USASCII" || f == "646" ||
           f == "POSIX" || f == "C";
}

// Bytes a terminal in an 8-bit set shows as a character: printable ASCII and 0xA0 up. What
// lies between (C1 controls to such a terminal, whatever the set puts there) never goes out.
bool shows_as_character(const std::string& bytes) {
    if (bytes.empty()) {
        return false;
    }
    for (char ch : bytes) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (!((b >= 0x20 && b < 0x7F) || b >= 0xA0)) {
            return false;
        }
    }
    return true;
}

// One character through a converter: *out gets its bytes; false when the set cannot say it
// exactly.
bool convert(iconv_t cd, const char* in, size_t in_len, std::string* out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* inp = const_cast<char*>(in);
    char* outp = buf;
    size_t in_left = in_len, out_left = sizeof buf;
    size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
    if (r != 0 || in_left != 0) {
        return false;  // no such character, or only an approximation of it
    }
    // A set with shift states ends its text in the initial state.
    size_t end = iconv(cd, nullptr, nullptr, &outp, &out_left);
    if (end == static_cast<size_t>(-1)) {
        return false;
    }
    out->assign(buf, static_cast<size_t>(outp - buf));
    return true;
}

void little_endian32(uint32_t v, char* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}
#endif

}  // namespace

TerminalCharset::TerminalCharset() : utf8_(true), name_("UTF-8") {}

TerminalCharset::TerminalCharset(const std::string& codeset) : utf8_(false), name_("ASCII") {
    if (names_utf8(codeset)) {
        utf8_ = true;
        name_ = "UTF-8";
        return;
    }
#if HWTOOLS_HAVE_ICONV
    iconv_t to_set = reinterpret_cast<iconv_t>(-1);
    if (!names_ascii(codeset)) {
        to_set = iconv_open(codeset.c_str(), "UTF-32LE");
    }
    const bool converts = to_set != reinterpret_cast<iconv_t>(-1);
    if (converts) {
        name_ = codeset;
    }
#endif
    // A glyph in printable ASCII is itself in every set; others as the set writes them where
    // it can, else '?'. A set this system does not know counts as ASCII: that surely shows.
    for (int b = 0; b < 256; ++b) {
        const uint32_t glyph = cp437_glyph(static_cast<unsigned char>(b));
        glyph_[b] = "?";
        if (glyph >= 0x20 && glyph < 0x7F) {
            glyph_[b] = std::string(1, static_cast<char>(glyph));
        }
#if HWTOOLS_HAVE_ICONV
        char in[4];
        little_endian32(glyph, in);
        std::string bytes;
        if (converts && glyph >= 0x7F && convert(to_set, in, sizeof in, &bytes) &&
            shows_as_character(bytes)) {
            glyph_[b] = bytes;
        }
#endif
    }
#if HWTOOLS_HAVE_ICONV
    if (!converts) {
        return;
    }
    iconv_close(to_set);
    iconv_t from_set = iconv_open("UTF-32LE", codeset.c_str());
    if (from_set == reinterpret_cast<iconv_t>(-1)) {
        return;
    }
    for (int b = 0x80; b < 256; ++b) {
        const char in = static_cast<char>(b);
        std::string bytes;
        if (convert(from_set, &in, 1, &bytes) && bytes.size() == 4) {
            uint32_t cp = 0;
            for (int i = 3; i >= 0; --i) {
                cp = (cp << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
            }
            typed_[b] = cp;
        }
    }
    iconv_close(from_set);
#endif
}

std::string TerminalCharset::to_terminal(const char* text, size_t n) const {
    if (utf8_) {
        return cp437_to_terminal(text, n);
    }
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        switch (b) {
            case '\b':
            case '\t':
            case '\a':
            case '\r':
            case '\n':
                out.push_back(static_cast<char>(b));
                break;
            default:
                out += glyph_[b];
        }
    }
    return out;
}

TerminalCharset charset_of_locale() {
    std::string codeset;
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* cs = nl_langinfo(CODESET);
        codeset = cs != nullptr ? cs : "";
        setlocale(LC_CTYPE, saved.c_str());
        return TerminalCharset(codeset);
    }
    // The locale named is not installed here: its name still tells what the terminal shows.
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(var);
        if (v != nullptr && v[0] != '\0') {
            name = v;
            break;
        }
    }
    if (name != nullptr) {
        const char* dot = strchr(name, '.');
        if (dot != nullptr) {
            codeset.assign(dot + 1, strcspn(dot + 1, "@"));
        }
    }
    return TerminalCharset(codeset);
}

}  // namespace platform
