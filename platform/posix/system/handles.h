// The layer's handle table: each area registers the handles it gives out with the function
// that closes them, so that CloseHandle works on any of them.
#ifndef PLATFORM_POSIX_HANDLES_H
#define PLATFORM_POSIX_HANDLES_H

#include "win32.h"

namespace platform {
namespace system {

using close_fn = BOOL (*)(HANDLE);

// Remembers `h` as open, closed by `close`.
void register_handle(HANDLE h, close_fn close);
// Forgets `h`; true when it was registered.
bool unregister_handle(HANDLE h);
// Whether `h` is an open handle closed by `close`.
bool is_handle_of(HANDLE h, close_fn close);

// Sets the thread's last error from an errno value and returns FALSE, for failing operations.
BOOL fail_with_errno(int err);
BOOL fail_with(DWORD code);
// The same for an operation whose failure is another value (a null handle, a zero count).
template <typename T>
T fail_with(DWORD code, T result) {
    fail_with(code);
    return result;
}

}  // namespace system
}  // namespace platform

#endif
