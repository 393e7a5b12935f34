// The least a program that pauses first can take to show its picture: the screen benchmark's
// floor. Reads the bytes of the picture (as conpaint writes them to this terminal) before it
// starts timing anything, pauses 40 ms as conpaint's window lookup does, writes the bytes in
// one write, then waits for Enter as conpaint does.
//
//     bench_conpaint_floor FILE
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: no picture in %s\n", argv[0], argv[1]);
        return 2;
    }
    struct timespec pause = {0, 40 * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = write(1, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            return 1;
        }
        at += static_cast<size_t>(n);
    }
    char c = 0;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
    return 0;
}
