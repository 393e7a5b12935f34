// The processor's own account of itself: CPUID on x86. On Linux elsewhere, what the kernel
// tells: on ARM the main ID register, published in sysfs for each processor by 64-bit
// kernels, else its fields in /proc/cpuinfo, else (64-bit ARM) the register itself, which a
// program may read where the kernel says it emulates such reads (HWCAP_CPUID); on RISC-V the
// JEDEC vendor id that /proc/cpuinfo gives ("mvendorid", Linux 6.1 and later).
#include <stdio.h>

#include "win32.h"
#include "win32/cpuid_instruction.h"

#if defined(__linux__) && (defined(__aarch64__) || defined(__arm__) || defined(__riscv))
#define HWTOOLS_CPUINFO_ID 1
#include "system/cpuinfo.h"
#else
#define HWTOOLS_CPUINFO_ID 0
#endif

#if defined(__linux__) && defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

#if defined(__linux__) && (defined(__aarch64__) || defined(__arm__))
bool midr_from_sysfs(processor_id* id) {
    FILE* f = fopen("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "re");
    if (f == nullptr) {
        return false;
    }
    unsigned long long midr = 0;
    const bool read = fscanf(f, "%llx", &midr) == 1;
    fclose(f);
    if (read) {
        id->midr = midr;
        id->source = PROCESSOR_ID_MIDR;
    }
    return read;
}
#endif

#if defined(__linux__) && defined(__aarch64__)
bool midr_from_register(processor_id* id) {
    if ((getauxval(AT_HWCAP) & HWCAP_CPUID) == 0) {
        return false;  // the kernel would end the program for the read
    }
    uint64_t midr = 0;
    __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
    id->midr = midr;
    id->source = PROCESSOR_ID_MIDR;
    return true;
}
#endif

}  // namespace

extern "C" processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0, 0};
    if (issue_cpuid(leaf, subleaf, &id)) {
        return id;
    }
#if defined(__linux__) && (defined(__aarch64__) || defined(__arm__))
    if (midr_from_sysfs(&id)) {
        return id;
    }
#endif
#if HWTOOLS_CPUINFO_ID
#if defined(__riscv)
    const int expected = PROCESSOR_ID_MVENDORID;
#else
    const int expected = PROCESSOR_ID_MIDR;
#endif
    const processor_id reported =
        platform::system::processor_id_from_cpuinfo(platform::system::read_cpuinfo());
    if (reported.source == expected) {
        return reported;
    }
#endif
#if defined(__linux__) && defined(__aarch64__)
    midr_from_register(&id);
#endif
    return id;
}
