#include "console/terminal.h"

#include <stdio.h>

#include "console/console_host.h"

namespace platform {

bool terminal_write(const char* bytes, size_t n) {
    if (!console::output_is_terminal()) {
        return false;
    }
    fflush(stdout);
    return console::write_all(console::terminal_fd(), bytes, n);
}

bool terminal_query(const std::string& request, int timeout_ms, std::string* reply) {
    if (reply != nullptr) {
        reply->clear();
    }
    if (!console::input_is_terminal() || console::terminal_fd() < 0) {
        return false;
    }
    // The answer must come in without being echoed or held for a line end.
    console::take_input();
    fflush(stdout);
    InputDecoder& dec = console::decoder();
    dec.start_capture();
    std::string out = request + "\x1b[c";
    bool ok = console::write_all(console::terminal_fd(), out.data(), out.size());
    const DWORD start = GetTickCount();
    while (ok && !dec.da_seen()) {
        DWORD spent = GetTickCount() - start;
        if (spent >= static_cast<DWORD>(timeout_ms) || console::input_ended()) {
            break;
        }
        console::pump(timeout_ms - static_cast<int>(spent));
    }
    bool answered = dec.da_seen();
    if (reply != nullptr) {
        *reply = dec.captured();
    }
    dec.stop_capture();
    return answered;
}

bool console_key_state(int vk, bool* down) {
    if (!console::input_is_terminal()) {
        return false;
    }
    static bool asked = false;
    if (!asked) {
        asked = true;
        console::enable_reporting();
        // One round trip tells whether the terminal speaks the keyboard protocol at all.
        std::string ignored;
        terminal_query("\x1b[?u", 200, &ignored);
    }
    console::pump(0);
    if (!console::decoder().kitty_answered()) {
        return false;
    }
    if (down != nullptr) {
        *down = console::decoder().key_down(vk);
    }
    return true;
}

DWORD console_last_control_state() {
    if (console::input_is_terminal()) {
        console::pump(0);
    }
    return console::decoder().last_control_state();
}

DWORD console_last_escape_tick() {
    if (console::input_is_terminal()) {
        console::pump(0);
    }
    return console::decoder().last_escape_time();
}

bool console_reports_modifier_keys() {
    return console::input_is_terminal() && console::decoder().kitty_answered();
}

bool console_focus_reported_lost() {
    return console::input_is_terminal() && console::decoder().focus_lost();
}

bool console_queue_key_record(const INPUT_RECORD& r) {
    if (!console::input_is_terminal()) {
        return false;
    }
    console::queue_record(r);
    return true;
}

void console_keys_from_devices(bool on) {
    if (console::input_is_terminal()) {
        console::decoder().set_keys_elsewhere(on);
    }
}

void console_releases_from(bool (*take)(const INPUT_RECORD& release)) {
    if (console::input_is_terminal()) {
        console::decoder().set_release_taker(take);
    }
}

}  // namespace platform
