// The console host's costs at a terminal, beside the plain system calls they stand on.
// Run by bench/console/run.sh with a pseudo-terminal as stdin and stdout; results go to stderr.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "win32.h"

namespace {

double now_us() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void say(const char* what) {
    ssize_t ignored = write(STDOUT_FILENO, what, strlen(what));
    (void)ignored;
}

// Polls key_hit as the chat does; answers "k" when it sees the key, "r" when ready again.
int keyhit(int rounds) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    INPUT_RECORD r;
    DWORD n = 0;
    PeekConsoleInputA(in, &r, 1, &n);  // turns the reports on before timing starts
    say("r");
    for (int i = 0; i < rounds; ++i) {
        while (!key_hit()) {
        }
        say("k");
        while (GetNumberOfConsoleInputEvents(in, &n) && n > 0) {
            ReadConsoleInputA(in, &r, 1, &n);
        }
        say("r");
    }
    return 0;
}

// The same loop on the bare terminal: poll without waiting, read the byte.
int plainkey(int rounds) {
    struct termios t, raw;
    tcgetattr(STDIN_FILENO, &t);
    raw = t;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    say("r");
    for (int i = 0; i < rounds; ++i) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        while (poll(&p, 1, 0) <= 0) {
        }
        say("k");
        char c;
        ssize_t ignored = read(STDIN_FILENO, &c, 1);
        (void)ignored;
        say("r");
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    return 0;
}

// One coloured output call (printf of a line while an attribute is set) against a plain
// write of the same bytes; and an attribute change with its text against one write of both.
int output(int rounds) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char line[] = "COM1:the quick brown fox jumps over it\r\n";
    const char sgr_line[] = "\x1b[0;97;44mCOM1:the quick brown fox jumps over it\r\n";
    SetConsoleTextAttribute(out, 0x1F);
    double t0 = now_us();
    for (int i = 0; i < rounds; ++i) {
        ssize_t ignored = write(STDOUT_FILENO, line, sizeof line - 1);
        (void)ignored;
    }
    double t1 = now_us();
    for (int i = 0; i < rounds; ++i) {
        printf("%s", line);
    }
    double t2 = now_us();
    for (int i = 0; i < rounds; ++i) {
        ssize_t ignored = write(STDOUT_FILENO, sgr_line, sizeof sgr_line - 1);
        (void)ignored;
    }
    double t3 = now_us();
    for (int i = 0; i < rounds; ++i) {
        SetConsoleTextAttribute(out, 0x1F);
        printf("%s", line);
    }
    double t4 = now_us();
    SetConsoleTextAttribute(out, 0x07);
    fprintf(stderr, "%f %f %f %f\n", (t1 - t0) / rounds, (t2 - t1) / rounds, (t3 - t2) / rounds,
            (t4 - t3) / rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    int rounds = argc > 2 ? atoi(argv[2]) : 1000;
    if (strcmp(mode, "keyhit") == 0)
        return keyhit(rounds);
    if (strcmp(mode, "plainkey") == 0)
        return plainkey(rounds);
    if (strcmp(mode, "output") == 0)
        return output(rounds);
    return 2;
}
