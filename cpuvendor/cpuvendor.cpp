#include "cpuvendor.h"

#include <stdio.h>
#include <string.h>

#include "win32.h"

#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

char vendor[13];

void store_vendor(uint32_t ebx, uint32_t edx, uint32_t ecx) {
    const uint32_t regs[3] = {ebx, edx, ecx};
    for (int r = 0; r < 3; ++r) {
        for (int b = 0; b < 4; ++b) {
            vendor[r * 4 + b] = static_cast<char>((regs[r] >> (8 * b)) & 0xFF);
        }
    }
}

const char* arm_implementer_name(uint64_t midr) {
    static const struct {
        unsigned code;
        const char* name;
    } makers[] = {
        {0x41, "ARM"},       {0x42, "Broadcom"},  {0x43, "Cavium"},   {0x44, "DEC"},
        {0x46, "Fujitsu"},   {0x48, "HiSilicon"}, {0x49, "Infineon"}, {0x4D, "Freescale"},
        {0x4E, "NVIDIA"},    {0x50, "APM"},       {0x51, "Qualcomm"}, {0x53, "Samsung"},
        {0x56, "Marvell"},   {0x61, "Apple"},     {0x66, "Faraday"},  {0x69, "Intel"},
        {0x6D, "Microsoft"}, {0x70, "Phytium"},   {0xC0, "Ampere"},
    };
    const unsigned code = static_cast<unsigned>((midr >> 24) & 0xFF);
    for (const auto& m : makers) {
        if (m.code == code) {
            return m.name;
        }
    }
    return "unknown";
}

void query_vendor(void) {
#if defined(_MSC_VER)
    int regs[4] = {0, 0, 0, 0};
    __cpuidex(regs, 0, 0);
    store_vendor(static_cast<uint32_t>(regs[1]), static_cast<uint32_t>(regs[3]),
                 static_cast<uint32_t>(regs[2]));
#elif defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(0, 0, eax, ebx, ecx, edx);
    (void)eax;
    store_vendor(ebx, edx, ecx);
#else
    // No CPUID here: the maker comes from what the system lets a user program read.
    const char* name = "unknown";
#if defined(__aarch64__) && defined(__linux__)
    FILE* f = fopen("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "r");
    if (f != NULL) {
        unsigned long long midr = 0;
        if (fscanf(f, "%llx", &midr) == 1) {
            name = arm_implementer_name(midr);
        }
        fclose(f);
    }
#endif
    strncpy(vendor, name, 12);
#endif
}

void pause_for_enter(void) {
    int ignored = scanf("?");
    (void)ignored;
}

int cpuvendor_main(void) {
    query_vendor();
    printf("Vyrobca: %s\n", vendor);
    pause_for_enter();
    return 0;
}
