// A look from outside at the console of a program that runs under Wine, for the Windows
// scenarios: what its console shows, and the pixels of its console window.
//
//   console_probe NAME.exe screen          "cursor X Y", "title T", then the visible rows
//   console_probe NAME.exe pixels X,Y ...  "X,Y RRGGBB" per client point of the console window
//   console_probe NAME.exe window          "window LEFT TOP WIDTH HEIGHT COLS ROWS": the client
//                                          area on the screen, and its size in cells
//   console_probe NAME.exe end             ends that process (its console goes with it)
//   console_probe NAME.exe flush DLL       loads DLL (console_flush.dll) into that process,
//                                          which sends the process's drawing to the X server
//
// The probe attaches to the console of the first process of that name. Reading a window's
// pixels also makes Wine flush what was drawn into it to the X server. Exits 1 when there is
// no such process or its console cannot be reached.
#include <windows.h>
// (after windows.h, which it needs)
#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>

static HANDLE report;

static void say(const char* text) {
    DWORD written = 0;
    WriteFile(report, text, static_cast<DWORD>(strlen(text)), &written, NULL);
}

static DWORD find_process(const char* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

static int show_screen(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        return 1;
    }
    char line[1100];
    char title[1024] = "";
    GetConsoleTitleA(title, sizeof title);
    snprintf(line, sizeof line, "cursor %d %d\ntitle %s\n", info.dwCursorPosition.X,
             info.dwCursorPosition.Y, title);
    say(line);
    SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    if (width > 1024) {
        width = 1024;
    }
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
        COORD at = {info.srWindow.Left, y};
        DWORD got = 0;
        ReadConsoleOutputCharacterA(out, line, static_cast<DWORD>(width), at, &got);
        line[got] = '\n';
        line[got + 1] = '\0';
        say(line);
    }
    return 0;
}

static int show_pixels(HWND window, int count, char** points) {
    HDC dc = GetDC(window);
    if (dc == NULL) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0;
        if (sscanf(points[i], "%d,%d", &x, &y) != 2) {
            continue;
        }
        COLORREF c = GetPixel(dc, x, y);
        char line[64];
        snprintf(line, sizeof line, "%d,%d %02x%02x%02x\n", x, y, GetRValue(c), GetGValue(c),
                 GetBValue(c));
        say(line);
    }
    ReleaseDC(window, dc);
    return 0;
}

static int show_window(HWND window, HANDLE out) {
    RECT client;
    POINT origin = {0, 0};
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin) ||
        !GetConsoleScreenBufferInfo(out, &info)) {
        return 1;
    }
    char line[128];
    snprintf(line, sizeof line, "window %ld %ld %ld %ld %d %d\n", origin.x, origin.y,
             client.right - client.left, client.bottom - client.top,
             info.srWindow.Right - info.srWindow.Left + 1,
             info.srWindow.Bottom - info.srWindow.Top + 1);
    say(line);
    return 0;
}

static bool has_module(DWORD pid, const char* path) {
    const char* base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32First(snapshot, &entry); more && !found;
         more = Module32Next(snapshot, &entry)) {
        found = _stricmp(entry.szModule, base) == 0;
    }
    CloseHandle(snapshot);
    return found;
}

// The usual way to run code in another process: a thread of ours there, starting at
// LoadLibraryA (at the same address in every process of one architecture) with the DLL's path.
// The DLL flushes on a thread of its own and then sets the event named for the process. When
// an earlier load's flush is still under way there (the DLL is still loaded), loading it again
// would start no new flush: that one is waited for instead.
static int load_into(DWORD pid, const char* dll) {
    char name[64];
    snprintf(name, sizeof name, "console_flush_%lu", static_cast<unsigned long>(pid));
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, name);
    if (done == NULL) {
        return 1;
    }
    HANDLE process =
        OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                        PROCESS_VM_WRITE | PROCESS_VM_READ | SYNCHRONIZE,
                    FALSE, pid);
    if (process == NULL) {
        CloseHandle(done);
        return 1;
    }
    bool started = has_module(pid, dll);
    void* remote = NULL;
    HANDLE thread = NULL;
    if (!started) {
        ResetEvent(done);
        SIZE_T size = strlen(dll) + 1;
        remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        FARPROC load = GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA");
        if (remote != NULL && load != NULL &&
            WriteProcessMemory(process, remote, dll, size, NULL)) {
            thread = CreateRemoteThread(
                process, NULL, 0,
                reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(load)), remote, 0,
                NULL);
            started = thread != NULL;
        }
    }
    int status = started && WaitForSingleObject(done, 5000) == WAIT_OBJECT_0 ? 0 : 1;
    if (thread != NULL) {
        // The DLL's path is given back once the loading thread no longer reads it.
        if (WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0) {
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
        CloseHandle(thread);
    }
    CloseHandle(process);
    CloseHandle(done);
    return status;
}

int main(int argc, char** argv) {
    report = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 3) {
        say("usage: console_probe NAME.exe screen|window|pixels X,Y...\n");
        return 2;
    }
    DWORD pid = find_process(argv[1]);
    if (pid != 0 && strcmp(argv[2], "end") == 0) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        BOOL ended = process && TerminateProcess(process, 1) &&
                     WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
        if (process) {
            CloseHandle(process);
        }
        return ended ? 0 : 1;
    }
    if (pid != 0 && strcmp(argv[2], "flush") == 0 && argc == 4) {
        return load_into(pid, argv[3]);
    }
    FreeConsole();
    if (pid == 0 || !AttachConsole(pid)) {
        return 1;
    }
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    HWND window = GetConsoleWindow();
    int status = 2;
    if (strcmp(argv[2], "screen") == 0) {
        status = show_screen(out);
    } else if (strcmp(argv[2], "pixels") == 0) {
        status = window ? show_pixels(window, argc - 3, argv + 3) : 1;
    } else if (strcmp(argv[2], "window") == 0) {
        status = window ? show_window(window, out) : 1;
    }
    FreeConsole();
    return status;
}
