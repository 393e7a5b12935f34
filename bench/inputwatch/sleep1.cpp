// Takes the platform's 1 ms pause N times (argument, default 10000) and exits: the time this
// takes is the most records per second that a loop pausing 1 ms per record can reach.
#include <stdlib.h>

#include "win32.h"

int main(int argc, char** argv) {
    long n = argc > 1 ? strtol(argv[1], nullptr, 10) : 10000;
    for (long i = 0; i < n; ++i) {
        Sleep(1);
    }
    return 0;
}
