// What the processor tells a program about itself: the CPUID instruction on x86, the main ID
// register on 64-bit ARM. On Windows an inline over the compiler's intrinsic; elsewhere the
// layer's system area (and the recording fake in unit tests, which serves scripted answers).
#ifndef PLATFORM_WIN32_PROCESSOR_H
#define PLATFORM_WIN32_PROCESSOR_H

#include <stdint.h>

// Where an answer came from.
#define PROCESSOR_ID_NONE 0   // the processor can't be asked here
#define PROCESSOR_ID_CPUID 1  // regs hold EAX, EBX, ECX, EDX of the leaf asked
#define PROCESSOR_ID_MIDR 2   // midr holds the 64-bit ARM main ID register (MIDR_EL1)

typedef struct processor_id {
    int source;
    uint32_t regs[4];
    uint64_t midr;
} processor_id;

#if defined(_WIN32)
#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// CPUID `leaf` with `subleaf` in ECX; on a processor without CPUID, nothing.
static inline processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0};
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    int regs[4] = {0, 0, 0, 0};
    __cpuidex(regs, (int)leaf, (int)subleaf);
    for (int i = 0; i < 4; ++i) {
        id.regs[i] = (uint32_t)regs[i];
    }
    id.source = PROCESSOR_ID_CPUID;
#elif defined(__i386__) || defined(__x86_64__)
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
#endif
    return id;
}
#else
#ifdef __cplusplus
extern "C" {
#endif
// CPUID `leaf` with `subleaf` in ECX on x86; on 64-bit ARM the main ID register where the
// system lets a program read it (leaf and subleaf unused); otherwise nothing.
processor_id query_processor_id(uint32_t leaf, uint32_t subleaf);
#ifdef __cplusplus
}
#endif
#endif

#endif
