// The recording fake of the platform's operations, for unit tests.
// Every operation appends a Call to the log in order; results come from scripts that a test
// queues per operation name, and otherwise from each operation's documented default.
#ifndef PLATFORM_FAKE_H
#define PLATFORM_FAKE_H

#include <deque>
#include <string>
#include <vector>

#include "win32.h"

namespace fake {

struct Call {
    std::string name;
    std::vector<long long> args;
    std::string data;  // text written or read, a title, a window's class name...
};

// Clears the log, the scripts and every area's scripted state (console, system, serial,
// windows and GDI objects, keys), and puts a fake console behind stdin and stdout: output is
// logged as "stdout" calls, input is served from `input`.
void reset();
// Clears the call log only: scripts and every area's state stay as they are.
void forget_calls();
// Gives the process its own stdin and stdout back.
void restore();

void record(const std::string& name, std::vector<long long> args = {}, std::string data = {});
const std::vector<Call>& calls();
// A handle as the log records it: its value as a number.
long long handle_value(const void* h);
// The logged calls' names in order, optionally only those in `only`.
std::vector<std::string> names(const std::vector<std::string>& only = {});
// The calls with this name.
std::vector<Call> calls_named(const std::string& name);
// Everything written to stdout, in one string.
std::string output();

// Queues the next result of an operation; each call of it takes one, oldest first.
void script(const std::string& name, long long result);
// The next scripted result of `name`, or `fallback` when none is queued.
long long next_result(const std::string& name, long long fallback);

// The console's typed input: what standard input reads, one line per read; end of input
// once it is used up.
void set_input(const std::string& text);
// Console input records for ReadConsoleInputA, oldest first.
extern std::deque<INPUT_RECORD> input_records;
// The console title that GetConsoleTitleA reports and SetConsoleTitleA changes.
extern std::string console_title;

// Scripted system state.
extern DWORD tick_count;
extern DWORD process_id;
extern DWORD platform_id;
extern bool version_fails;

// The processor query_processor_id stands for: PROCESSOR_ID_CPUID (the default) answers each
// leaf with the registers scripted for it (zeros for any other), PROCESSOR_ID_MIDR gives
// processor_midr, PROCESSOR_ID_MVENDORID processor_mvendorid, PROCESSOR_ID_NONE nothing.
extern int processor_source;
extern uint64_t processor_midr;
extern uint64_t processor_mvendorid;
void script_cpuid_leaf(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx,
                       uint32_t edx);

}  // namespace fake

#endif
