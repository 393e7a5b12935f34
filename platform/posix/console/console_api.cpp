// The console operations of kernel32 and the console runtime, on the console host.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/attributes.h"
#include "console/console_host.h"
#include "console/terminal.h"
#include "console/streams.h"
#include "system/cookie_stream.h"
#include "system/handles.h"
#include "win32.h"

// The handle table and the last error, which every area uses.
using namespace platform::system;

namespace platform {
namespace console {
namespace {

// The standard handles: the addresses of these cells, which nothing else can give out.
char std_cells[3];
bool std_closed[3];

int std_index(HANDLE h) {
    for (int i = 0; i < 3; ++i) {
        if (h == static_cast<HANDLE>(&std_cells[i])) {
            return std_closed[i] ? -1 : i;
        }
    }
    return -1;
}

// Closing a standard handle makes it unusable for console calls; the stream behind it stays,
// as the C runtime's stream keeps its own descriptor.
BOOL close_std_handle(HANDLE h) {
    for (int i = 0; i < 3; ++i) {
        if (h == static_cast<HANDLE>(&std_cells[i])) {
            std_closed[i] = true;
            return TRUE;
        }
    }
    return fail_with(ERROR_INVALID_HANDLE);
}

// The terminal an output handle writes to, or -1 when it is no console.
int output_terminal(HANDLE h) {
    int i = std_index(h);
    if (i == 1) {
        return output_is_terminal() ? STDOUT_FILENO : -1;
    }
    if (i == 2) {
        return isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;
    }
    return -1;
}

bool counts_as_key_hit(const INPUT_RECORD& r) {
    if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) {
        return false;
    }
    if (r.Event.KeyEvent.uChar.AsciiChar != 0) {
        return true;
    }
    WORD vk = r.Event.KeyEvent.wVirtualKeyCode;
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
           vk == VK_CLEAR || (vk >= VK_F1 && vk <= VK_F12);
}

bool console_input(HANDLE h) {
    if (std_index(h) != 0 || !input_is_terminal()) {
        return false;
    }
    take_input();
    enable_reporting();
    return true;
}

// What a read of input records checks first, once the count read is set to none yet: both
// pointers are given and the handle is the console's input. False, last error set, when not.
// Where key records come from, settled once before the first read (see terminal.h). Here, in
// the object of the record reads, so that programs that read no records carry none of it.
void (*first_read_hook)() = nullptr;
bool first_read_done = false;

void before_records_read() {
    if (!first_read_done && first_read_hook != nullptr) {
        first_read_done = true;
        first_read_hook();
    }
}

bool start_records_read(HANDLE h, PINPUT_RECORD buffer, LPDWORD read) {
    if (read != nullptr) {
        *read = 0;
    }
    if (buffer == nullptr || read == nullptr) {
        fail_with(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!console_input(h)) {
        fail_with(ERROR_INVALID_HANDLE);
        return false;
    }
    before_records_read();
    return true;
}

}  // namespace

void register_std_handles() {
    for (char& cell : std_cells) {
        register_handle(static_cast<HANDLE>(&cell), close_std_handle);
    }
}

}  // namespace console

void console_before_first_read(void (*hook)()) {
    console::first_read_hook = hook;
}

}  // namespace platform

using namespace platform::console;

extern "C" HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    switch (nStdHandle) {
        case STD_INPUT_HANDLE:
            return static_cast<HANDLE>(&std_cells[0]);
        case STD_OUTPUT_HANDLE:
            return static_cast<HANDLE>(&std_cells[1]);
        case STD_ERROR_HANDLE:
            return static_cast<HANDLE>(&std_cells[2]);
        default:
            platform::system::fail_with(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE h, WORD attributes) {
    int fd = output_terminal(h);
    if (fd < 0) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    fflush(stdout);
    std::string sgr = platform::sgr_for_attribute(attributes);
    remember_attribute_sequence(sgr.data(), sgr.size(), (attributes & 0xFFFF) == 0x07);
    return write_all(fd, sgr.data(), sgr.size()) ? TRUE : platform::system::fail_with_errno(errno);
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE h, COORD pos) {
    int fd = output_terminal(h);
    if (fd < 0) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    if (pos.X < 0 || pos.Y < 0) {
        return platform::system::fail_with(ERROR_INVALID_PARAMETER);
    }
    fflush(stdout);
    std::string cup = platform::cup_for_position(pos);
    return write_all(fd, cup.data(), cup.size()) ? TRUE : platform::system::fail_with_errno(errno);
}

extern "C" BOOL WINAPI ReadConsoleInputA(HANDLE h, PINPUT_RECORD buffer, DWORD length,
                                         LPDWORD read) {
    if (!start_records_read(h, buffer, read)) {
        return FALSE;
    }
    if (length == 0) {
        return TRUE;
    }
    fflush(stdout);
    auto& q = queue();
    while (q.empty()) {
        if (input_ended()) {
            return platform::system::fail_with(ERROR_BROKEN_PIPE);
        }
        pump(-1);
    }
    DWORD n = 0;
    while (n < length && !q.empty()) {
        buffer[n++] = q.front();
        q.pop_front();
    }
    *read = n;
    return TRUE;
}

extern "C" BOOL WINAPI PeekConsoleInputA(HANDLE h, PINPUT_RECORD buffer, DWORD length,
                                         LPDWORD read) {
    if (!start_records_read(h, buffer, read)) {
        return FALSE;
    }
    pump(0);
    auto& q = queue();
    DWORD n = 0;
    while (n < length && n < q.size()) {
        buffer[n] = q[n];
        ++n;
    }
    *read = n;
    return TRUE;
}

extern "C" BOOL WINAPI GetNumberOfConsoleInputEvents(HANDLE h, LPDWORD count) {
    if (count == nullptr) {
        return platform::system::fail_with(ERROR_INVALID_PARAMETER);
    }
    *count = 0;
    if (!console_input(h)) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    pump(0);
    *count = static_cast<DWORD>(queue().size());
    return TRUE;
}

extern "C" int key_hit(void) {
    if (!input_is_terminal()) {
        return piped_input_ready() ? 1 : 0;
    }
    take_input();
    pump(0);
    if (input_ended() || input_end_typed()) {
        return 1;  // so that loops polling it can end, and their read then meets the end
    }
    for (const INPUT_RECORD& r : queue()) {
        if (counts_as_key_hit(r)) {
            return 1;
        }
    }
    return 0;
}

extern "C" void discard_pending_input(void) {
    platform::system::purge_stream(stdin);
    discard_line_rest();
}
