/*
 * Maps each open handle to the function that closes it, and keeps the error code that failing
 * calls leave for GetLastError. One mutex guards the map for all threads, while the error code
 * belongs to each thread and needs no lock. CloseHandle looks up the closer and hands the handle
 * to it.
 */
#include "system/handles.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace system {
namespace {
std::mutex table_lock;
// Built on first use and never destroyed, so handles can still be closed while static objects are
// being torn down. Callers hold table_lock.
std::unordered_map<HANDLE, close_fn>& table() {
    static auto* t = new std::unordered_map<HANDLE, close_fn>();
    return *t;
}
thread_local DWORD last_error = 0;
}  // namespace

void register_handle(HANDLE h, close_fn close) {
    std::lock_guard<std::mutex> g(table_lock);
    table()[h] = close;
}

bool unregister_handle(HANDLE h) {
    std::lock_guard<std::mutex> g(table_lock);
    return table().erase(h) > 0;
}

// The closing function doubles as the handle's kind.
bool is_handle_of(HANDLE h, close_fn close) {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table().find(h);
    return it != table().end() && it->second == close;
}

BOOL fail_with(DWORD code) {
    last_error = code;
    return FALSE;
}

BOOL fail_with_errno(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return fail_with(ERROR_FILE_NOT_FOUND);
        case EACCES:
        case EPERM:
            return fail_with(ERROR_ACCESS_DENIED);
        case EBUSY:
        case EWOULDBLOCK:
            return fail_with(ERROR_SHARING_VIOLATION);
        case EBADF:
            return fail_with(ERROR_INVALID_HANDLE);
        case EINVAL:
            return fail_with(ERROR_INVALID_PARAMETER);
        case EIO:
            return fail_with(ERROR_DEVICE_NOT_CONNECTED);
        default:
            return fail_with(ERROR_GEN_FAILURE);
    }
}

}  // namespace system
}  // namespace platform

extern "C" DWORD WINAPI GetLastError(void) {
    return platform::system::last_error;
}
extern "C" void WINAPI SetLastError(DWORD code) {
    platform::system::last_error = code;
}

// The entry is erased under the lock, so of two racing calls only one gets the closer. The closer
// runs after the lock is released, since it may use this table and the mutex is not recursive.
extern "C" BOOL WINAPI CloseHandle(HANDLE h) {
    platform::system::close_fn close = nullptr;
    {
        std::lock_guard<std::mutex> g(platform::system::table_lock);
        auto it = platform::system::table().find(h);
        if (it != platform::system::table().end()) {
            close = it->second;
            platform::system::table().erase(it);
        }
    }
    if (close == nullptr) {
        return platform::system::fail_with(ERROR_INVALID_HANDLE);
    }
    return close(h);
}
