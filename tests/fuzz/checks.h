// Properties that the fuzz targets and their regression cases check. Each check runs the real
// code over one input and returns an empty string when every promise held, or what broke.
#ifndef TESTS_FUZZ_CHECKS_H
#define TESTS_FUZZ_CHECKS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The terminal input decoder: records are well formed, the same bytes give the same records
// however the reads split them, and nothing waits once its time is up.
std::string check_decoder(const uint8_t* data, size_t size);
// Code page 437 to the terminal and back, and UTF-8 from the terminal to the code page.
std::string check_codepage(const uint8_t* data, size_t size);
// The chat's receiver: any split of a byte stream shows exactly the messages it holds.
std::string check_receiver(const uint8_t* data, size_t size);
// The terminal's formatted reads of the port name, the menu and the settings, over any line.
std::string check_formatted_reads(const uint8_t* data, size_t size);

// Small deterministic random numbers drawn from the input, so a failing input replays.
struct Draws {
    uint64_t state;
    explicit Draws(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// The first eight bytes of an input seed the draws; the rest is the data under test.
inline uint64_t seed_of(const uint8_t* data, size_t size) {
    uint64_t s = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) {
        s = (s << 8) | data[i];
    }
    return s;
}

#endif
