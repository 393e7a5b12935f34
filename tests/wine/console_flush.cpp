// Loaded into a program under Wine by console_probe, so that the program's own drawing
// reaches the X server: Wine sends a process's GDI drawing over one X connection that it
// flushes only when it must, and reading a pixel back from inside the process is such a
// time. The program's own code is left as it is.
//
// The pixel is read on a thread of the DLL's own, not in DllMain: DllMain runs under the
// loader's lock, and a program whose main thread is just then loading part of the graphics
// driver (as its first drawing does) waits for that lock while DllMain would wait for the
// driver: neither would move again. The thread tells the probe through the event
// "console_flush_PID" and then unloads the DLL, so every load flushes anew and nothing stays.
#include <windows.h>
// (after windows.h, which it needs)
#include <stdio.h>

static DWORD WINAPI flush_drawing(LPVOID self) {
    HWND window = GetConsoleWindow();
    HDC dc = GetDC(window);
    if (dc != NULL) {
        GetPixel(dc, 0, 0);
        ReleaseDC(window, dc);
    }
    char name[64];
    snprintf(name, sizeof name, "console_flush_%lu", GetCurrentProcessId());
    HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (done != NULL) {
        SetEvent(done);
        CloseHandle(done);
    }
    FreeLibraryAndExitThread(static_cast<HMODULE>(self), 0);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(self);
        // The thread starts once the loader lets go of its lock.
        HANDLE thread = CreateThread(NULL, 0, flush_drawing, self, 0, NULL);
        if (thread == NULL) {
            return FALSE;
        }
        CloseHandle(thread);
    }
    return TRUE;
}
