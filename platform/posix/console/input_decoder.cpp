#include "console/input_decoder.h"

#include <string.h>

#include "console/codepage.h"
#include "console/key_tables.h"
#include "system/utf8.h"

namespace platform {

// A CSI sequence's parameters: fields separated by ';', subfields by ':'. Missing ones are -1.
struct CsiParams {
    int value[8][3];
    int count = 0;
    char prefix = 0;  // '<', '>', '?', '=' before the parameters
    int get(int i, int sub = 0, int fallback = -1) const {
        if (i >= count || value[i][sub] < 0) {
            return fallback;
        }
        return value[i][sub];
    }
};

namespace {

using keys::NamedKey;

const unsigned char ESC = 0x1B;

// Terminals give Shift, Alt and Ctrl as the bits 1, 2 and 4 of a number, in key and mouse
// reports alike.
DWORD shift_alt_ctrl(int bits) {
    DWORD s = 0;
    if (bits & 1)
        s |= SHIFT_PRESSED;
    if (bits & 2)
        s |= LEFT_ALT_PRESSED;
    if (bits & 4)
        s |= LEFT_CTRL_PRESSED;
    return s;
}

// The modifier parameter of xterm and kitty sequences is 1 + a bit mask.
DWORD state_from_modifiers(int param) {
    if (param < 1) {
        return 0;
    }
    int m = param - 1;
    DWORD s = shift_alt_ctrl(m);
    if (m & 64)
        s |= CAPSLOCK_ON;
    if (m & 128)
        s |= NUMLOCK_ON;
    return s;
}

CsiParams parse_params(const unsigned char* p, size_t n) {
    CsiParams r;
    for (auto& v : r.value) {
        v[0] = v[1] = v[2] = -1;
    }
    size_t i = 0;
    if (n > 0 && (p[0] == '<' || p[0] == '>' || p[0] == '?' || p[0] == '=')) {
        r.prefix = static_cast<char>(p[0]);
        i = 1;
    }
    if (i == n) {
        return r;
    }
    int field = 0, sub = 0;
    r.count = 1;
    for (; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= '0' && c <= '9') {
            if (field < 8 && sub < 3) {
                int& v = r.value[field][sub];
                v = (v < 0 ? 0 : v) * 10 + (c - '0');
                if (v > 0x10FFFF) {
                    v = 0x10FFFF;
                }
            }
        } else if (c == ';') {
            ++field, sub = 0;
            if (field < 8) {
                r.count = field + 1;
            }
        } else if (c == ':') {
            ++sub;
        }
    }
    return r;
}

int atoi_digits(const unsigned char* p, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n && v < 100000; ++i) {
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

}  // namespace

void InputDecoder::feed(const char* bytes, size_t n, uint32_t now, std::deque<INPUT_RECORD>* out) {
    now_ = now;
    pending_.append(bytes, n);
    pending_since_ = now;
    decode_pending(false, out);
}

bool InputDecoder::holding_reply() const {
    // While a query waits, what may be the start of its reply waits for the reply's end or
    // the query's time-out, however slowly the terminal sends it: an Escape, a string (OSC,
    // DCS, APC, PM) or a control sequence not yet ended.
    if (!capturing_ || pending_.empty() || static_cast<unsigned char>(pending_[0]) != ESC) {
        return false;
    }
    if (pending_.size() == 1) {
        return true;
    }
    const char second = pending_[1];
    return second == ']' || second == 'P' || second == '_' || second == '^' || second == '[';
}

int InputDecoder::wait_left(uint32_t now) const {
    if (pending_.empty() || holding_reply()) {
        return -1;
    }
    uint32_t waited = now - pending_since_;
    return waited >= escape_wait_ms ? 0 : static_cast<int>(escape_wait_ms - waited);
}

void InputDecoder::expire(uint32_t now, std::deque<INPUT_RECORD>* out) {
    if (!pending_.empty() && !holding_reply() && now - pending_since_ >= escape_wait_ms) {
        flush(now, out);
    }
}

void InputDecoder::flush(uint32_t now, std::deque<INPUT_RECORD>* out) {
    now_ = now;
    decode_pending(true, out);
}

void InputDecoder::start_capture() {
    capturing_ = true;
    queried_ = true;
    da_seen_ = false;
    captured_.clear();
    primary_attributes_.clear();
}

void InputDecoder::stop_capture() {
    // A reply still unfinished when its query ends is dropped: its bytes are the terminal's,
    // never keys. An Escape alone may have been the user's: it is the key once its wait is over.
    if (holding_reply() && pending_.size() > 1) {
        pending_.clear();
    }
    capturing_ = false;
}

void InputDecoder::decode_pending(bool forced, std::deque<INPUT_RECORD>* out) {
    size_t pos = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(pending_.data());
    while (pos < pending_.size()) {
        size_t used = decode_one(s + pos, pending_.size() - pos, forced, out);
        if (used == 0) {
            break;
        }
        pos += used;
    }
    // What is left is one unfinished item. No terminal sends a sequence this long: it is
    // noise, dropped so that it can neither hold memory nor be scanned again at every read.
    if (pending_.size() - pos > max_sequence) {
        pos = pending_.size();
    }
    pending_.erase(0, pos);
}

size_t InputDecoder::decode_one(const unsigned char* s, size_t n, bool forced,
                                std::deque<INPUT_RECORD>* out) {
    if (s[0] != ESC) {
        return decode_text(s, n, forced, 0, out);
    }
    if (n == 1) {
        if (!forced) {
            return 0;
        }
        key(VK_ESCAPE, 0x01, ESC, 0, KeyEvent::tap, out);
        return 1;
    }
    size_t used = 0;
    switch (s[1]) {
        case '[':
            used = decode_csi(s, n, forced, out);
            break;
        case 'O':
            used = decode_ss3(s, n, forced, out);
            break;
        case ESC:
            key(VK_ESCAPE, 0x01, ESC, 0, KeyEvent::tap, out);
            return 1;
        case ']':
        case 'P':
        case '_':
        case '^':
            if (capturing_ || queried_) {
                used = decode_string(s, n, forced);
                break;
            }
            [[fallthrough]];  // no reply is awaited: the key with Alt, as below
        default:
            // Escape before a key is how terminals send that key with Alt (meta sends escape).
            used = decode_text(s + 1, n - 1, forced, LEFT_ALT_PRESSED, out);
            used = used == 0 ? 0 : used + 1;
    }
    if (used == 0 && forced) {
        // An unfinished sequence that waited long enough: the Escape key, then typed text.
        key(VK_ESCAPE, 0x01, ESC, 0, KeyEvent::tap, out);
        return 1;
    }
    return used;
}

size_t InputDecoder::decode_text(const unsigned char* s, size_t n, bool forced, DWORD extra,
                                 std::deque<INPUT_RECORD>* out) {
    unsigned char b = s[0];
    if (b < 0x20 || b == 0x7F) {
        switch (b) {
            case '\r':
                key(VK_RETURN, 0x1C, '\r', extra, KeyEvent::tap, out);
                break;
            case '\n':
                key(VK_RETURN, 0x1C, '\n', extra, KeyEvent::tap, out);
                break;
            case '\t':
                key(VK_TAB, 0x0F, '\t', extra, KeyEvent::tap, out);
                break;
            case 0x7F:
            case 0x08:
                key(VK_BACK, 0x0E, 0x08, extra, KeyEvent::tap, out);
                break;
            case ESC:
                key(VK_ESCAPE, 0x01, ESC, extra, KeyEvent::tap, out);
                break;
            case 0x00:
                key(VK_SPACE, 0x39, 0, extra | LEFT_CTRL_PRESSED, KeyEvent::tap, out);
                break;
            case 0x1C:
                key(VK_OEM_5, 0x2B, b, extra | LEFT_CTRL_PRESSED, KeyEvent::tap, out);
                break;
            case 0x1D:
                key(VK_OEM_6, 0x1B, b, extra | LEFT_CTRL_PRESSED, KeyEvent::tap, out);
                break;
            case 0x1E:
                key('6', 0x07, b, extra | LEFT_CTRL_PRESSED | SHIFT_PRESSED, KeyEvent::tap, out);
                break;
            case 0x1F:
                key(VK_OEM_MINUS, 0x0C, b, extra | LEFT_CTRL_PRESSED | SHIFT_PRESSED, KeyEvent::tap,
                    out);
                break;
            default: {  // Ctrl with a letter
                keys::TypingKey k = keys::ascii_key(static_cast<unsigned char>('a' + b - 1));
                key(k.vk, k.scan, b, extra | LEFT_CTRL_PRESSED, KeyEvent::tap, out);
            }
        }
        return 1;
    }
    if (charset_ != nullptr && !charset_->is_utf8() && b >= 0x80) {
        // An 8-bit set: one byte, one character, or none the code page can take.
        uint32_t typed = charset_->typed_character(b);
        if (typed == 0) {
            key(0, 0, '?', extra, KeyEvent::tap, out);
        } else {
            character(typed, extra, KeyEvent::tap, out);
        }
        return 1;
    }
    uint32_t cp = 0;
    int len = utf8_decode(s, n, &cp);
    if (len == 0) {
        return forced ? 1 : 0;  // the rest of a character never came: drop what did
    }
    if (len < 0) {
        return 1;  // not UTF-8: nothing the user could have meant
    }
    character(cp, extra, KeyEvent::tap, out);
    return static_cast<size_t>(len);
}

void InputDecoder::character(uint32_t cp, DWORD state, KeyEvent ev, std::deque<INPUT_RECORD>* out) {
    if (cp < 0x80) {
        unsigned char c = static_cast<unsigned char>(cp);
        keys::TypingKey k = keys::ascii_key(c);
        key(k.vk, k.scan, c, state | (k.shift ? SHIFT_PRESSED : 0), ev, out);
        return;
    }
    int b = cp437_from_unicode(cp);
    key(0, 0, b < 0 ? '?' : static_cast<unsigned char>(b), state, ev, out);
}

void InputDecoder::key(WORD vk, WORD scan, unsigned char ch, DWORD state, KeyEvent ev,
                       std::deque<INPUT_RECORD>* out) {
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = ev == KeyEvent::release ? FALSE : TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.UnicodeChar = 0;
    r.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(ch);
    r.Event.KeyEvent.dwControlKeyState = state;
    last_state_ = state;
    if (ev != KeyEvent::tap && vk != 0) {
        held_[vk] = ev != KeyEvent::release;
    }
    if (vk == VK_ESCAPE && ev != KeyEvent::release) {
        last_escape_ = now_ == 0 ? 1 : now_;
    }
    if (keys_elsewhere_) {
        return;
    }
    if (ev != KeyEvent::tap) {
        out->push_back(r);
        return;
    }
    // A terminal tells only that a key was typed: the console shows a press and a release,
    // the release when the key is let go where that can be told. The one who may take the
    // release is asked before the press is queued, so that what it queues of the keys' events
    // before this one (a Shift pressed for the letter) comes before the press.
    INPUT_RECORD up = r;
    up.Event.KeyEvent.bKeyDown = FALSE;
    const bool taken = release_taker_ != nullptr && release_taker_(up);
    out->push_back(r);
    if (!taken) {
        out->push_back(up);
    }
}

size_t InputDecoder::decode_ss3(const unsigned char* s, size_t n, bool forced,
                                std::deque<INPUT_RECORD>* out) {
    size_t i = 2;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    if (i >= n) {
        return 0;
    }
    unsigned char fin = s[i];
    DWORD state = 0;
    if (i > 2) {
        state = state_from_modifiers(atoi_digits(s + 2, i - 2));
    }
    NamedKey k = keys::letter_key(fin);
    if (k.vk != 0) {
        key(k.vk, k.scan, 0, state | k.flags, KeyEvent::tap, out);
    } else if (fin == 'M') {
        key(VK_RETURN, 0x1C, '\r', state | ENHANCED_KEY, KeyEvent::tap, out);
    }
    // Any other application keypad key is not mapped: dropped.
    (void)forced;
    return i + 1;
}

// The terminal's reports and replies, one row each: what a sequence must look like (its prefix,
// '*' for any; its final bytes, empty for any; whether intermediates may come), and what takes it.
// The first row whose handler takes the sequence ends the search; one left by every row is a
// key, or dropped.
struct InputDecoder::ReplyRow {
    char prefix;
    const char* finals;
    bool any_intermediates;
    bool (InputDecoder::*handle)(const CsiParams& p, const unsigned char* s, size_t len,
                                 std::deque<INPUT_RECORD>* out);
    bool matches(char got_prefix, bool intermediates, unsigned char fin) const {
        return (prefix == '*' ? got_prefix != 0 || intermediates : prefix == got_prefix) &&
               (intermediates ? any_intermediates : true) &&
               (*finals == '\0' || strchr(finals, fin) != nullptr);
    }
};

const InputDecoder::ReplyRow InputDecoder::reply_rows[] = {
    {'<', "Mm", false, &InputDecoder::mouse_report},
    {'?', "u", false, &InputDecoder::keyboard_flags},
    {'?', "c", false, &InputDecoder::primary_attributes},
    {'*', "", true, &InputDecoder::awaited_reply},  // any other report with a prefix
    {0, "Rtny", false, &InputDecoder::awaited_reply},
};

bool InputDecoder::mouse_report(const CsiParams& p, const unsigned char* s, size_t len,
                                std::deque<INPUT_RECORD>* out) {
    mouse(p.get(0, 0, 0), p.get(1, 0, 1), p.get(2, 0, 1), s[len - 1] == 'm', out);
    return true;
}

// The reply to our query of the keyboard protocol's flags.
bool InputDecoder::keyboard_flags(const CsiParams&, const unsigned char*, size_t,
                                  std::deque<INPUT_RECORD>*) {
    kitty_answered_ = true;
    return true;
}

// The answer that ends every query's wait; what it lists is kept for the layer to read.
bool InputDecoder::primary_attributes(const CsiParams&, const unsigned char* s, size_t len,
                                      std::deque<INPUT_RECORD>*) {
    if (capturing_ && !da_seen_) {
        da_seen_ = true;
        primary_attributes_.assign(reinterpret_cast<const char*>(s) + 2, len - 3);
    }
    return true;
}

// Taken only while a query waits; otherwise it may be a key.
bool InputDecoder::awaited_reply(const CsiParams&, const unsigned char* s, size_t len,
                                 std::deque<INPUT_RECORD>*) {
    if (!capturing_) {
        return false;
    }
    capture(s, len);
    return true;
}

size_t InputDecoder::decode_csi(const unsigned char* s, size_t n, bool forced,
                                std::deque<INPUT_RECORD>* out) {
    // The Linux console's function keys F1-F5: ESC [ [ A .. ESC [ [ E.
    if (n >= 3 && s[2] == '[') {
        if (n < 4) {
            return 0;
        }
        if (s[3] >= 'A' && s[3] <= 'E') {
            NamedKey k = keys::function_key(s[3] - 'A' + 1);
            key(k.vk, k.scan, 0, 0, KeyEvent::tap, out);
            return 4;
        }
        (void)forced;
        return 4;
    }
    size_t i = 2;
    while (i < n && s[i] >= 0x30 && s[i] <= 0x3F) {
        ++i;
    }
    size_t params_end = i;
    while (i < n && s[i] >= 0x20 && s[i] <= 0x2F) {
        ++i;
    }
    if (i >= n) {
        return 0;
    }
    if (s[i] < 0x40 || s[i] > 0x7E) {
        // Not a sequence after all: give the Escape key and let the rest count as typed.
        key(VK_ESCAPE, 0x01, ESC, 0, KeyEvent::tap, out);
        return 1;
    }
    size_t len = i + 1;
    unsigned char fin = s[i];
    bool intermediates = params_end != i;
    CsiParams p = parse_params(s + 2, params_end - 2);

    for (const ReplyRow& row : reply_rows) {
        if (row.matches(p.prefix, intermediates, fin) && (this->*row.handle)(p, s, len, out)) {
            return len;
        }
    }
    if (p.prefix != 0 || intermediates) {
        return len;  // a report we did not ask for
    }
    if (queried_ && fin == 'R' && p.get(0, 0, 1) != 1) {
        return len;  // a cursor position report that came too late for its query
    }

    DWORD state = state_from_modifiers(p.get(1, 0, 1));
    // With the protocol's event types on, a press is sent without its event number; other
    // terminals send keys without any and give no releases.
    KeyEvent ev = kitty_answered_ ? KeyEvent::press : KeyEvent::tap;
    switch (p.get(1, 1, 0)) {
        case 1:
            ev = KeyEvent::press;
            break;
        case 2:
            ev = KeyEvent::repeat;
            break;
        case 3:
            ev = KeyEvent::release;
            break;
        default:
            break;
    }
    if (ev == KeyEvent::release) {
        kitty_answered_ = true;
    }
    NamedKey k = keys::letter_key(fin);
    switch (fin) {
        case 'Z':
            key(VK_TAB, 0x0F, '\t', state | SHIFT_PRESSED, ev, out);
            return len;
        case 'I':
        case 'O': {
            INPUT_RECORD r;
            memset(&r, 0, sizeof r);
            r.EventType = FOCUS_EVENT;
            r.Event.FocusEvent.bSetFocus = fin == 'I' ? TRUE : FALSE;
            focus_lost_ = fin == 'O';
            out->push_back(r);
            return len;
        }
        case 'u':
            kitty_key(static_cast<uint32_t>(p.get(0, 0, 0)), state, ev, out);
            return len;
        case '~':
            k = keys::tilde_key(p.get(0, 0, 0));
            if (k.vk == 0) {
                return len;  // bracketed paste marks and keys we do not map
            }
            break;
        default:
            if (k.vk == 0) {
                return len;  // no letter of a named key either: a sequence we do not map
            }
    }
    // xterm writes a cursor key with modifiers as CSI 1 ; m X.
    key(k.vk, k.scan, 0, state | k.flags, ev, out);
    return len;
}

size_t InputDecoder::decode_string(const unsigned char* s, size_t n, bool forced) {
    for (size_t i = 2; i < n; ++i) {
        if (s[i] == 0x07) {
            capture(s, i + 1);
            return i + 1;
        }
        if (s[i] == ESC) {
            if (i + 1 >= n) {
                break;
            }
            if (s[i + 1] == '\\') {
                capture(s, i + 2);
                return i + 2;
            }
            // No string holds an Escape: one not starting the terminator ends the string
            // there (a terminal that ends it with the 8-bit ST, which is no UTF-8 text), and
            // what follows is decoded on its own.
            capture(s, i);
            return i;
        }
    }
    // Unterminated after the wait: no reply after all, but keys (Alt+] and the like).
    (void)forced;
    return 0;
}

void InputDecoder::capture(const unsigned char* s, size_t n) {
    // A reply that nobody waits for any more is not the user's input either: it is dropped.
    if (capturing_ && !da_seen_ && captured_.size() < 65536) {
        captured_.append(reinterpret_cast<const char*>(s), n);
    }
}

// The kitty keyboard protocol: CSI code ; modifiers:event u, the code a Unicode character of
// the key's unshifted symbol or one of the protocol's private-use numbers for other keys.
void InputDecoder::kitty_key(uint32_t code, DWORD state, KeyEvent ev,
                             std::deque<INPUT_RECORD>* out) {
    bool down = ev != KeyEvent::release;
    if (const keys::KittyModifier* mod = keys::kitty_modifier(code)) {
        const keys::KittyModifier& m = *mod;
        // The side's own bit follows the event; for Ctrl and Alt the protocol's state has
        // only one bit for both sides.
        if (m.bit == RIGHT_CTRL_PRESSED) {
            state &= ~static_cast<DWORD>(LEFT_CTRL_PRESSED);
        } else if (m.bit == RIGHT_ALT_PRESSED) {
            state &= ~static_cast<DWORD>(LEFT_ALT_PRESSED);
        }
        state = down ? (state | m.bit) : (state & ~m.bit);
        held_[m.side_vk] = down;
        key(m.vk, m.scan, 0, state | m.flags, ev, out);
        // Either side holds the generic key.
        if (m.vk == VK_SHIFT) {
            held_[VK_SHIFT] = held_[VK_LSHIFT] || held_[VK_RSHIFT];
        } else if (m.vk == VK_CONTROL) {
            held_[VK_CONTROL] = held_[VK_LCONTROL] || held_[VK_RCONTROL];
        } else if (m.vk == VK_MENU) {
            held_[VK_MENU] = held_[VK_LMENU] || held_[VK_RMENU];
        }
        return;
    }
    NamedKey k = {0, 0, 0};
    unsigned char ch = 0;
    if (keys::kitty_functional_key(code, &k, &ch) == keys::KittyLookup::no_console_key) {
        return;  // another of the protocol's keys (media, F13 and up): no console key
    }
    if (k.vk == 0 && code != 0) {
        if (code < 0x80) {
            unsigned char c = static_cast<unsigned char>(code);
            keys::TypingKey info = keys::ascii_key(c);
            k = {info.vk, info.scan, 0};
            ch = c;
            bool upper = (state & SHIFT_PRESSED) != 0;
            if (c >= 'a' && c <= 'z' && (state & CAPSLOCK_ON)) {
                upper = !upper;
            }
            if (upper) {
                ch = keys::shifted(c);
            }
            if ((state & LEFT_CTRL_PRESSED) && !(state & LEFT_ALT_PRESSED)) {
                if (c >= 'a' && c <= 'z') {
                    ch = static_cast<unsigned char>(c - 'a' + 1);
                } else if (c == '[' || c == '\\' || c == ']') {
                    ch = static_cast<unsigned char>(c - '[' + 0x1B);
                } else if (c == ' ' || c == '2') {
                    ch = 0;
                }
            }
        } else {
            int b = cp437_from_unicode(code);
            ch = b < 0 ? '?' : static_cast<unsigned char>(b);
        }
    }
    key(k.vk, k.scan, ch, state | k.flags, ev, out);
}

// SGR mouse report: button code b (low bits the button, 4 Shift, 8 Alt, 16 Ctrl, 32 motion,
// 64 wheel), the cell from 1, and M for press or motion, m for release.
void InputDecoder::mouse(int b, int x, int y, bool release, std::deque<INPUT_RECORD>* out) {
    static const DWORD button_bits[3] = {FROM_LEFT_1ST_BUTTON_PRESSED, FROM_LEFT_2ND_BUTTON_PRESSED,
                                         RIGHTMOST_BUTTON_PRESSED};
    DWORD state = shift_alt_ctrl(b >> 2);
    int button = b & 3;
    DWORD flags = 0;
    DWORD wheel = 0;
    int cx = x > 0 ? x - 1 : 0;
    int cy = y > 0 ? y - 1 : 0;
    if (cx > 0x7FFF)
        cx = 0x7FFF;
    if (cy > 0x7FFF)
        cy = 0x7FFF;
    if (b & 64) {
        if (release) {
            return;
        }
        // Up and right are movements away from the user: positive, one notch 120.
        const WORD delta = (button == 0 || button == 3) ? 120 : static_cast<WORD>(-120);
        flags = (button <= 1) ? MOUSE_WHEELED : MOUSE_HWHEELED;
        wheel = static_cast<DWORD>(delta) << 16;
    } else if (b & 32) {
        flags = MOUSE_MOVED;
        if (button == 3) {
            buttons_ = 0;  // no button is held while this motion happened
        } else {
            buttons_ |= button_bits[button];
        }
    } else if (button != 3 && !(b & 128)) {
        if (release) {
            buttons_ &= ~button_bits[button];
        } else {
            buttons_ |= button_bits[button];
            if (button != 0) {
                left_was_pressed_ = false;  // another button between makes no double click
            } else {
                if (left_was_pressed_ && cx == left_press_x_ && cy == left_press_y_ &&
                    now_ - left_press_time_ <= double_click_ms) {
                    flags = DOUBLE_CLICK;
                    left_was_pressed_ = false;  // a third press starts a new pair
                } else {
                    left_was_pressed_ = true;
                    left_press_time_ = now_;
                    left_press_x_ = cx;
                    left_press_y_ = cy;
                }
            }
        }
    } else if (button == 3) {
        buttons_ = 0;
    }
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition.X = static_cast<SHORT>(cx);
    r.Event.MouseEvent.dwMousePosition.Y = static_cast<SHORT>(cy);
    r.Event.MouseEvent.dwButtonState = buttons_ | wheel;
    r.Event.MouseEvent.dwControlKeyState = state;
    r.Event.MouseEvent.dwEventFlags = flags;
    last_state_ = state;
    out->push_back(r);
}

}  // namespace platform
