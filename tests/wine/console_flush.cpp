// Loaded into a program under Wine by console_probe, so that the program's own drawing
// reaches the X server: Wine sends a process's GDI drawing over one X connection that it
// flushes only when it must, and reading a pixel back from inside the process is such a
// time. The program's own code is left as it is; this runs on a thread of the probe's making.
#include <windows.h>

// It refuses to stay loaded, so that it leaves nothing behind and every load flushes anew.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HWND window = GetConsoleWindow();
        HDC dc = GetDC(window);
        if (dc != NULL) {
            GetPixel(dc, 0, 0);
            ReleaseDC(window, dc);
        }
    }
    return FALSE;
}
