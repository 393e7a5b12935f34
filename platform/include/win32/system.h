// System information, timing, handles and errors (kernel32).
#ifndef PLATFORM_WIN32_SYSTEM_H
#define PLATFORM_WIN32_SYSTEM_H

#include "win32/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

#ifdef __cplusplus
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
extern "C" {
#endif

// Pauses the calling thread for at least the given milliseconds.
void WINAPI Sleep(DWORD dwMilliseconds);
// Milliseconds since the system started, wrapping every 49.7 days.
DWORD WINAPI GetTickCount(void);
// The calling process's identifier.
DWORD WINAPI GetCurrentProcessId(void);
// Fills the record; fails (0) when dwOSVersionInfoSize is not the record's size.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Closes any handle the layer gave out: nonzero when one was closed, 0 for an invalid one.
BOOL WINAPI CloseHandle(HANDLE hObject);
// The calling thread's last error code, as the operations above set it.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif

#endif
