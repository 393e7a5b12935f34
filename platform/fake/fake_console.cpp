// The fake console: stdout logged call by call, stdin served one line per read from the
// scripted input, key_hit and the console operations recorded.
#include <cstring>

#include "fake.h"
#include "system/cookie_stream.h"

namespace fake {
void clear_core();
void clear_system();
void reset_serial();
void reset_gdi();

std::deque<INPUT_RECORD> input_records;
std::string console_title;

namespace {
// The scripted input and the index of its next unserved byte; read_in advances the index, and
// set_input replaces the text and starts again at 0.
std::string typed;
size_t typed_pos = 0;
// The process's own streams while the fake ones are in place. A non-null saved_stdout is also the
// mark by which restore() knows there is something to undo.
FILE* saved_stdin = nullptr;
FILE* saved_stdout = nullptr;

ssize_t write_out(const char* buf, size_t size) {
    record("stdout", {}, std::string(buf, size));
    return static_cast<ssize_t>(size);
}

// Like a console in line mode, one read hands out at most one line.
ssize_t read_in(char* buf, size_t size) {
    // With "ab\ncd" typed, successive reads give "ab\n", "cd" and then 0 bytes, which stdio takes
    // as end of input. A line longer than size continues in the next read, and the empty read is
    // logged too.
    size_t n = 0;
    while (n < size && typed_pos < typed.size()) {
        char c = typed[typed_pos++];
        buf[n++] = c;
        if (c == '\n') {
            break;
        }
    }
    record("stdin_read", {static_cast<long long>(n)}, std::string(buf, n));
    return static_cast<ssize_t>(n);
}
}  // namespace

void set_input(const std::string& text) {
    typed = text;
    typed_pos = 0;
}

void reset() {
    // Goes first: if a fake pair is still installed, it is closed here. Otherwise the saving below
    // would store the fake streams as the process's own and lose the real ones.
    restore();
    clear_core();
    clear_system();
    reset_serial();
    reset_gdi();
    input_records.clear();
    console_title.clear();
    typed.clear();
    typed_pos = 0;
    fflush(stdout);
    saved_stdout = stdout;
    saved_stdin = stdin;
    stdout = platform::system::open_writing_stream<write_out>();
    // Unbuffered, so text reaches the log when it is printed and keeps its place among the other
    // recorded calls. With a buffer, a cursor move could be logged ahead of text printed before
    // it.
    setvbuf(stdout, nullptr, _IONBF, 0);
    stdin = platform::system::open_reading_stream<read_in>();
}

void restore() {
    if (saved_stdout != nullptr) {
        // stdout and stdin still name the fake streams here, so they must be closed before the
        // saved pointers go back. Clearing the saved pointers afterwards makes a second call do
        // nothing.
        fclose(stdout);
        fclose(stdin);
        stdout = saved_stdout;
        stdin = saved_stdin;
        saved_stdout = nullptr;
        saved_stdin = nullptr;
    }
}

}  // namespace fake

using fake::next_result;
using fake::record;

// Standard handles in the fake are small recognisable numbers: 10 input, 11 output, 12 error.
extern "C" HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    record("GetStdHandle", {static_cast<long long>(nStdHandle)});
    // The standard handle codes are negative numbers held in a DWORD, so unsigned subtraction
    // recovers the small number: STD_OUTPUT_HANDLE, 0xFFFFFFF5, gives 11. Codes outside 10 to 12
    // get the invalid handle.
    DWORD code = static_cast<DWORD>(0) - nStdHandle;
    if (code < 10 || code > 12) {
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(code));
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE h, WORD attributes) {
    record("SetConsoleTextAttribute", {fake::handle_value(h), attributes});
    return static_cast<BOOL>(next_result("SetConsoleTextAttribute", TRUE));
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE h, COORD pos) {
    record("SetConsoleCursorPosition", {fake::handle_value(h), pos.X, pos.Y});
    return static_cast<BOOL>(next_result("SetConsoleCursorPosition", TRUE));
}

// Takes the oldest scripted record; with none left it delivers nothing and returns at once.
extern "C" BOOL WINAPI ReadConsoleInputA(HANDLE h, PINPUT_RECORD buffer, DWORD length,
                                         LPDWORD read) {
    record("ReadConsoleInputA", {fake::handle_value(h), static_cast<long long>(length)});
    DWORD n = 0;
    while (n < length && !fake::input_records.empty()) {
        buffer[n++] = fake::input_records.front();
        fake::input_records.pop_front();
    }
    if (read != nullptr) {
        *read = n;
    }
    // The scripted result is independent of the delivery: a queued FALSE still removes the records
    // and reports their count.
    return static_cast<BOOL>(next_result("ReadConsoleInputA", TRUE));
}

extern "C" BOOL WINAPI PeekConsoleInputA(HANDLE h, PINPUT_RECORD buffer, DWORD length,
                                         LPDWORD read) {
    record("PeekConsoleInputA", {fake::handle_value(h), static_cast<long long>(length)});
    DWORD n = 0;
    // Copies without removing, so a later read delivers the same records.
    while (n < length && n < fake::input_records.size()) {
        buffer[n] = fake::input_records[n];
        ++n;
    }
    if (read != nullptr) {
        *read = n;
    }
    return TRUE;
}

extern "C" BOOL WINAPI GetNumberOfConsoleInputEvents(HANDLE h, LPDWORD count) {
    record("GetNumberOfConsoleInputEvents", {fake::handle_value(h)});
    if (count != nullptr) {
        *count = static_cast<DWORD>(fake::input_records.size());
    }
    return TRUE;
}

extern "C" DWORD WINAPI GetConsoleTitleA(LPSTR title, DWORD size) {
    record("GetConsoleTitleA", {static_cast<long long>(size)});
    if (size == 0 || title == nullptr) {
        return 0;
    }
    // One byte is kept for the terminator, and the cut length is returned: "hello" with size 3
    // gives "he" and 2.
    size_t n = std::min<size_t>(fake::console_title.size(), size - 1);
    std::memcpy(title, fake::console_title.data(), n);
    title[n] = '\0';
    return static_cast<DWORD>(n);
}

extern "C" BOOL WINAPI SetConsoleTitleA(LPCSTR title) {
    record("SetConsoleTitleA", {}, title != nullptr ? title : "");
    fake::console_title = title != nullptr ? title : "";
    return TRUE;
}

// Scripted answers first; with none queued, a key is there (as at the end of input).
extern "C" int key_hit(void) {
    // Taken before recording, so that the log entry carries the answer given. The fallback of 1
    // also ends a loop that waits for a key when a test has queued nothing.
    int r = static_cast<int>(next_result("key_hit", 1));
    record("key_hit", {r});
    return r;
}

extern "C" void discard_pending_input(void) {
    record("discard_pending_input");
    // Works on the stream only: typed and its position are not reset here.
    platform::system::purge_stream(stdin);
}
