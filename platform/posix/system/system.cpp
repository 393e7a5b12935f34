// Timing, process identity and the version the layer reports.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/pauses.h"
#include "win32.h"

namespace {
void (*pause_hook)() = nullptr;
void (*pause_work)(unsigned long) = nullptr;
}  // namespace

void platform::system::before_pausing(void (*hook)()) {
    pause_hook = hook;
}

void platform::system::during_pauses(void (*work)(unsigned long)) {
    pause_work = work;
}

extern "C" void WINAPI Sleep(DWORD ms) {
    if (pause_hook != nullptr) {
        pause_hook();
    }
    long long pause_ns = static_cast<long long>(ms) * 1000000LL;
    if (pause_work != nullptr && ms > 0) {
        // What the work took comes off the pause, which still ends when it would have.
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        pause_work(static_cast<unsigned long>(GetTickCount() + ms));
        clock_gettime(CLOCK_MONOTONIC, &b);
        long long spent = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        pause_ns = spent >= pause_ns ? 0 : pause_ns - spent;
    }
    struct timespec left;
    left.tv_sec = static_cast<time_t>(pause_ns / 1000000000LL);
    left.tv_nsec = static_cast<long>(pause_ns % 1000000000LL);
    // A signal that is handled and returns must not cut the pause short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

extern "C" DWORD WINAPI GetTickCount(void) {
    struct timespec now;
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    return static_cast<DWORD>(ms);
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

// The layer offers the NT family's behaviour: one console window, found by its title.
extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}
