// The call log and the scripts of the recording fake.
#include <map>

#include "fake.h"

namespace fake {
namespace {
// Calls are kept in one log in the order they were recorded, and scripted results wait in a
// first-in, first-out queue under each name. A fake operation records itself, then asks
// next_result with the answer it would give unscripted. Tests read the log back whole, by name or
// as joined output text.
std::vector<Call> log_calls;
std::map<std::string, std::deque<long long>> scripts;
}  // namespace

void clear_core() {
    log_calls.clear();
    scripts.clear();
}

// Scripts still waiting survive this, so a test can drop its setup calls and keep the results it
// queued.
void forget_calls() {
    log_calls.clear();
}

long long handle_value(const void* h) {
    return static_cast<long long>(reinterpret_cast<intptr_t>(h));
}

void record(const std::string& name, std::vector<long long> args, std::string data) {
    log_calls.push_back(Call{name, std::move(args), std::move(data)});
}

// This is the live log, not a copy: a later record can invalidate references into it.
const std::vector<Call>& calls() {
    return log_calls;
}

std::vector<std::string> names(const std::vector<std::string>& only) {
    std::vector<std::string> out;
    for (const Call& c : log_calls) {
        bool wanted = only.empty();
        for (const std::string& n : only) {
            wanted = wanted || n == c.name;
        }
        if (wanted) {
            out.push_back(c.name);
        }
    }
    return out;
}

std::vector<Call> calls_named(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : log_calls) {
        if (c.name == name) {
            out.push_back(c);
        }
    }
    return out;
}

std::string output() {
    std::string out;
    for (const Call& c : log_calls) {
        if (c.name == "stdout") {
            out += c.data;
        }
    }
    return out;
}

void script(const std::string& name, long long result) {
    scripts[name].push_back(result);
}

// A result is used up when taken: after script("Ellipse", 0), the first call gets 0 and the next
// its fallback.
long long next_result(const std::string& name, long long fallback) {
    auto it = scripts.find(name);
    if (it == scripts.end() || it->second.empty()) {
        return fallback;
    }
    long long r = it->second.front();
    it->second.pop_front();
    return r;
}

}  // namespace fake
