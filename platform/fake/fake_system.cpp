// The fake's system operations: scripted clock, process id and version; Sleep only records.
#include "fake.h"

namespace fake {
DWORD tick_count = 0;
DWORD process_id = 0;
DWORD platform_id = VER_PLATFORM_WIN32_NT;
bool version_fails = false;

void clear_system() {
    tick_count = 0;
    process_id = 0;
    platform_id = VER_PLATFORM_WIN32_NT;
    version_fails = false;
}
}  // namespace fake

extern "C" void WINAPI Sleep(DWORD ms) { fake::record("Sleep", {static_cast<long long>(ms)}); }

extern "C" DWORD WINAPI GetTickCount(void) {
    fake::record("GetTickCount");
    return fake::tick_count;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    fake::record("GetCurrentProcessId");
    return fake::process_id;
}

extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    fake::record("GetVersionExA", {static_cast<long long>(info->dwOSVersionInfoSize)});
    if (fake::version_fails) {
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = fake::platform_id;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE h) {
    fake::record("CloseHandle", {static_cast<long long>(reinterpret_cast<intptr_t>(h))});
    long long fallback = h == INVALID_HANDLE_VALUE || h == nullptr ? FALSE : TRUE;
    return static_cast<BOOL>(fake::next_result("CloseHandle", fallback));
}

namespace {
DWORD last_error = 0;
}
extern "C" DWORD WINAPI GetLastError(void) { return last_error; }
extern "C" void WINAPI SetLastError(DWORD code) { last_error = code; }
