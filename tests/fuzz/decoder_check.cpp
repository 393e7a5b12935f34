/*
 * Runs one input through three separate decoders: all at once, in random pieces at a single
 * moment, and in pieces with pauses. The first run's records must be well formed, and the second
 * run must produce the same ones. The third must be well formed too and leave nothing waiting past
 * its time. The cuts and pauses come from draws seeded by the input, and time is a plain number
 * passed in, so a failure replays exactly.
 */
#include <stdio.h>

#include <deque>
#include <string>

#include "checks.h"
#include "console/input_decoder.h"

namespace {

using Records = std::deque<INPUT_RECORD>;

std::string describe(size_t i, const char* what) {
    char buf[96];
    snprintf(buf, sizeof buf, "record %zu: %s", i, what);
    return buf;
}

// Returns the first broken rule, or an empty string when all records keep them. Zero records count
// as well formed.
std::string well_formed(const Records& records) {
    for (size_t i = 0; i < records.size(); ++i) {
        const INPUT_RECORD& r = records[i];
        switch (r.EventType) {
            case KEY_EVENT: {
                const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
                if (k.bKeyDown != 0 && k.bKeyDown != 1) {
                    return describe(i, "key down is neither 0 nor 1");
                }
                if (k.wRepeatCount == 0) {
                    return describe(i, "key with a repeat count of 0");
                }
                if (k.wVirtualKeyCode > 0xFF) {
                    return describe(i, "virtual key past 255");
                }
                // The control key state has nine defined flags, 0x001 to 0x100, which together
                // make 0x1FF.
                if ((k.dwControlKeyState & ~0x1FFu) != 0) {
                    return describe(i, "key with unknown control key state bits");
                }
                break;
            }
            case MOUSE_EVENT: {
                const MOUSE_EVENT_RECORD& m = r.Event.MouseEvent;
                if (m.dwMousePosition.X < 0 || m.dwMousePosition.Y < 0) {
                    return describe(i, "mouse at a negative cell");
                }
                // Moved, double click, wheel and horizontal wheel are the four defined flags, 1,
                // 2, 4 and 8.
                if ((m.dwEventFlags & ~0xFu) != 0) {
                    return describe(i, "mouse with unknown event flags");
                }
                // In a wheel event the high word of the button state carries the wheel's distance,
                // so the limit of five button bits applies to the other mouse events only.
                bool wheeled = (m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0;
                if (!wheeled && (m.dwButtonState & ~0x1Fu) != 0) {
                    return describe(i, "mouse with unknown button bits");
                }
                if ((m.dwControlKeyState & ~0x1FFu) != 0) {
                    return describe(i, "mouse with unknown control key state bits");
                }
                break;
            }
            case FOCUS_EVENT:
                if (r.Event.FocusEvent.bSetFocus != 0 && r.Event.FocusEvent.bSetFocus != 1) {
                    return describe(i, "focus is neither 0 nor 1");
                }
                break;
            case WINDOW_BUFFER_SIZE_EVENT:
            case MENU_EVENT:
                break;
            default:
                return describe(i, "unknown event type");
        }
    }
    return {};
}

// Compares field by field, since a record's padding and the unused part of its union may differ
// between equal events. For types other than key, mouse and focus, having the same type is enough.
bool same_record(const INPUT_RECORD& a, const INPUT_RECORD& b) {
    if (a.EventType != b.EventType) {
        return false;
    }
    switch (a.EventType) {
        case KEY_EVENT: {
            const KEY_EVENT_RECORD &x = a.Event.KeyEvent, &y = b.Event.KeyEvent;
            return x.bKeyDown == y.bKeyDown && x.wRepeatCount == y.wRepeatCount &&
                   x.wVirtualKeyCode == y.wVirtualKeyCode &&
                   x.wVirtualScanCode == y.wVirtualScanCode &&
                   x.uChar.UnicodeChar == y.uChar.UnicodeChar &&
                   x.dwControlKeyState == y.dwControlKeyState;
        }
        case MOUSE_EVENT: {
            const MOUSE_EVENT_RECORD &x = a.Event.MouseEvent, &y = b.Event.MouseEvent;
            return x.dwMousePosition.X == y.dwMousePosition.X &&
                   x.dwMousePosition.Y == y.dwMousePosition.Y &&
                   x.dwButtonState == y.dwButtonState &&
                   x.dwControlKeyState == y.dwControlKeyState && x.dwEventFlags == y.dwEventFlags;
        }
        case FOCUS_EVENT:
            return a.Event.FocusEvent.bSetFocus == b.Event.FocusEvent.bSetFocus;
        default:
            return true;
    }
}

std::string compare(const Records& whole, const Records& split) {
    // The shared prefix is compared before the counts, so the first differing record is named.
    // With 3 records against 5, the first three are compared and only then is the difference in
    // number reported.
    size_t n = whole.size() < split.size() ? whole.size() : split.size();
    for (size_t i = 0; i < n; ++i) {
        if (!same_record(whole[i], split[i])) {
            return describe(i, "differs when the bytes arrive in pieces");
        }
    }
    if (whole.size() != split.size()) {
        char buf[96];
        snprintf(buf, sizeof buf, "%zu records in one read, %zu in pieces", whole.size(),
                 split.size());
        return buf;
    }
    return {};
}

}  // namespace

std::string check_decoder(const uint8_t* data, size_t size) {
    Draws draws(seed_of(data, size));
    // The first eight bytes serve only as the seed. An input of eight bytes or fewer therefore
    // leaves n at 0 and the decoders get no bytes.
    const char* bytes = reinterpret_cast<const char*>(size > 8 ? data + 8 : data);
    size_t n = size > 8 ? size - 8 : 0;
    const uint32_t start = 1000;

    // All the bytes at once, then the end of input.
    platform::InputDecoder whole;
    Records one;
    whole.feed(bytes, n, start, &one);
    // End of input must release whatever is held back, such as an unfinished sequence. From then
    // on wait_left has to answer -1, meaning nothing waits.
    whole.flush(start, &one);
    if (whole.wait_left(start) != -1) {
        return "something still waits after the end of input";
    }
    std::string fault = well_formed(one);
    if (!fault.empty()) {
        return "in one read, " + fault;
    }

    // The same bytes in pieces within the same moment: a sequence split between reads is
    // still one sequence.
    platform::InputDecoder pieces;
    Records split;
    for (size_t pos = 0; pos < n;) {
        // Pieces are 1 to 16 bytes long and never run past the end: with 5 bytes left the draw is
        // 0 to 4 and the length 1 to 5. The minimum of 1 keeps the loop moving.
        size_t len = 1 + draws.below(n - pos < 16 ? n - pos : 16);
        pieces.feed(bytes + pos, len, start, &split);
        int left = pieces.wait_left(start);
        if (left > static_cast<int>(platform::escape_wait_ms)) {
            return "a wait longer than the escape wait";
        }
        pos += len;
    }
    pieces.flush(start, &split);
    fault = compare(one, split);
    if (!fault.empty()) {
        return fault;
    }

    // In pieces with pauses between them, the way a person types: whatever waits is resolved
    // once its time is up, so no read waits without end.
    platform::InputDecoder paced;
    Records timed;
    uint32_t now = start;
    for (size_t pos = 0; pos < n;) {
        size_t len = 1 + draws.below(n - pos < 16 ? n - pos : 16);
        paced.feed(bytes + pos, len, now, &timed);
        pos += len;
        // The pause is anything from 0 to just under twice the escape wait, so some pauses end
        // before a waiting sequence expires and others outlast it.
        now += static_cast<uint32_t>(draws.below(2 * platform::escape_wait_ms));
        int left = paced.wait_left(now);
        if (left > static_cast<int>(platform::escape_wait_ms)) {
            return "a wait longer than the escape wait";
        }
        // Only a wait that has run out is expired; with time still left, the sequence stays open
        // for the next piece.
        if (left == 0) {
            paced.expire(now, &timed);
            if (paced.wait_left(now) != -1) {
                return "a sequence still waits after its time was up";
            }
        }
    }
    int left = paced.wait_left(now);
    if (left >= 0) {
        // Moves the clock exactly to the deadline, where expire must already resolve what is left.
        now += static_cast<uint32_t>(left);
        paced.expire(now, &timed);
        if (paced.wait_left(now) != -1) {
            return "a sequence still waits after its time was up";
        }
    }
    // These records are not compared with the first run's, because a long enough pause may rightly
    // break one sequence into separate keys.
    fault = well_formed(timed);
    if (!fault.empty()) {
        return "with pauses, " + fault;
    }
    return {};
}
