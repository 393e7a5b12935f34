// What the processor tells a program about itself: the CPUID instruction on x86, the main ID
// register on ARM, the JEDEC vendor id (mvendorid) on RISC-V. On Windows an inline over the
// compiler's intrinsic; elsewhere the layer's system area (and the recording fake in unit tests,
// which serves scripted answers).
#ifndef PLATFORM_WIN32_PROCESSOR_H
#define PLATFORM_WIN32_PROCESSOR_H

#include <stdint.h>

// Where an answer came from.
#define PROCESSOR_ID_NONE 0       // the processor can't be asked here
#define PROCESSOR_ID_CPUID 1      // regs hold EAX, EBX, ECX, EDX of the leaf asked
#define PROCESSOR_ID_MIDR 2       // midr holds the ARM main ID register (MIDR_EL1, MIDR)
#define PROCESSOR_ID_MVENDORID 3  // mvendorid holds RISC-V's JEDEC vendor id (mvendorid)

typedef struct processor_id {
    int source;
    uint32_t regs[4];
    uint64_t midr;
    uint64_t mvendorid;
} processor_id;

#if defined(_WIN32)
#include "win32/cpuid_instruction.h"

// CPUID `leaf` with `subleaf` in ECX; on a processor without CPUID, nothing.
static inline processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0, 0};
    issue_cpuid(leaf, subleaf, &id);
    return id;
}
#else
#ifdef __cplusplus
extern "C" {
#endif
// CPUID `leaf` with `subleaf` in ECX on x86; on ARM the main ID register, on RISC-V the
// vendor id, where the system lets a program learn it (leaf and subleaf unused); otherwise
// nothing.
processor_id query_processor_id(uint32_t leaf, uint32_t subleaf);
#ifdef __cplusplus
}
#endif
#endif

#endif
