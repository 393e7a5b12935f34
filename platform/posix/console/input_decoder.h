// Bytes from the terminal to console input records: keys in the xterm, VT220, Linux console
// and kitty keyboard protocol encodings, SGR mouse reports, focus reports; and the terminal's
// own replies, which a query collects.
#ifndef PLATFORM_POSIX_CONSOLE_INPUT_DECODER_H
#define PLATFORM_POSIX_CONSOLE_INPUT_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

#include "console/terminal_charset.h"
#include "win32.h"

namespace platform {

struct CsiParams;

// How long an Escape byte waits for the rest of a sequence before it counts as the Escape key
// alone. Terminals send a sequence in one write, so its bytes arrive within a millisecond or
// two even over ssh; a person cannot type Escape and then '[' this fast.
constexpr uint32_t escape_wait_ms = 30;
// The longest unfinished sequence kept while its bytes keep coming (a title report with a long
// title fits); past it the sequence is dropped.
constexpr size_t max_sequence = 8192;
// Two left presses at one cell within this time make a double click (the platform's default).
constexpr uint32_t double_click_ms = 500;

class InputDecoder {
  public:
    // Takes bytes that arrived at time `now` (milliseconds); what they complete is appended to
    // *out, oldest first. An unfinished sequence waits for more bytes or for expire().
    void feed(const char* bytes, size_t n, uint32_t now, std::deque<INPUT_RECORD>* out);
    // Milliseconds until an unfinished sequence is given up on; -1 when nothing waits.
    int wait_left(uint32_t now) const;
    // Once escape_wait_ms has passed since the last byte, an unfinished sequence is resolved:
    // a lone Escape byte is the Escape key, and what followed it counts as typed. While a
    // query captures, a possible start of its reply is held instead (see start_capture).
    void expire(uint32_t now, std::deque<INPUT_RECORD>* out);
    // Resolves everything that waits, as at the end of input.
    void flush(uint32_t now, std::deque<INPUT_RECORD>* out);
    // The set typed text comes in (it must outlive the decoder); UTF-8 until told.
    void set_charset(const TerminalCharset* charset) { charset_ = charset; }

    // While capturing, the terminal's replies that are not input (any escape sequence that is
    // no key, mouse or focus report; strings such as OSC, DCS and APC) are kept in captured(),
    // up to the reply to a Primary Device Attributes query, which sets da_seen(). An unfinished
    // reply is held until its end however slowly it comes; one still unfinished at
    // stop_capture() is dropped.
    void start_capture();
    void stop_capture();
    bool da_seen() const { return da_seen_; }
    const std::string& captured() const { return captured_; }
    // What the Primary Device Attributes reply that ended the capture listed, between its
    // CSI and its final 'c' ("?62;4;22"); empty before it came.
    const std::string& primary_attributes() const { return primary_attributes_; }

    // While on, key records are not made from the terminal's bytes: the keys come from
    // elsewhere (the machine's keyboard devices). Everything else is decoded as always.
    void set_keys_elsewhere(bool on) { keys_elsewhere_ = on; }
    // Where the release of a key the terminal tells only as typed comes from: taker gets
    // the release record and returns true when it gives it later itself; null, or false, and
    // the release follows the press at once.
    void set_release_taker(bool (*taker)(const INPUT_RECORD&)) { release_taker_ = taker; }

    // The terminal answered the kitty keyboard protocol's query, or sent a release event.
    bool kitty_answered() const { return kitty_answered_; }
    // Whether the kitty protocol's events last showed this virtual key as held.
    bool key_down(int vk) const { return vk >= 0 && vk < 256 && held_[vk]; }
    DWORD last_control_state() const { return last_state_; }
    // The terminal's last focus report said it lost the focus (none yet: false).
    bool focus_lost() const { return focus_lost_; }
    // The `now` of the newest Escape key press decoded; 0 when none.
    uint32_t last_escape_time() const { return last_escape_; }

  private:
    enum class KeyEvent { tap, press, repeat, release };
    struct ReplyRow;
    static const ReplyRow reply_rows[];
    bool mouse_report(const CsiParams& p, const unsigned char* s, size_t len,
                      std::deque<INPUT_RECORD>* out);
    bool keyboard_flags(const CsiParams& p, const unsigned char* s, size_t len,
                        std::deque<INPUT_RECORD>* out);
    bool primary_attributes(const CsiParams& p, const unsigned char* s, size_t len,
                            std::deque<INPUT_RECORD>* out);
    bool awaited_reply(const CsiParams& p, const unsigned char* s, size_t len,
                       std::deque<INPUT_RECORD>* out);
    // Decodes one item at the start of pending_; returns the bytes used, 0 when more are needed.
    size_t decode_one(const unsigned char* s, size_t n, bool forced, std::deque<INPUT_RECORD>* out);
    size_t decode_csi(const unsigned char* s, size_t n, bool forced, std::deque<INPUT_RECORD>* out);
    size_t decode_ss3(const unsigned char* s, size_t n, bool forced, std::deque<INPUT_RECORD>* out);
    size_t decode_string(const unsigned char* s, size_t n, bool forced);
    size_t decode_text(const unsigned char* s, size_t n, bool forced, DWORD extra_state,
                       std::deque<INPUT_RECORD>* out);
    void decode_pending(bool forced, std::deque<INPUT_RECORD>* out);
    bool holding_reply() const;
    void key(WORD vk, WORD scan, unsigned char ch, DWORD state, KeyEvent ev,
             std::deque<INPUT_RECORD>* out);
    void character(uint32_t cp, DWORD state, KeyEvent ev, std::deque<INPUT_RECORD>* out);
    void kitty_key(uint32_t code, DWORD state, KeyEvent ev, std::deque<INPUT_RECORD>* out);
    void mouse(int b, int x, int y, bool release, std::deque<INPUT_RECORD>* out);
    void capture(const unsigned char* s, size_t n);

    std::string pending_;
    bool keys_elsewhere_ = false;
    bool (*release_taker_)(const INPUT_RECORD&) = nullptr;
    const TerminalCharset* charset_ = nullptr;
    uint32_t pending_since_ = 0;
    uint32_t now_ = 0;
    bool capturing_ = false;
    // Once the layer has asked the terminal something, a reply may still come after its
    // query gave up: strings (OSC, DCS, APC) are then read as replies, never as typed keys.
    bool queried_ = false;
    bool da_seen_ = false;
    std::string captured_;
    std::string primary_attributes_;
    bool kitty_answered_ = false;
    bool held_[256] = {};
    bool focus_lost_ = false;
    DWORD last_state_ = 0;
    uint32_t last_escape_ = 0;
    DWORD buttons_ = 0;
    bool left_was_pressed_ = false;
    uint32_t left_press_time_ = 0;
    int left_press_x_ = -1;
    int left_press_y_ = -1;
};

}  // namespace platform

#endif
