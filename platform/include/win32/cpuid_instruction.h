// The CPUID instruction itself, for the two places that issue it: the Windows inline of
// query_processor_id (win32/processor.h) and the POSIX layer's system area. Programs ask
// query_processor_id instead, so that unit tests can answer for the processor.
#ifndef PLATFORM_WIN32_CPUID_INSTRUCTION_H
#define PLATFORM_WIN32_CPUID_INSTRUCTION_H

#include "win32/processor.h"

#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// CPUID `leaf` with `subleaf` in ECX into `id`; false, leaving `id` alone, without CPUID.
static inline int issue_cpuid(uint32_t leaf, uint32_t subleaf, processor_id* id) {
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    int regs[4] = {0, 0, 0, 0};
    __cpuidex(regs, (int)leaf, (int)subleaf);
    for (int i = 0; i < 4; ++i) {
        id->regs[i] = (uint32_t)regs[i];
    }
#elif defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    id->regs[0] = eax;
    id->regs[1] = ebx;
    id->regs[2] = ecx;
    id->regs[3] = edx;
#else
    (void)leaf;
    (void)subleaf;
    (void)id;
    return 0;
#endif
    id->source = PROCESSOR_ID_CPUID;
    return 1;
}

#endif
