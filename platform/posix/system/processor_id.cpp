// The processor's own account of itself: CPUID on x86; on 64-bit ARM Linux the main ID
// register, which the kernel publishes in sysfs for each processor.
#include <stdio.h>

#include "win32.h"
#include "win32/cpuid_instruction.h"

extern "C" processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0};
    if (issue_cpuid(leaf, subleaf, &id)) {
        return id;
    }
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
    return id;
}
