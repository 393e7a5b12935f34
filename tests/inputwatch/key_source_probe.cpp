// Opens one of GetAsyncKeyState's sources by name (x11 or evdev) and asks it about the keys
// named on each line of standard input (virtual-key codes in hex), printing one line of 0/1
// answers; prints "no source" and exits 2 when that source is not available here. Tests hold
// keys with XTest and see what GetAsyncKeyState would answer, or check when a source is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyboard/key_sources.h"

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "x11";
    platform::keyboard::key_probe probe = nullptr;
    if (std::strcmp(which, "x11") == 0) {
        probe = platform::keyboard::open_x11_key_source();
    } else if (std::strcmp(which, "evdev") == 0) {
        probe = platform::keyboard::open_evdev_key_source();
    }
    if (probe == nullptr) {
        std::printf("no source\n");
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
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
