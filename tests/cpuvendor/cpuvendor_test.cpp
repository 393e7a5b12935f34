#include "cpuvendor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake.h"

namespace {

class CpuVendor : public ::testing::Test {
  protected:
    // vendor is a global and keeps its bytes from one test to the next, so it is zeroed here. That
    // also leaves a zero at index 12, just past the twelve bytes the three registers fill.
    void SetUp() override {
        std::memset(vendor, 0, sizeof vendor);
        fake::reset();
    }
    // gtest runs this even after a fatal assertion, so a failed test still undoes the fake.
    void TearDown() override { fake::restore(); }
};

// Packs four characters as a register holds them, the first in the lowest byte: "Genu" becomes
// 0x756E6547. The casts through unsigned char keep bytes above 0x7F from sign-extending over the
// others. It reads exactly four bytes, so the argument must have that many.
uint32_t le(const char* four) {
    return static_cast<uint32_t>(static_cast<unsigned char>(four[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(four[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(four[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(four[3])) << 24;
}

// The fields follow the order in which the registers spell the name, EBX, EDX, ECX, so a row reads
// from left to right like its expected text.
struct VendorCase {
    const char* ebx;
    const char* edx;
    const char* ecx;
    const char* expected;
};

TEST_F(CpuVendor, RegistersLaidOutEbxEdxEcxLowByteFirst) {
    const VendorCase cases[] = {
        {"Genu", "ineI", "ntel", "GenuineIntel"},
        {"Auth", "enti", "cAMD", "AuthenticAMD"},
        {"  Sh", "angh", "ai  ", "  Shanghai  "},  // blanks at either end are kept
        {"VIA ", "VIA ", "VIA ", "VIA VIA VIA "},
    };
    for (const VendorCase& c : cases) {
        store_vendor(le(c.ebx), le(c.edx), le(c.ecx));
        EXPECT_EQ(std::string(vendor), c.expected);
        EXPECT_EQ(vendor[12], '\0');
    }
}

TEST_F(CpuVendor, RawByteOrderOfOneRegister) {
    // A literal instead of le(), so that a byte order mistake shared by le() and store_vendor
    // could not cancel out. The low byte 0x41 is 'A' and the high byte 0x44 is 'D'.
    store_vendor(0x44434241u, 0, 0);
    EXPECT_EQ(vendor[0], 'A');
    EXPECT_EQ(vendor[3], 'D');
    EXPECT_EQ(vendor[4], '\0');
}

TEST_F(CpuVendor, ZeroByteInsideEndsThePrintedText) {
    // The middle register holds the bytes 69 6E 49 00, so the buffer reads "GenuinI", a zero, then
    // "ntel". Printing stops after seven characters although the last four are stored.
    store_vendor(le("Genu"), 0x00496E69u /* "inI\0" */, le("ntel"));
    printf("Vyrobca: %s\n", vendor);
    EXPECT_EQ(fake::output(), "Vyrobca: GenuinI\n");
    EXPECT_EQ(vendor[12], '\0');
}

TEST_F(CpuVendor, NonPrintableBytesPassThrough) {
    store_vendor(0x01FF7F20u, le("abcd"), le("efgh"));
    // The literal is split after \x01 because a hex escape takes every hex digit that follows and
    // would swallow the letters from "abcdefgh" too.
    EXPECT_EQ(std::string(vendor, 12), std::string("\x20\x7F\xFF\x01"
                                                   "abcdefgh",
                                                   12));
}

// A processor whose leaf 0 answers with the vendor string spread over EBX, EDX and ECX, and a
// highest leaf in EAX that nothing must store.
void script_vendor(const char* ebx, const char* edx, const char* ecx) {
    // The fake takes the registers as EAX, EBX, ECX, EDX, so the last two arguments change places
    // against this function's own parameters.
    fake::script_cpuid_leaf(0, 0, 0x16, le(ebx), le(ecx), le(edx));
}

TEST_F(CpuVendor, ProgramPrintsOneLineThenWaitsForOneLine) {
    script_vendor("Auth", "enti", "cAMD");
    fake::set_input("anything\nnext line\n");
    EXPECT_EQ(cpuvendor_main(), 0);
    // The vendor the scripted registers spell, in the order EBX, EDX, ECX.
    EXPECT_EQ(fake::output(), "Vyrobca: AuthenticAMD\n");
    // The wait took one line from the console and nothing of the next.
    EXPECT_EQ(fake::calls_named("stdin_read").size(), 1u);
}

TEST_F(CpuVendor, QueryAsksLeafZeroOnceAndStoresEbxEdxEcx) {
    const VendorCase cases[] = {
        {"Genu", "ineI", "ntel", "GenuineIntel"},
        {"Auth", "enti", "cAMD", "AuthenticAMD"},
        {"Hygo", "nGen", "uine", "HygonGenuine"},
        {"  Sh", "angh", "ai  ", "  Shanghai  "},
    };
    for (const VendorCase& c : cases) {
        // Resetting for each case also empties the call log, so the count of one below belongs to
        // this case alone.
        fake::reset();
        std::memset(vendor, 0, sizeof vendor);
        script_vendor(c.ebx, c.edx, c.ecx);
        // Leaf 1 answers with different values, so a query that stored the wrong leaf would spell
        // the wrong text.
        fake::script_cpuid_leaf(1, 0, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u);
        query_vendor();
        EXPECT_EQ(std::string(vendor), c.expected);
        EXPECT_EQ(vendor[12], '\0');
        const auto asked = fake::calls_named("query_processor_id");
        // Fatal on purpose: the next line indexes the first call and needs it to exist.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, (std::vector<long long>{0, 0}));  // leaf 0, sub-leaf 0
    }
}

TEST_F(CpuVendor, NothingWritesTheTerminator) {
    // Twelve characters without a zero: the text still ends at the 13th byte.
    script_vendor("ABCD", "EFGH", "IJKL");
    query_vendor();
    EXPECT_EQ(vendor[12], '\0');
    EXPECT_EQ(std::strlen(vendor), 12u);
    fake::set_input("\n");
    // The program queries again and overwrites the same twelve bytes; the printed line shows that
    // the text still ends after them.
    cpuvendor_main();
    EXPECT_EQ(fake::output(), "Vyrobca: ABCDEFGHIJKL\n");
}

TEST_F(CpuVendor, WithoutCpuidTheMakerOrUnknown) {
    struct {
        int source;
        uint64_t id;
        const char* expected;
    } cases[] = {
        {PROCESSOR_ID_MIDR, 0x410FD083ull, "ARM"},
        {PROCESSOR_ID_MIDR, 0x610F0220ull, "Apple"},
        {PROCESSOR_ID_MIDR, 0x6D0F0000ull, "Microsoft"},
        {PROCESSOR_ID_MIDR, 0x461F0010ull, "Fujitsu"},
        {PROCESSOR_ID_MIDR, 0x4120C0F1ull, "ARM"},      // a 32-bit register from /proc/cpuinfo
        {PROCESSOR_ID_MIDR, 0x000F0000ull, "unknown"},  // an implementer nobody names
        {PROCESSOR_ID_MVENDORID, 0x489, "SiFive"},
        {PROCESSOR_ID_MVENDORID, 0x5B7, "T-Head"},
        {PROCESSOR_ID_MVENDORID, 0x31E, "Andes"},
        {PROCESSOR_ID_MVENDORID, 0, "unknown"},     // no vendor id given (QEMU's own harts)
        {PROCESSOR_ID_MVENDORID, 0x41, "unknown"},  // a JEDEC code no name is known for
        {PROCESSOR_ID_MVENDORID, 0x89, "unknown"},  // SiFive's code, in the wrong bank
        {PROCESSOR_ID_NONE, 0, "unknown"},          // nothing to ask
    };
    for (const auto& c : cases) {
        fake::reset();
        std::memset(vendor, 0x55, sizeof vendor - 1);  // leftovers must not show
        vendor[12] = '\0';
        fake::processor_source = c.source;
        (c.source == PROCESSOR_ID_MVENDORID ? fake::processor_mvendorid : fake::processor_midr) =
            c.id;
        fake::set_input("\n");
        EXPECT_EQ(cpuvendor_main(), 0);
        EXPECT_EQ(fake::output(), std::string("Vyrobca: ") + c.expected + "\n") << c.id;
        EXPECT_EQ(vendor[12], '\0');
    }
}

TEST_F(CpuVendor, PauseForEnterTakesOnlyAQuestionMark) {
    struct {
        const char* input;
        // An int, so that EOF fits beside the character values.
        int next;
    } cases[] = {
        {"?rest\n", 'r'},  // consumed
        {"x?\n", 'x'},     // pushed back
        {"\n", '\n'},      // an empty line ends the wait too
        {"", EOF},         // end of input returns at once
    };
    for (const auto& c : cases) {
        fake::reset();
        fake::set_input(c.input);
        pause_for_enter();
        // The next character shows how much the pause consumed: after "?rest" it is 'r', after
        // "x?" it is still 'x'.
        EXPECT_EQ(getchar(), c.next) << c.input;
    }
}

TEST(RiscvVendor, NamesTheVendorOrUnknown) {
    const struct {
        uint64_t id;
        const char* name;
    } cases[] = {
        {0x489, "SiFive"}, {0x5B7, "T-Head"},   {0x31E, "Andes"},
        {0, "unknown"},    {0x1489, "unknown"},  // a bank above the code, not the same vendor
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(riscv_vendor_name(c.id), c.name) << c.id;
    }
}

TEST(ArmImplementer, NamesTheMakerOrUnknown) {
    EXPECT_STREQ(arm_implementer_name(0x410FD083ull), "ARM");
    EXPECT_STREQ(arm_implementer_name(0x610F0000ull), "Apple");
    EXPECT_STREQ(arm_implementer_name(0x510F8000ull), "Qualcomm");
    EXPECT_STREQ(arm_implementer_name(0xC00F0000ull), "Ampere");
    EXPECT_STREQ(arm_implementer_name(0x000F0000ull), "unknown");
    // Tries each value of the one-byte code. Twelve characters is what vendor can hold before its
    // closing zero.
    for (unsigned code = 0; code < 256; ++code) {
        EXPECT_LE(std::strlen(arm_implementer_name(uint64_t{code} << 24)), 12u);
    }
}

}  // namespace
