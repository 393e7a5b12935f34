// The processor's own account of itself: CPUID on x86; on 64-bit ARM Linux the main ID
// register, which the kernel publishes in sysfs for each processor.
#include <stdio.h>

#include "win32.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

extern "C" processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0};
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    id.regs[0] = eax;
    id.regs[1] = ebx;
    id.regs[2] = ecx;
    id.regs[3] = edx;
    id.source = PROCESSOR_ID_CPUID;
#else
    (void)leaf;
    (void)subleaf;
#if defined(__aarch64__) && defined(__linux__)
    FILE* f = fopen("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "r");
    if (f != nullptr) {
        unsigned long long midr = 0;
        if (fscanf(f, "%llx", &midr) == 1) {
            id.midr = midr;
            id.source = PROCESSOR_ID_MIDR;
        }
        fclose(f);
    }
#endif
#endif
    return id;
}
