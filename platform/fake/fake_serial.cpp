// The fake's serial operations: each call recorded with its arguments; results, settings
// and received bytes come from what the test scripted.
#include <algorithm>
#include <cstring>

#include "fake.h"
#include "fake_serial.h"

namespace fake {
// One port is simulated through shared settings, time-outs and a queue of incoming chunks, which
// tests may set directly. Operations take their result from a script if one waits, and otherwise
// succeed only for port_handle. Settings and time-outs are copied in or out only on success, so a
// scripted failure leaves both sides as they were. ReadFile eats into the queue, while WriteFile
// keeps its bytes only in the call log.
HANDLE const port_handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5C0));
DCB comm_state;
COMMTIMEOUTS comm_timeouts;
std::deque<std::string> received;

void reset_serial() {
    // Zeroing first gives every field not named below a known value, whatever an earlier test
    // stored.
    std::memset(&comm_state, 0, sizeof comm_state);
    comm_state.DCBlength = sizeof(DCB);
    comm_state.BaudRate = 19200;
    comm_state.fBinary = 1;
    comm_state.ByteSize = 8;
    comm_state.Parity = NOPARITY;
    comm_state.StopBits = ONESTOPBIT;
    comm_state.XonChar = 0x11;
    comm_state.XoffChar = 0x13;
    std::memset(&comm_timeouts, 0, sizeof comm_timeouts);
    received.clear();
}
}  // namespace fake

namespace {
bool is_port(HANDLE h) {
    return h == fake::port_handle;
}
// A scripted result wins for any handle, so a test can fail the real port or let a foreign handle
// succeed.
BOOL result_of(const char* name, HANDLE h) {
    return static_cast<BOOL>(fake::next_result(name, is_port(h) ? TRUE : FALSE));
}
}  // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                     HANDLE templ) {
    fake::record("CreateFileA",
                 {static_cast<long long>(access), static_cast<long long>(share),
                  security == nullptr ? 0 : 1, static_cast<long long>(creation),
                  static_cast<long long>(flags), fake::handle_value(templ)},
                 name != nullptr ? name : "");
    long long h = fake::next_result("CreateFileA", fake::handle_value(fake::port_handle));
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}

extern "C" BOOL WINAPI GetCommState(HANDLE h, LPDCB dcb) {
    fake::record("GetCommState", {fake::handle_value(h)});
    BOOL ok = result_of("GetCommState", h);
    if (ok) {
        // The caller's own DCBlength is put back after the copy, so the stored one never replaces
        // it.
        DWORD length = dcb->DCBlength;
        *dcb = fake::comm_state;
        dcb->DCBlength = length;
    }
    return ok;
}

extern "C" BOOL WINAPI SetCommState(HANDLE h, LPDCB dcb) {
    // The settings are read for the log before the result is known, so dcb must be valid even for
    // a call scripted to fail; the log then shows what was attempted.
    fake::record("SetCommState", {fake::handle_value(h), static_cast<long long>(dcb->BaudRate),
                                  dcb->ByteSize, dcb->Parity, dcb->StopBits});
    BOOL ok = result_of("SetCommState", h);
    if (ok) {
        fake::comm_state = *dcb;
    }
    return ok;
}

extern "C" BOOL WINAPI SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
    fake::record("SetCommTimeouts", {fake::handle_value(h), t->ReadIntervalTimeout,
                                     t->ReadTotalTimeoutMultiplier, t->ReadTotalTimeoutConstant,
                                     t->WriteTotalTimeoutMultiplier, t->WriteTotalTimeoutConstant});
    BOOL ok = result_of("SetCommTimeouts", h);
    if (ok) {
        fake::comm_timeouts = *t;
    }
    return ok;
}

extern "C" BOOL WINAPI GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
    fake::record("GetCommTimeouts", {fake::handle_value(h)});
    BOOL ok = result_of("GetCommTimeouts", h);
    if (ok) {
        *t = fake::comm_timeouts;
    }
    return ok;
}

extern "C" BOOL WINAPI PurgeComm(HANDLE h, DWORD flags) {
    fake::record("PurgeComm", {fake::handle_value(h), static_cast<long long>(flags)});
    return result_of("PurgeComm", h);
}

extern "C" BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD delivered,
                                LPOVERLAPPED overlapped) {
    // Cleared first, so a failed or empty read reports 0 bytes.
    if (delivered != nullptr) {
        *delivered = 0;
    }
    std::string bytes;
    BOOL ok = result_of("ReadFile", h);
    // Success alone delivers nothing: a foreign handle scripted to succeed leaves the queue
    // untouched, as does a failed read of the port.
    if (ok && is_port(h) && !fake::received.empty()) {
        std::string& front = fake::received.front();
        // A read does not join chunks. With "hello" queued and 3 asked for, this read gives "hel"
        // and leaves "lo" for the next, even if that one asks for more.
        bytes = front.substr(0, count);
        front.erase(0, bytes.size());
        // An empty chunk is also removed here, so queuing one makes a single read succeed with 0
        // bytes before later data.
        if (front.empty()) {
            fake::received.pop_front();
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        if (delivered != nullptr) {
            *delivered = static_cast<DWORD>(bytes.size());
        }
    }
    // Logged last, because the entry carries the bytes actually delivered.
    fake::record(
        "ReadFile",
        {fake::handle_value(h), static_cast<long long>(count), overlapped == nullptr ? 0 : 1},
        bytes);
    return ok;
}

extern "C" BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD taken,
                                 LPOVERLAPPED overlapped) {
    fake::record(
        "WriteFile",
        {fake::handle_value(h), static_cast<long long>(count), overlapped == nullptr ? 0 : 1},
        std::string(static_cast<const char*>(buffer), count));
    BOOL ok = result_of("WriteFile", h);
    // The count has its own script, apart from the result, so a write can succeed and still be
    // partial. The log entry above holds the full buffer either way.
    long long n = fake::next_result("WriteFile.count", ok && is_port(h) ? count : 0);
    if (taken != nullptr) {
        *taken = static_cast<DWORD>(std::clamp<long long>(n, 0, count));
    }
    return ok;
}
