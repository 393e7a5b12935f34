#include <stdio.h>

#include <string>
#include <vector>

#include "checks.h"
#include "fake.h"
#include "fake_serial.h"
#include "portchat.h"

namespace {

const char* const peer = "COM2";
const WORD peer_attribute = 0x18;
const WORD text_attribute = 0x08;

// What a stream holds: each NUL ends a message; a text that reaches the limit without one
// is shown as soon as it has, and a NUL right after it is its end, not an empty message.
// Bytes after the last NUL are a message still arriving.
std::vector<std::string> messages_in(const std::string& stream, std::string* unfinished) {
    std::vector<std::string> out;
    std::string text;
    bool cut = false;
    for (char c : stream) {
        if (c == '\0') {
            if (!text.empty() || !cut) {
                out.push_back(text);
            }
            text.clear();
            cut = false;
            continue;
        }
        text.push_back(c);
        cut = text.size() == MESSAGE_LIMIT;
        if (cut) {
            out.push_back(text);
            text.clear();
        }
    }
    *unfinished = text;
    return out;
}

// The messages as the console shows them: the peer's label in its attribute, then a colon
// and the text in the text attribute. Anything else written is a fault.
std::string shown_messages(std::vector<std::string>* out) {
    enum { none, label, text } part = none;
    std::string current;
    auto finish = [&]() -> std::string {
        if (part == label) {
            return "a label without its text";
        }
        if (part == text) {
            if (current.empty() || current[0] != ':') {
                return "a text that does not start with a colon";
            }
            out->push_back(current.substr(1));
        }
        current.clear();
        return {};
    };
    for (const fake::Call& call : fake::calls()) {
        if (call.name == "SetConsoleTextAttribute") {
            if (call.args.size() < 2) {
                return "an attribute call without its attribute";
            }
            if (call.args[1] == peer_attribute) {
                std::string fault = finish();
                if (!fault.empty()) {
                    return fault;
                }
                part = label;
            } else if (call.args[1] == text_attribute) {
                if (part != label || current != peer) {
                    return "the text attribute without the peer's label before it";
                }
                current.clear();
                part = text;
            } else {
                return "an attribute the receiver does not use";
            }
        } else if (call.name == "stdout") {
            if (part == none) {
                return "text written outside a message";
            }
            current += call.data;
        }
    }
    return finish();
}

}  // namespace

std::string check_receiver(const uint8_t* data, size_t size) {
    Draws draws(seed_of(data, size));
    std::string stream(reinterpret_cast<const char*>(size > 8 ? data + 8 : data),
                       size > 8 ? size - 8 : 0);
    std::string unfinished;
    std::vector<std::string> expected = messages_in(stream, &unfinished);

    fake::reset();
    fake::reset_serial();
    pending_message pending;
    pending.length = 0;
    pending.shown_early = 0;
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string fault;
    // Reads as the chat makes them: up to its read size each, an empty one now and then.
    for (size_t pos = 0; pos <= stream.size();) {
        size_t len = draws.below(CHAT_READ_SIZE + 1);
        if (len > stream.size() - pos) {
            len = stream.size() - pos;
        }
        receive_bytes(console, peer, &pending, stream.data() + pos, static_cast<DWORD>(len));
        if (pending.length > MESSAGE_LIMIT) {
            fault = "more bytes waiting than the limit";
            break;
        }
        pos += len;
        if (pos == stream.size()) {
            break;
        }
    }
    std::vector<std::string> shown;
    if (fault.empty()) {
        fault = shown_messages(&shown);
    }
    fake::restore();
    if (!fault.empty()) {
        return fault;
    }
    if (shown.size() != expected.size()) {
        char buf[96];
        snprintf(buf, sizeof buf, "%zu messages shown, the stream holds %zu", shown.size(),
                 expected.size());
        return buf;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != expected[i]) {
            char buf[64];
            snprintf(buf, sizeof buf, "message %zu shown wrong", i);
            return buf;
        }
    }
    if (std::string(pending.text, pending.length) != unfinished) {
        return "the unfinished message is not what waits";
    }
    return {};
}
