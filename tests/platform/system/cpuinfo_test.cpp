#include "system/cpuinfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string fixture(const char* name) {
    std::ifstream f(std::string(CPUINFO_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

struct Case {
    const char* what;
    std::string text;
    int source;
    uint64_t midr;
    uint64_t mvendorid;
};

TEST(Cpuinfo, TheFirstProcessorsIdentity) {
    const Case cases[] = {
        // Fields of the first block only; the second processor's maker is not the first's.
        {"arm64", fixture("arm64-two-makers.txt"), PROCESSOR_ID_MIDR, 0x4100D083, 0},
        {"armv7", fixture("armv7.txt"), PROCESSOR_ID_MIDR, 0x4120C0F1ull, 0},
        {"riscv64", fixture("riscv64-sifive.txt"), PROCESSOR_ID_MVENDORID, 0, 0x489},
        {"riscv64 before the field", fixture("riscv64-no-vendor-id.txt"), PROCESSOR_ID_NONE, 0, 0},
        {"x86", fixture("x86_64.txt"), PROCESSOR_ID_NONE, 0, 0},
        {"empty", "", PROCESSOR_ID_NONE, 0, 0},
        // Only the implementer is needed; the fields the file lacks are 0.
        {"implementer alone", "CPU implementer : 0x46\n", PROCESSOR_ID_MIDR, 0x46000000, 0},
        {"decimal revision", "CPU implementer\t: 0x51\nCPU revision\t: 13\n", PROCESSOR_ID_MIDR,
         0x5100000D, 0},
        {"blank lines before the first block", "\n\nmvendorid\t: 0x31e\n", PROCESSOR_ID_MVENDORID,
         0, 0x31E},
        {"carriage returns", "CPU implementer\t: 0x61\r\nCPU part\t: 0x022\r\n", PROCESSOR_ID_MIDR,
         0x61000220, 0},
        {"no line end", "mvendorid\t: 0x0", PROCESSOR_ID_MVENDORID, 0, 0},
        // What can't be read is not there: no guess at a maker.
        {"implementer not a number", "CPU implementer\t: ARM\n", PROCESSOR_ID_NONE, 0, 0},
        {"implementer too wide", "CPU implementer\t: 0x141\n", PROCESSOR_ID_NONE, 0, 0},
        {"implementer empty", "CPU implementer\t:\n", PROCESSOR_ID_NONE, 0, 0},
        {"implementer negative", "CPU implementer\t: -1\n", PROCESSOR_ID_NONE, 0, 0},
        {"vendor id with junk", "mvendorid\t: 0x489 sifive\n", PROCESSOR_ID_NONE, 0, 0},
        {"no colon", "CPU implementer 0x41\n", PROCESSOR_ID_NONE, 0, 0},
        // A part number too wide for its field is left out, the maker still named.
        {"part too wide", "CPU implementer\t: 0x41\nCPU part\t: 0x1d08\n", PROCESSOR_ID_MIDR,
         0x41000000, 0},
    };
    for (const Case& c : cases) {
        const processor_id id = platform::system::processor_id_from_cpuinfo(c.text);
        EXPECT_EQ(id.source, c.source) << c.what;
        EXPECT_EQ(id.midr, c.midr) << c.what;
        EXPECT_EQ(id.mvendorid, c.mvendorid) << c.what;
    }
}

}  // namespace
