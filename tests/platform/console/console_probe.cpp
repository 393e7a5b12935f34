// A small program that drives the console operations the way our programs do, one scenario
// per argument, so that end-to-end tests can watch the console host at a terminal.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "win32.h"

namespace {

// Where records are also written, for tests that cannot read the terminal's screen.
FILE* record_log = NULL;

__attribute__((format(printf, 1, 2))) void show(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printf("%s", line);
    if (record_log != NULL) {
        fputs(line, record_log);
        fflush(record_log);
    }
}

// Each line read, shown with its length and brackets so that line ends are visible.
int lines() {
    char buf[64];
    for (;;) {
        printf("> ");
        if (fgets(buf, sizeof buf, stdin) == NULL) {
            printf("<end>\n");
            return 0;
        }
        size_t n = strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') {
            buf[n - 1] = '\0';
            printf("[%s] %u+nl\n", buf, static_cast<unsigned>(n - 1));
        } else {
            printf("[%s] %u\n", buf, static_cast<unsigned>(n));
        }
    }
}

// Polls the key-hit test as the chat does, then reads the line that the key begins.
int keyhit() {
    printf("waiting\n");
    while (!key_hit()) {
        Sleep(5);
    }
    printf("hit:");
    // The key stays in the console, unseen, until the read takes it.
    Sleep(300);
    printf("read:");
    char buf[40];
    if (fgets(buf, sizeof buf, stdin) == NULL) {
        printf("<end>\n");
        return 0;
    }
    buf[strcspn(buf, "\n")] = '\0';
    printf("\nline=[%s]\n", buf);
    printf("again=%d\n", key_hit());
    return 0;
}

// The menu loop's reads: discard, then one character.
int menu() {
    char choice = '0';
    for (int i = 0; i < 3; ++i) {
        discard_pending_input();
        printf("Select: ");
        int r = scanf("%c", &choice);
        printf("choice=%d:%c\n", r, choice == '\n' ? '$' : choice);
    }
    return 0;
}

int colours() {
    static const WORD attrs[] = {0x07, 0x1F, 0x0C, 0x18, 0x08, 0x0F, 0x2E, 0x07};
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (WORD a : attrs) {
        SetConsoleTextAttribute(out, a);
        printf("%02X", a);
    }
    printf("\n");
    COORD at = {10, 5};
    SetConsoleCursorPosition(out, at);
    printf("here");
    COORD home = {0, 3};
    SetConsoleCursorPosition(out, home);
    printf("top");
    COORD below = {0, 7};
    SetConsoleCursorPosition(out, below);
    printf("done\n");
    return 0;
}

// What a serial peer could send: every control byte, a title, a clear screen, a clipboard
// write, then the code page's upper half.
int controls() {
    char text[64];
    int n = 0;
    for (int c = 1; c < 0x20; ++c) {
        if (c != '\b' && c != '\t' && c != '\a' && c != '\r' && c != '\n') {
            text[n++] = static_cast<char>(c);
        }
    }
    text[n++] = 0x7F;
    text[n] = '\0';
    printf("A%sZ\n", text);
    printf("\x1b]0;owned\x07\x1b[2J\x1b]52;c;aGk=\x07\x1b[31mred\n");
    for (int c = 0x80; c < 0x100; ++c) {
        putchar(c);
    }
    printf("\nT\tab\n");
    printf("12345\b\bX\n");
    return 0;
}

// Every console input record, one line each, until an Escape press; with a pause after each
// record, as a program that does some work per record.
int records(const char* log_path, DWORD pause_ms) {
    if (log_path != NULL) {
        record_log = fopen(log_path, "a");
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    printf("records\n");
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputA(in, &r, 1, &n)) {
            printf("read failed\n");
            return 1;
        }
        switch (r.EventType) {
            case KEY_EVENT:
                show("K %d vk=%02X ch=%02X st=%04X\n", r.Event.KeyEvent.bKeyDown ? 1 : 0,
                     r.Event.KeyEvent.wVirtualKeyCode,
                     static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar),
                     static_cast<unsigned>(r.Event.KeyEvent.dwControlKeyState));
                if (r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) {
                    return 0;
                }
                break;
            case MOUSE_EVENT:
                show("M %d,%d b=%08X f=%X st=%04X\n", r.Event.MouseEvent.dwMousePosition.X,
                     r.Event.MouseEvent.dwMousePosition.Y,
                     static_cast<unsigned>(r.Event.MouseEvent.dwButtonState),
                     static_cast<unsigned>(r.Event.MouseEvent.dwEventFlags),
                     static_cast<unsigned>(r.Event.MouseEvent.dwControlKeyState));
                break;
            case FOCUS_EVENT:
                show("F %d\n", r.Event.FocusEvent.bSetFocus ? 1 : 0);
                break;
            case WINDOW_BUFFER_SIZE_EVENT:
                show("S %dx%d\n", r.Event.WindowBufferSizeEvent.dwSize.X,
                     r.Event.WindowBufferSizeEvent.dwSize.Y);
                break;
            default:
                show("? %d\n", r.EventType);
        }
        if (pause_ms > 0) {
            Sleep(pause_ms);
        }
    }
}

// Sets a colour and waits in a line read: what a signal interrupts.
int wait_line() {
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 0x1E);
    printf("ready %u\n", static_cast<unsigned>(GetCurrentProcessId()));
    char buf[16];
    if (fgets(buf, sizeof buf, stdin) != NULL) {
        printf("got %s", buf);
    }
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 0x07);
    return 0;
}

// Waits in ReadConsoleInputA with every report turned on: what a signal interrupts.
int wait_records() {
    INPUT_RECORD r;
    DWORD n = 0;
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 0x1E);
    printf("ready %u\n", static_cast<unsigned>(GetCurrentProcessId()));
    while (ReadConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &r, 1, &n)) {
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
            r.Event.KeyEvent.uChar.AsciiChar == 'q') {
            return 3;
        }
    }
    return 4;
}

// Counts and peeks without taking, then reads: the same record, still there.
int peek() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD count = 0;
    printf("peek\n");
    while (GetNumberOfConsoleInputEvents(in, &count) && count == 0) {
        Sleep(5);
    }
    INPUT_RECORD seen[8];
    DWORD n = 0;
    PeekConsoleInputA(in, seen, 8, &n);
    DWORD again = 0;
    GetNumberOfConsoleInputEvents(in, &again);
    INPUT_RECORD taken;
    DWORD got = 0;
    ReadConsoleInputA(in, &taken, 1, &got);
    DWORD left = 0;
    GetNumberOfConsoleInputEvents(in, &left);
    printf("events=%u peeked=%u first=%02X still=%u read=%02X left=%u\n",
           static_cast<unsigned>(count), static_cast<unsigned>(n),
           seen[0].Event.KeyEvent.wVirtualKeyCode, static_cast<unsigned>(again),
           taken.Event.KeyEvent.wVirtualKeyCode, static_cast<unsigned>(left));
    return 0;
}

// The chat's receive phase and typing phase, with a pause standing in for the port's read: the
// key-hit test between pauses, then discard, then a line read of at most 39 characters.
int chat_loop(int pause_ms) {
    printf("chat\n");
    for (;;) {
        while (!key_hit()) {
            Sleep(static_cast<DWORD>(pause_ms));
            printf(".");
        }
        printf("hit ");
        discard_pending_input();
        char line[40];
        if (fgets(line, sizeof line, stdin) == NULL) {
            printf("<end>\n");
            return 0;
        }
        line[strcspn(line, "\n")] = '\0';
        printf("\nline=[%s] %u\n", line, static_cast<unsigned>(strlen(line)));
        if (line[0] == 'x') {
            return 0;
        }
    }
}

// The test transmitter: the key-hit test before each send, a second between sends.
int transmitter() {
    int sent = 0;
    while (!key_hit()) {
        printf("sent %d\n", ++sent);
        Sleep(1000);
    }
    printf("stopped after %d\n", sent);
    return 0;
}

// What a serial peer sent to change a terminal's title, and to clear its screen with reverse
// video, through the chat's output: a code page byte whose UTF-8 ends in a C1 control, then
// the rest of the sequence.
int peer() {
    printf("peer\n");
    printf(
        "hi \xbc"
        "2;PWNED\x07 there\n");
    printf(
        "\xbe?5h\xbe"
        "2J\n");
    printf("done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "lines") == 0)
        return lines();
    if (strcmp(mode, "keyhit") == 0)
        return keyhit();
    if (strcmp(mode, "menu") == 0)
        return menu();
    if (strcmp(mode, "colours") == 0)
        return colours();
    if (strcmp(mode, "controls") == 0)
        return controls();
    if (strcmp(mode, "records") == 0)
        return records(argc > 2 && argv[2][0] != '\0' ? argv[2] : NULL,
                       argc > 3 ? static_cast<DWORD>(atoi(argv[3])) : 0);
    if (strcmp(mode, "colours-hold") == 0) {
        colours();
        char buf[8];
        return fgets(buf, sizeof buf, stdin) != NULL ? 0 : 1;
    }
    if (strcmp(mode, "peek") == 0)
        return peek();
    if (strcmp(mode, "wait-line") == 0)
        return wait_line();
    if (strcmp(mode, "wait-records") == 0)
        return wait_records();
    if (strcmp(mode, "chat") == 0)
        return chat_loop(argc > 2 ? atoi(argv[2]) : 200);
    if (strcmp(mode, "peer") == 0)
        return peer();
    if (strcmp(mode, "transmitter") == 0)
        return transmitter();
    printf("unknown scenario\n");
    return 2;
}
