// Asks GetAsyncKeyState for the monitor's four keys as the monitor does, once per record with
// the 1 ms pause between records, N times (argument, default 2000), and prints the nanoseconds
// the four calls of one record took on average: what the key source adds to each record.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "win32.h"

namespace {

double now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    long n = argc > 1 ? strtol(argv[1], nullptr, 10) : 2000;
    GetAsyncKeyState(VK_F1);  // the source is chosen and opened at the first call
    long held = 0;
    double spent = 0;
    for (long i = 0; i < n; ++i) {
        Sleep(1);
        double start = now_ns();
        held += GetAsyncKeyState(VK_F1) != 0;
        held += GetAsyncKeyState(VK_CONTROL) != 0;
        held += GetAsyncKeyState(VK_MENU) != 0;
        held += GetAsyncKeyState(VK_ESCAPE) != 0;
        spent += now_ns() - start;
    }
    printf("%.1f %ld\n", spent / n, held);
    return 0;
}
