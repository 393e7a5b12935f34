// Asks the X server's key source for the keys named on each line of standard input (virtual-key
// codes in hex) and prints one line of 0/1 answers, so a test can hold keys with xdotool and
// see what GetAsyncKeyState would answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyboard/key_sources.h"

int main() {
    platform::key_probe probe = platform::open_x11_key_source();
    if (probe == nullptr) {
        std::printf("no display\n");
        return 2;
    }
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char* p = line;
        char* end = nullptr;
        for (long vk = std::strtol(p, &end, 16); end != p; vk = std::strtol(p, &end, 16)) {
            std::printf("%d", probe(static_cast<int>(vk)) ? 1 : 0);
            p = end;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
