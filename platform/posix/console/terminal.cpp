#include "console/terminal.h"

#include <stdio.h>

#include "console/console_host.h"
#include "system/pauses.h"

namespace platform {

bool terminal_write(const char* bytes, size_t n) {
    if (!console::output_is_terminal()) {
        return false;
    }
    fflush(stdout);
    return console::write_all(console::terminal_fd(), bytes, n);
}

namespace {

enum class Stage { idle, harmless, graphics, done };

// A batch waits at most this long for its fence; a terminal that answers nothing costs it once.
const DWORD batch_wait_ms = 300;

struct Probe {
    Stage stage = Stage::idle;
    DWORD sent_at = 0;
    TerminalReport report;
};
Probe probe;

bool send_batch(const std::string& queries) {
    console::take_input();
    fflush(stdout);
    console::decoder().start_capture();
    std::string out = queries + "\x1b[c";
    probe.sent_at = GetTickCount();
    return console::write_all(console::terminal_fd(), out.data(), out.size());
}

// Takes in what the terminal sends until the batch's fence came, `until` (GetTickCount's
// clock) or the batch's own limit, whichever is first; true once the fence came.
bool collect(DWORD until) {
    InputDecoder& dec = console::decoder();
    while (!dec.da_seen() && !console::input_ended()) {
        DWORD now = GetTickCount();
        DWORD limit = probe.sent_at + batch_wait_ms;
        if (static_cast<int32_t>(until - limit) > 0) {
            until = limit;
        }
        int left = static_cast<int32_t>(until - now);
        if (left <= 0) {
            console::pump(0);  // what has come already
            break;
        }
        console::pump(left);
    }
    return dec.da_seen();
}

// Moves the probe on as far as it gets by `until`, or only past the harmless queries' answers.
void advance(DWORD until, bool answers_only = false) {
    while (probe.stage == Stage::harmless || (probe.stage == Stage::graphics && !answers_only)) {
        // Only a probe under way has a console host, and so a decoder, behind it.
        InputDecoder& dec = console::decoder();
        if (!collect(until)) {
            if (GetTickCount() - probe.sent_at >= batch_wait_ms || console::input_ended()) {
                dec.stop_capture();  // no fence in time: what it said is not to be trusted
                probe.stage = Stage::done;
            }
            return;
        }
        if (probe.stage == Stage::harmless) {
            probe.report = read_report(dec.captured(), dec.primary_attributes());
            probe.report.asked = true;
            dec.stop_capture();
            probe.stage = Stage::done;
            if (parses_control_strings(probe.report) && !multiplexer_environment() &&
                !multiplexer_answers(probe.report)) {
                probe.report.graphics_asked = true;
                probe.stage = send_batch(graphics_query) ? Stage::graphics : Stage::done;
            }
        } else {
            probe.report.kitty_graphics = kitty_graphics_in(dec.captured());
            dec.stop_capture();
            probe.stage = Stage::done;
        }
    }
}

void advance_while_pausing(unsigned long end_tick) {
    advance(static_cast<DWORD>(end_tick));
}

void finish_probe() {
    if (probe.stage == Stage::harmless || probe.stage == Stage::graphics) {
        advance(GetTickCount() + 2 * batch_wait_ms);
    }
}

}  // namespace

void terminal_report_begin() {
    if (probe.stage != Stage::idle) {
        return;
    }
    probe.stage = Stage::done;
    // Inside a multiplexer nothing is asked: its pane shows no graphics of ours.
    if (!console::input_is_terminal() || console::terminal_fd() < 0 || multiplexer_environment()) {
        return;
    }
    if (send_batch(harmless_queries)) {
        probe.stage = Stage::harmless;
        probe.report.asked = true;
        system::during_pauses(advance_while_pausing);
    } else {
        console::decoder().stop_capture();
    }
}

const TerminalReport& terminal_report() {
    terminal_report_begin();
    finish_probe();
    return probe.report;
}

const TerminalReport& terminal_answers() {
    terminal_report_begin();
    if (probe.stage == Stage::harmless) {
        advance(GetTickCount() + 2 * batch_wait_ms, true);
    }
    return probe.report;
}

bool terminal_in_multiplexer() {
    if (multiplexer_environment()) {
        return true;
    }
    advance(GetTickCount());
    return multiplexer_answers(probe.report);
}

bool terminal_query(const std::string& request, int timeout_ms, std::string* reply) {
    finish_probe();  // one capture at a time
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
        // Set before the query, so a silent terminal costs the 200 ms wait only once.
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
